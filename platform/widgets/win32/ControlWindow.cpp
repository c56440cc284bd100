// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/win32/ControlWindow.h"

#include "platform/core/win32/SystemLibrary.h"
#include "platform/widgets/win32/AccessibleObjects.h"

#include <commctrl.h>
#include <optional>

namespace {

TShiftState CurrentShiftState() {
    TShiftState shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) {
        shift |= ssShift;
    }
    if (GetKeyState(VK_CONTROL) < 0) {
        shift |= ssCtrl;
    }
    if (GetKeyState(VK_MENU) < 0) {
        shift |= ssAlt;
    }
    return shift;
}

TString TextOfWindow(HWND window) {
    TString text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    const int length = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()),
                                      static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

// The clipboard's text, or none; the clipboard is held only while it is read.
std::optional<TString> ClipboardText(HWND window) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(window)) {
        return std::nullopt;
    }
    std::optional<TString> text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const char16_t*>(GlobalLock(data))) {
            // Within the block's size: a text without its terminating null is cut there.
            const std::size_t capacity = GlobalSize(data) / sizeof(char16_t);
            std::size_t length = 0;
            while (length < capacity && units[length] != u'\0') {
                ++length;
            }
            text.emplace(units, length);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool IsEdit(const TNativeControl& native) {
    return lstrcmpiW(native.WindowClass, WC_EDITW) == 0;
}

LRESULT CALLBACK ControlProcedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    TNativeControl* const found = NativeOf(window);
    if (!found) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    TNativeControl& native = *found;
    // Read before a handler runs: one may destroy the control.
    const WNDPROC classProcedure = native.ClassProcedure;
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!DeliverKeyDown(native, wParam)) {
            return 0;
        }
        // An edit pastes on Shift+Insert without a WM_PASTE of its own (Wine's does): one is
        // sent, so that every paste passes the same way.
        if (msg == WM_KEYDOWN && wParam == VK_INSERT && native.OnPaste &&
            CurrentShiftState() == ssShift) {
            SendMessageW(window, WM_PASTE, 0, 0);
            return 0;
        }
        // A focused button is pressed by Enter as well as by the space bar.
        if (msg == WM_KEYDOWN && wParam == VK_RETURN && native.Clicked) {
            RunGuarded(native.Clicked);
            return 0;
        }
        break;
    case WM_PASTE:
        // Ctrl+V, Shift+Insert and the context menu's item all come here.
        if (native.OnPaste && *native.OnPaste &&
            (GetWindowLongPtrW(window, GWL_STYLE) & ES_READONLY) == 0) {
            if (const std::optional<TString> text = ClipboardText(window); text && !text->empty()) {
                bool taken = false;
                RunGuarded([&] { taken = (*native.OnPaste)(&native.Control, *text); });
                if (taken) {
                    return 0;
                }
            }
        }
        break;
    case WM_GETDLGCODE:
        // Without the message, an EDIT never takes itself for a dialog's: a multi-line one would
        // otherwise close its window on Escape and hand Enter to a default button.
        return DialogCodeFor(CallWindowProcW(classProcedure, window, msg, wParam, 0), lParam);
    case WM_GETOBJECT:
        // A client asks for the control's object: annotated now, before Windows answers, the
        // program loads oleacc only where an assistive technology runs.
        if (!native.Annotated) {
            native.Annotate(true);
        }
        break;
    case WM_NCDESTROY:
        // The parent went first: the control keeps its text and knows it has no window.
        native.Text = TextOfWindow(window);
        if (native.Annotated) {
            ClearAccessibleAnnotations(window);
            native.Annotated = false;
        }
        native.Handle = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return CallWindowProcW(classProcedure, window, msg, wParam, lParam);
}

} // namespace

TNativeControl::~TNativeControl() {
    if (Handle) {
        DestroyWindow(Handle);
    }
}

TString TNativeControl::WindowText() const {
    return Handle ? TextOfWindow(Handle) : Text;
}

void TNativeControl::SetWindowText(const TString& text) {
    if (Handle) {
        SetWindowTextW(Handle, WideOf(text));
    } else {
        Text = text;
    }
}

