// SPDX-License-Identifier: MIT
// system
#pragma once

// The Win32 window behind a control, and what forms and controls share of it: its state, the
// dpi scaling of its place, its keys before the control's. For the Windows side of the widgets
// layer and for tests that drive a control through its window.

#include "platform/core/WindowsApi.h"
#include "platform/core/win32/WideText.h"
#include "platform/widgets/Controls.h"

#include <functional>

// A child window is made when its control is placed in its parent: it needs the parent's window,
// and an EDIT fixes its line wrapping when it is made. What is set before is kept here and given
// to the window then. The control deletes this, and with it the window; a parent window that
// goes first (the user closed the form) leaves Handle null.
struct TNativeControl {
    TNativeControl(TControl& control, const wchar_t* windowClass, DWORD style, DWORD exStyle,
                   const TKeyEvent& onKeyDown)
        : Control(control), WindowClass(windowClass), Style(style), ExStyle(exStyle),
          OnKeyDown(onKeyDown) {}
    virtual ~TNativeControl();

    TNativeControl(const TNativeControl&) = delete;
    TNativeControl& operator=(const TNativeControl&) = delete;

    // The window's text, or the text it will be made with.
    TString WindowText() const;
    void SetWindowText(const TString& text);

    // Makes the child window inside parent, or moves it there.
    void CreateChildWindow(HWND parent);
    // Makes the window again after a style change an EDIT reads only when it is made.
    void RecreateChildWindow();
    // Hands the accessible name, description and live region to the window: once a client has
    // asked for its object (asked), and again on a change after that.
    void Annotate(bool asked = false);
    // Makes the window of a top-level control that has none, before a child is placed in it: a
    // form's, once its description has been read. A child's is made by CreateChildWindow.
    virtual void MakeWindow() {}

    TControl& Control;
    const wchar_t* WindowClass;
    DWORD Style;
    DWORD ExStyle;
    const TKeyEvent& OnKeyDown;
    std::function<void()> Clicked;               // a button's BN_CLICKED, sent to its parent
    const TEdit::TPasteEvent* OnPaste = nullptr; // an edit's, which sees WM_PASTE first
    TString Text;
    HWND Handle = nullptr;
    // The window class's own procedure, which ControlProcedure passes each message on to.
    WNDPROC ClassProcedure = nullptr;
    // The dpi a top-level window is laid out for, which its controls follow (DpiOf).
    UINT Dpi = 96;

    // What a screen reader is told of the control beyond what Windows' objects say: annotated
    // when a client first asks for the window's object, cleared when the window goes.
    TString AccessibleName;
    TString AccessibleDescription;
    bool LiveRegion = false;
    bool Annotated = false;
};

// The native side of a window made by us; null for any other window.
TNativeControl* NativeOf(HWND window);

// The dpi of the top-level window that holds control, which its layout follows.
UINT DpiOf(const TControl& control);
int ScaleForDpi(int pixelsAt96, UINT dpi);
UINT WindowDpi(HWND window);

// A child control's bounds scaled to its window's dpi; PlaceNativeWindow moves its window there.
TBounds ScaledBounds(const TControl& control);
void PlaceNativeWindow(const TControl& control);

// The key handling shared by forms and controls: OnKeyDown sees WM_KEYDOWN and WM_SYSKEYDOWN
// first, with the key as Windows gives it; false when it set the key to 0, which then goes no
// further. key holds what the handler left.
bool DeliverKeyDown(TNativeControl& native, WPARAM& key);

// Every key but Tab goes to the window that has the focus, so that IsDialogMessageW moves the
// focus with Tab and takes nothing else (Enter and Escape above all) away from OnKeyDown.
LRESULT DialogCodeFor(LRESULT windowsCode, LPARAM message);
