// SPDX-License-Identifier: MIT
// system
#pragma once

// The Windows API names the program calls, in their Windows shapes, offered by our Qt layer.
// A window belongs to the thread that allocated it: its messages are delivered there, and only
// that thread may set or kill its timers.

#include <cstdint>

using HWND = std::uintptr_t; // 0 is no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT = unsigned;
using UINT_PTR = std::uintptr_t;
using BOOL = int;
using HRESULT = std::int32_t;

constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The default handling of a message the window's method does not handle itself.
LRESULT DefWindowProcW(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam);

// Sets (or replaces) timer id of the window: every ms milliseconds a WM_TIMER with WParam = id is
// delivered through the event loop of the window's thread. timerProc must be nullptr. Returns a
// nonzero value on success, 0 when the platform refuses: an unknown window, a caller other than
// the window's thread, a thread without an event dispatcher, or a callback procedure.
UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT ms, void* timerProc);

// Stops timer id of the window. Returns false, and does nothing else, if it was not running.
BOOL KillTimer(HWND handle, UINT_PTR id);

// Qt delivers a key and the character it types as one event, so the only message a thread's
// queue can hold here is the WM_CHAR of the key press being handled on it: the controls pend
// it while their OnKeyDown runs. Removing it keeps the character from reaching the control.
// Any other filter finds nothing. hWnd 0 means any window.
BOOL PeekMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg);

// There is no COM on Linux, and nothing here needs an apartment. Both succeed and do nothing.
inline HRESULT CoInitialize(void*) {
    return 0;
}
inline void CoUninitialize() {}
