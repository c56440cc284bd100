// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Form.h"

#include "platform/core/win32/SystemLibrary.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/win32/FormWindow.h"

namespace {

constexpr wchar_t FormClassName[] = L"QuorbelForm";
// A fixed single border: a caption with the system menu and minimize box, no sizing.
constexpr DWORD FixedFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The window rectangle of a window of these styles whose client area is width × height at 96 dpi,
// scaled to dpi.
RECT WindowRectFor(DWORD style, DWORD exStyle, int width, int height, UINT dpi) {
    RECT rect{0, 0, ScaleForDpi(width, dpi), ScaleForDpi(height, dpi)};
    // Windows 10 1607 and later size the frame for a dpi other than the system's.
    using TAdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi =
        LoadSystemFunction<TAdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }
    return rect;
}

TForm& FormOf(TNativeForm& native) {
    return static_cast<TForm&>(native.Control);
}

// A form's native side is made by its constructor, and is a form's.
TNativeForm& NativeFormOf(const TForm& form) {
    return static_cast<TNativeForm&>(form.Native());
}

void UpdateFont(TNativeForm& native) {
    const TForm& form = FormOf(native);
    const HFONT font =
        CreateFontW(ScaleForDpi(form.FontHeight(), native.Dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                    FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, WideOf(form.FontName()));
    if (!font) {
        return;
    }
    // The controls switch to the new font before the old one is deleted.
    const HFONT previous = native.Font;
    native.Font = font;
    if (native.Handle) {
        for (HWND child = GetWindow(native.Handle, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
    }
    if (previous) {
        DeleteObject(previous);
    }
}

// The frame Windows draws may differ from the one computed (a dpi the window does not have yet,
// or a system without AdjustWindowRectExForDpi): what the client area lacks is added.
void CompleteClientArea(TNativeForm& native) {
    const TForm& form = FormOf(native);
    const int width = ScaleForDpi(form.ClientWidth(), native.Dpi);
    const int height = ScaleForDpi(form.ClientHeight(), native.Dpi);
    RECT client;
    GetClientRect(native.Handle, &client);
    if (client.right != width || client.bottom != height) {
        RECT window;
        GetWindowRect(native.Handle, &window);
        SetWindowPos(native.Handle, nullptr, 0, 0,
                     window.right - window.left + width - client.right,
                     window.bottom - window.top + height - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void SizeToClientArea(TNativeForm& native, const RECT* suggested) {
    const TForm& form = FormOf(native);
    const RECT rect =
        WindowRectFor(static_cast<DWORD>(GetWindowLongPtrW(native.Handle, GWL_STYLE)),
                      static_cast<DWORD>(GetWindowLongPtrW(native.Handle, GWL_EXSTYLE)),
                      form.ClientWidth(), form.ClientHeight(), native.Dpi);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    POINT position{};
    if (suggested) {
        position = {suggested->left, suggested->top};
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(native.Handle, nullptr, position.x, position.y, rect.right - rect.left,
                 rect.bottom - rect.top, flags);
    CompleteClientArea(native);
}

// The window moved to a monitor of another dpi, or the monitor's scale changed.
void ChangeDpi(TNativeForm& native, UINT dpi, const RECT* suggested) {
    native.Dpi = dpi;
    UpdateFont(native);
    const TForm& form = FormOf(native);
    for (int i = 0; i < form.ComponentCount(); ++i) {
        if (const auto* control = dynamic_cast<const TControl*>(form.Components(i))) {
            PlaceNativeWindow(*control);
        }
    }
    SizeToClientArea(native, suggested);
}

void FocusControl(TNativeForm& native) {
    if (native.FocusedControl && IsWindow(native.FocusedControl) &&
        IsChild(native.Handle, native.FocusedControl)) {
        SetFocus(native.FocusedControl);
    }
}

LRESULT CALLBACK FormProcedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* native = static_cast<TNativeControl*>(creation->lpCreateParams);
        native->Handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native));
    }
    // Only a form's window is made with this class.
    auto* native = static_cast<TNativeForm*>(NativeOf(window));
    if (!native) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Only while the form itself has the focus: a control's keys stay with the control.
        if (!DeliverKeyDown(*native, wParam)) {
            return 0;
        }
        break;
    case WM_GETDLGCODE:
        return DialogCodeFor(DefWindowProcW(window, msg, wParam, lParam), lParam);
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
            if (TNativeControl* control = NativeOf(reinterpret_cast<HWND>(lParam));
                control && control->Clicked) {
                RunGuarded(control->Clicked);
                return 0;
            }
        }
        break;
    case WM_SYSCOMMAND:
        if (const auto command = static_cast<UINT>(wParam & 0xFFF0);
            command >= FirstWindowCommand &&
            command < FirstWindowCommand + WindowCommandStep * native->WindowCommands.size()) {
            RunGuarded(native->WindowCommands[(command - FirstWindowCommand) / WindowCommandStep]
                           .OnChoose);
            return 0;
        }
        break;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(native->Font);
    case WM_ACTIVATE:
        // As a dialog does: the control that had the focus gets it back with the window.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (const HWND focused = GetFocus(); focused && IsChild(window, focused)) {
                native->FocusedControl = focused;
            }
        } else if (native->FocusedControl) {
            FocusControl(*native);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (native->FocusedControl) {
            FocusControl(*native);
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
        // A read-only memo keeps the colours of text one can select, as the class library's
        // does, rather than Windows' grey of a disabled one.
        if (TNativeControl* control = NativeOf(reinterpret_cast<HWND>(lParam));
            control && control->Control.Parent() == &native->Control) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_DPICHANGED:
        ChangeDpi(*native, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DESTROY:
        if (Application->MainForm() == &native->Control) {
            PostQuitMessage(0);
        }
        break;
    case WM_NCDESTROY:
        native->Handle = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

} // namespace

ATOM FormWindowClass() {
    static const ATOM atom = [] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = FormProcedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = FormClassName;
        // The executable's MAINICON, in the sizes of the caption and of Alt+Tab.
        windowClass.hIcon = static_cast<HICON>(
            LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                       GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
        windowClass.hIconSm = static_cast<HICON>(
            LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
        return RegisterClassExW(&windowClass);
    }();
    return atom;
}

namespace {

// The command's item at the end of the window's system menu, after a separator for the first.
bool AppendWindowCommand(TNativeForm& native, std::size_t index) {
    const HMENU menu = GetSystemMenu(native.Handle, FALSE);
    if (!menu) {
        return false;
    }
    if (index == 0) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    const auto id = FirstWindowCommand + WindowCommandStep * index;
    return AppendMenuW(menu, MF_STRING, id, WideOf(native.WindowCommands[index].Caption)) != 0;
}

} // namespace

void DispatchWindowMessage(MSG& message) {
    if (message.hwnd) {
        const HWND top = GetAncestor(message.hwnd, GA_ROOT);
        if (top && GetClassLongPtrW(top, GCW_ATOM) == FormWindowClass() &&
            IsDialogMessageW(top, &message)) {
            return;
        }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

TNativeForm::~TNativeForm() {
    // The window goes before the font its controls were given.
    if (Handle) {
        DestroyWindow(Handle);
    }
    if (Font) {
        DeleteObject(Font);
    }
}

void TNativeForm::MakeWindow() {
    if (Handle || FormWindowClass() == 0) {
        return;
    }
    const TForm& form = FormOf(*this);
    Style = form.FixedSize() ? FixedFormStyle : WS_OVERLAPPEDWINDOW;
    // Made at its size for the system's dpi, that of the monitor where a new window appears;
    // one that lands on another is laid out again for that one's.
    Dpi = WindowDpi(nullptr);
    const RECT frame = WindowRectFor(Style, ExStyle, form.ClientWidth(), form.ClientHeight(), Dpi);
    CreateWindowExW(ExStyle, FormClassName, WideOf(Text), Style, CW_USEDEFAULT, CW_USEDEFAULT,
                    frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                    GetModuleHandleW(nullptr), static_cast<TNativeControl*>(this));
    if (!Handle) {
        return;
    }
    if (const UINT dpi = WindowDpi(Handle); dpi != Dpi) {
        Dpi = dpi;
        SizeToClientArea(*this, nullptr);
    } else {
        CompleteClientArea(*this);
    }
    UpdateFont(*this);
    for (std::size_t i = 0; i < WindowCommands.size(); ++i) {
        AppendWindowCommand(*this, i);
    }
}

// Sizeable until the description says otherwise, as a form is by default.
TForm::TForm(TComponent* AOwner) : TControl(AOwner) {
    AdoptNative(std::make_unique<TNativeForm>(*this, FormClassName, WS_OVERLAPPEDWINDOW, 0,
                                              OnKeyDownHandler()));
}

void TForm::AddWindowCommand(const TString& caption, std::function<void()> onChoose) {
    TNativeForm& native = NativeFormOf(*this);
    native.WindowCommands.push_back({caption, std::move(onChoose)});
    if (native.Handle && !AppendWindowCommand(native, native.WindowCommands.size() - 1)) {
        native.WindowCommands.pop_back();
    }
}

void TForm::Show() {
    TNativeForm& native = NativeFormOf(*this);
    if (!native.Handle) {
        return;
    }
    // The main window's first showing follows how the program was started (a shortcut may ask
    // for it minimized).
    ShowWindow(native.Handle, Application->MainForm() == this ? SW_SHOWDEFAULT : SW_SHOWNORMAL);
    UpdateWindow(native.Handle);
    if (GetActiveWindow() == native.Handle) {
        FocusControl(native);
    }
}

void TForm::Close() {
    if (Native().Handle) {
        SendMessageW(Native().Handle, WM_CLOSE, 0, 0);
    }
}

TString TForm::Caption() const {
    return Native().WindowText();
}

void TForm::SetNativeCaption(const TString& caption) {
    Native().SetWindowText(caption);
}

void TForm::UseButtonFaceColor() {
    // The form class paints its background in COLOR_BTNFACE.
}

void TForm::ApplyFont() {
    // Before the window is made, its font is made with it.
    if (Native().Handle) {
        UpdateFont(NativeFormOf(*this));
    }
}

void TForm::FinishNativeWindow(TControl* firstInTabOrder) {
    TNativeForm& native = NativeFormOf(*this);
    native.MakeWindow(); // a form without controls
    if (!native.Handle) {
        return;
    }
    native.FocusedControl = firstInTabOrder ? firstInTabOrder->Native().Handle : nullptr;
    if (GetActiveWindow() == native.Handle) {
        FocusControl(native);
    }
}