void TNativeControl::CreateChildWindow(HWND parent) {
    const bool moved = Handle != nullptr;
    if (moved) {
        SetParent(Handle, parent);
    } else {
        // Identifiers from 100 on: 1 and 2 are IDOK and IDCANCEL, which the dialog manager sends
        // commands for.
        static int nextIdentifier = 100;
        // Made at its place and size: an edit lays itself out again on each move or resize.
        const TBounds bounds = ScaledBounds(Control);
        Handle = CreateWindowExW(ExStyle, WindowClass, WideOf(Text), Style | WS_CHILD, bounds.Left,
                                 bounds.Top, bounds.Width, bounds.Height, parent,
                                 reinterpret_cast<HMENU>(INT_PTR{nextIdentifier++}),
                                 GetModuleHandleW(nullptr), nullptr);
        if (!Handle) {
            return;
        }
        SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The window procedure itself is replaced, rather than chained with SetWindowSubclass:
        // that one looks its chain up in a window property on every message, which under Wine
        // is a call to the server each time.
        ClassProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(Handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlProcedure)));
        if (IsEdit(*this)) {
            // No limit but memory's, as the class library's edits have; the default is 32767.
            SendMessageW(Handle, EM_SETLIMITTEXT, 0, 0);
        }
    }
    // Controls join their window in tab order; the dialog manager follows the z-order. A child
    // window is made at the bottom of it, as a dialog's controls are; one moved in from another
    // parent comes in at the top.
    if (moved) {
        SetWindowPos(Handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        PlaceNativeWindow(Control);
    }
    SendMessageW(Handle, WM_SETFONT, static_cast<WPARAM>(SendMessageW(parent, WM_GETFONT, 0, 0)),
                 FALSE);
}

void TNativeControl::RecreateChildWindow() {
    if (!Handle) {
        return;
    }
    const HWND parent = GetParent(Handle);
    const HWND above = GetWindow(Handle, GW_HWNDPREV);
    const bool focused = GetFocus() == Handle;
    DestroyWindow(Handle); // keeps the text
    CreateChildWindow(parent);
    if (Handle) {
        SetWindowPos(Handle, above ? above : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (focused) {
            SetFocus(Handle);
        }
    }
}

void TNativeControl::Annotate(bool asked) {
    if (Handle && (Annotated || (asked && (!AccessibleName.empty() ||
                                           !AccessibleDescription.empty() || LiveRegion)))) {
        AnnotateAccessibleObject(Handle, AccessibleName, AccessibleDescription, LiveRegion);
        Annotated = true;
    }
}

TNativeControl* NativeOf(HWND window) {
    auto* native = reinterpret_cast<TNativeControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Edits and buttons leave GWLP_USERDATA to their application, and forms are ours.
    return native && native->Handle == window ? native : nullptr;
}

UINT DpiOf(const TControl& control) {
    const TControl* top = &control;
    while (top->Parent()) {
        top = top->Parent();
    }
    return top->Native().Dpi;
}

int ScaleForDpi(int pixelsAt96, UINT dpi) {
    return MulDiv(pixelsAt96, static_cast<int>(dpi), 96);
}

UINT WindowDpi(HWND window) {
    // Windows 10 1607 and later; earlier ones have one dpi for the whole system.
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        LoadSystemFunction<TGetDpiForWindow>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window)) {
            return dpi;
        }
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

TBounds ScaledBounds(const TControl& control) {
    const UINT dpi = DpiOf(control);
    const TBounds& bounds = control.Bounds();
    return {ScaleForDpi(bounds.Left, dpi), ScaleForDpi(bounds.Top, dpi),
            ScaleForDpi(bounds.Width, dpi), ScaleForDpi(bounds.Height, dpi)};
}

void PlaceNativeWindow(const TControl& control) {
    const HWND window = control.Native().Handle;
    if (!window || !control.Parent()) {
        return; // a form is placed by the system
    }
    const TBounds bounds = ScaledBounds(control);
    MoveWindow(window, bounds.Left, bounds.Top, bounds.Width, bounds.Height, TRUE);
}

bool DeliverKeyDown(TNativeControl& native, WPARAM& key) {
    if (!native.OnKeyDown) {
        return true;
    }
    std::uint16_t code = static_cast<std::uint16_t>(key);
    const TShiftState shift = CurrentShiftState();
    RunGuarded([&] { native.OnKeyDown(&native.Control, code, shift); });
    key = code;
    return code != 0;
}

LRESULT DialogCodeFor(LRESULT windowsCode, LPARAM message) {
    const auto* queued = reinterpret_cast<const MSG*>(message);
    if (!queued || (queued->message != WM_KEYDOWN && queued->message != WM_SYSKEYDOWN)) {
        return windowsCode;
    }
    if (queued->wParam == VK_TAB) {
        return windowsCode & ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
    }
    return windowsCode | DLGC_WANTALLKEYS;
}
