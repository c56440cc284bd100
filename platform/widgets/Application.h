// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Form.h"

#include <functional>
#include <memory>

// The system's side of the application: Qt's application object and translations, or the
// Win32 window classes and message loop. Each system defines it in its own folder.
struct TNativeApplication;

// The program's application object: it owns the forms and runs the message loop. The members
// marked "system" are implemented once per system.
class TApplication : public TComponent {
public:
    TApplication();           // system
    ~TApplication() override; // system

    // Sets the system's side up: its windowing, the executable's icon, the user's language for
    // the system's own texts. The program takes no command line.
    void Initialize(); // system

    // The main window has a taskbar button of its own rather than the application's hidden one.
    void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }

    // Creates a form owned by the application from its description, runs its OnCreate and,
    // for the first form, makes it the main window. A description that cannot be read ends
    // the program with its message.
    template <class TFormClass> void CreateForm(TFormClass*& reference) {
        CreateFormWith([&reference](TComponent* owner) -> TForm* {
            reference = new TFormClass(owner); // owned by the application
            return reference;
        });
    }

    TForm* MainForm() const { return FMainForm; }

    // Shows the main window and runs the message loop until it closes; then destroys the forms.
    // A lookup still running then is abandoned: the process ends with it.
    void Run(); // system

private:
    void CreateFormWith(const std::function<TForm*(TComponent*)>& construct); // system

    std::unique_ptr<TNativeApplication> FNative;
    TForm* FMainForm = nullptr;
    bool FMainFormOnTaskBar = false;
};

extern TApplication* const Application;
