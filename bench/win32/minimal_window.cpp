// SPDX-License-Identifier: MIT
// The least a window like ours costs to bring up on Windows: the same client size, style,
// controls and font, under the same manifest (linked from the program's resources), and nothing
// behind them. bench/win32/startup.sh starts it beside quorbel.exe.

#include "platform/core/WindowsApi.h"

#include <commctrl.h>

namespace {

// Closing the window reaches DefWindowProcW, which destroys it on WM_CLOSE; the WM_DESTROY that
// follows posts WM_QUIT, and that ends the loop in wWinMain.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Position and size are in pixels of the parent's client area. The control goes with its parent
// but does not own the font, which must outlive it.
HWND control(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style,
             DWORD extendedStyle, int left, int top, int width, int height, HFONT font) {
    const HWND child = CreateWindowExW(extendedStyle, className, text,
                                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, left, top, width,
                                       height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // The themed controls of version 6, as the manifest asks for them.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    // A class brush given as a system colour is its index plus one, so that index 0 is not taken
    // for no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"MinimalWindow";
    RegisterClassExW(&windowClass);

    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, 443, 185};
    // Grows the client rectangle by caption and borders: left and top turn negative, so the
    // window's size is the difference of the edges, not right and bottom.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const HWND window = CreateWindowExW(
        0, windowClass.lpszClassName, L"Quorbel", style, CW_USEDEFAULT, CW_USEDEFAULT,
        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    // A negative height asks for characters 11 pixels high; a positive one would count the cell
    // with its internal leading.
    const HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    control(window, WC_EDITW, L"", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 32, 32, 257, 21, font);
    control(window, WC_BUTTONW, L"Определить", BS_PUSHBUTTON, 0, 336, 31, 75, 23, font);
    // Without ES_AUTOHSCROLL a multiline edit wraps its text at its width.
    control(window, WC_EDITW, L"", ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL,
            WS_EX_CLIENTEDGE, 32, 72, 379, 89, font);
    ShowWindow(window, show);
    // Sends WM_PAINT at once instead of leaving it until the queue is empty.
    UpdateWindow(window);

    MSG message;
    // WM_QUIT gives 0 and an error -1; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Handles Tab between the controls; a message it has processed must not be dispatched
        // again.
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DeleteObject(font);
    return 0;
}
