// SPDX-License-Identifier: MIT
// system
#pragma once

// The Win32 window of a form: what it holds beyond a control's, its window class, and the
// thread's message loop that hands our forms' dialog keys to the dialog manager. For the Windows
// side of the widgets layer and for tests that run the loop themselves.

#include "platform/widgets/win32/ControlWindow.h"

#include <vector>

// A form's own: its font (owned), and the control that had the keyboard focus when the window
// was last deactivated.
struct TNativeForm : TNativeControl {
    using TNativeControl::TNativeControl;
    ~TNativeForm() override;

    // Its window is made once the description has been read, with the style, size and caption
    // that the description gives: each change of a top-level window reaches the display server.
    void MakeWindow() override;

    HFONT Font = nullptr;
    HWND FocusedControl = nullptr;
    // The items in its system menu, in order, from FirstWindowCommand on, 0x10 apart (the low
    // four bits of WM_SYSCOMMAND's code are Windows' own); those given before the window is made
    // join its menu then.
    struct TWindowCommand {
        TString Caption;
        std::function<void()> OnChoose;
    };
    std::vector<TWindowCommand> WindowCommands;
};

inline constexpr UINT FirstWindowCommand = 0x0100;
inline constexpr UINT WindowCommandStep = 0x10;

// The window class of forms; registered on first use.
ATOM FormWindowClass();

// One message of the thread's loop: dialog keys of our forms first, then translation (which
// queues WM_CHAR) and dispatch. Application::Run's loop, and the tests' own.
void DispatchWindowMessage(MSG& message);
