// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

// Hidden message windows and window timers, in the shape of the original platform's API, carried
// by Qt objects and timers. A window belongs to the thread that allocated it: its messages are
// delivered there, and only that thread may set or kill its timers.

using HWND = std::uintptr_t; // 0 is no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT = unsigned;
using UINT_PTR = std::uintptr_t;

constexpr UINT WM_TIMER = 0x0113;

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

using TWndMethod = std::function<void(TMessage&)>;

// Returns the handle of a new hidden window whose messages go to method on the calling thread.
// Handles are never reused while the process runs.
HWND AllocateHWnd(TWndMethod method);

// Releases the window and its timers; nothing is delivered to its method afterwards. Harmless for
// an unknown handle.
void DeallocateHWnd(HWND handle);

// The default handling of a message the window's method does not handle itself.
LRESULT DefWindowProcW(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam);

// Sets (or replaces) timer id of the window: every ms milliseconds a WM_TIMER with WParam = id is
// delivered through the event loop of the window's thread. timerProc must be nullptr. Returns a
// nonzero value on success, 0 when the platform refuses: an unknown window, a caller other than
// the window's thread, a thread without an event dispatcher, or a callback procedure.
UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT ms, void* timerProc);

// Stops timer id of the window. Returns false, and does nothing else, if it was not running.
bool KillTimer(HWND handle, UINT_PTR id);
