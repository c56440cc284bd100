// SPDX-License-Identifier: MIT
// system

#include "platform/core/HiddenWindow.h"

#include "platform/core/Component.h"

namespace {

constexpr wchar_t HiddenWindowClassName[] = L"QuorbelHiddenWindow";

// What a hidden window's procedure needs, kept in the window's GWLP_USERDATA. It outlives the
// window while one of its own deliveries still runs: DeallocateHWnd may be called from inside the
// method, whose captures must stay alive until it returns.
struct THiddenWindowState {
    TWndMethod Method;
    int Deliveries = 0;
    bool Released = false;
};

THiddenWindowState* StateOf(HWND handle) {
    return reinterpret_cast<THiddenWindowState*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
}

void ReleaseIfIdle(THiddenWindowState* state) {
    if (state->Released && state->Deliveries == 0) {
        delete state;
    }
}

LRESULT CALLBACK HiddenWindowProcedure(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam) {
    THiddenWindowState* state = StateOf(handle);
    if (msg == WM_NCDESTROY) {
        // The window's last message, however it came to be destroyed.
        SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
        if (state) {
            state->Released = true;
            ReleaseIfIdle(state);
        }
        return DefWindowProcW(handle, msg, wParam, lParam);
    }
    // Before AllocateHWnd has returned (creation messages) and after DeallocateHWnd, the method
    // sees nothing: it may not know its own handle yet, or be gone already.
    if (!state || state->Released || !state->Method) {
        return DefWindowProcW(handle, msg, wParam, lParam);
    }
    TMessage message{msg, wParam, lParam, 0};
    ++state->Deliveries;
    // An exception must not unwind through the system's frames, which know nothing of C++.
    RunGuarded([&] { state->Method(message); });
    --state->Deliveries;
    ReleaseIfIdle(state);
    return message.Result;
}

ATOM HiddenWindowClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = HiddenWindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = HiddenWindowClassName;
        return RegisterClassExW(&windowClass);
    }();
    return atom;
}

// One of our hidden windows, on the calling thread: only that thread may destroy it.
bool IsOwnHiddenWindow(HWND handle) {
    if (!handle || !IsWindow(handle)) {
        return false;
    }
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(handle, &process);
    return thread == GetCurrentThreadId() && process == GetCurrentProcessId() &&
           GetClassLongPtrW(handle, GCW_ATOM) == HiddenWindowClass();
}

} // namespace

HWND AllocateHWnd(TWndMethod method) {
    const ATOM windowClass = HiddenWindowClass();
    if (windowClass == 0) {
        return 0;
    }
    // A pop-up: a window of style 0 is an overlapped one, which is given a caption whose metrics
    // are looked up as it is made.
    const HWND handle = CreateWindowExW(0, HiddenWindowClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!handle) {
        return 0;
    }
    auto* state = new THiddenWindowState{std::move(method)};
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    return handle;
}

void DeallocateHWnd(HWND handle) {
    if (!IsOwnHiddenWindow(handle)) {
        return;
    }
    if (THiddenWindowState* state = StateOf(handle)) {
        // Set first: destroying the window sends it WM_DESTROY, which the method must not see.
        state->Released = true;
    }
    // Kills the window's timers and removes their pending WM_TIMER messages with it.
    DestroyWindow(handle);
}
