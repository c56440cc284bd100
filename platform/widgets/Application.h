// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Form.h"

#include <functional>
#include <memory>

class QApplication;
class QTranslator;

// The program's application object: it owns the forms and runs the event loop.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Creates the Qt application, with the executable's icon and Qt's translations for the
    // user's language. The program takes no command line: Qt sees its name alone.
    void Initialize();

    // Top-level windows always have their own taskbar entry here; kept for the start-up's sake.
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

    // Shows the main window and runs the event loop until it closes; then destroys the forms.
    // A lookup still running then is abandoned: the process ends with it.
    void Run();

private:
    void CreateFormWith(const std::function<TForm*(TComponent*)>& construct);
    void LoadIcon();
    void LoadQtTranslations();

    std::unique_ptr<QApplication> FQtApplication;
    std::unique_ptr<QTranslator> FQtTranslator; // removes itself from the application it leaves
    TForm* FMainForm = nullptr;
    bool FMainFormOnTaskBar = false;
};

extern TApplication* const Application;
