// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Application.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Thread.h"
#include "platform/widgets/win32/FormWindow.h"

#include <commctrl.h>
#include <cstdlib>

// Windows keeps the program's windowing itself; the application holds only whether it has been
// set up.
struct TNativeApplication {
    bool Initialized = false;
};

namespace {

TApplication applicationObject;

} // namespace

TApplication* const Application = &applicationObject;

TApplication::TApplication()
    : TComponent(nullptr), FNative(std::make_unique<TNativeApplication>()) {
    SetName(u"Application");
}

TApplication::~TApplication() {
    DestroyComponents();
}

void TApplication::Initialize() {
    if (FNative->Initialized) {
        return;
    }
    // The controls of version 6 (themed), which the executable's manifest asks for. The system's
    // own texts (an edit's context menu) come in the user's language from Windows itself.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    FormWindowClass();
    FNative->Initialized = true;
}

void TApplication::CreateFormWith(const std::function<TForm*(TComponent*)>& construct) {
    try {
        TForm* form = construct(this);
        const bool isMain = !FMainForm;
        // There is no hidden application window here whose taskbar button the forms could share:
        // the main window, unowned, has its own either way, and says so.
        if (isMain && FMainFormOnTaskBar) {
            TNativeControl& native = form->Native();
            native.ExStyle |= WS_EX_APPWINDOW;
            if (native.Handle) {
                SetWindowLongPtrW(native.Handle, GWL_EXSTYLE,
                                  GetWindowLongPtrW(native.Handle, GWL_EXSTYLE) | WS_EX_APPWINDOW);
            }
        }
        form->ReadDescription();
        form->DoCreate();
        if (isMain) {
            FMainForm = form;
        }
    } catch (const Exception& error) {
        // A GUI program has no console to write to.
        MessageBoxW(nullptr, WideOf(error.Message()), L"Quorbel", MB_OK | MB_ICONERROR);
        std::exit(EXIT_FAILURE);
    }
}

void TApplication::Run() {
    if (!FMainForm) {
        return;
    }
    FMainForm->Show();
    MSG message;
    // Ends with the WM_QUIT the main window posts when it is destroyed.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchWindowMessage(message);
    }
    FMainForm = nullptr;
    DestroyComponents();
    EndProcessIfThreadsRun(EXIT_SUCCESS);
}
