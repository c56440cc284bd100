// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/WindowsApi.h"

#include <functional>

// Hidden message windows of the class library: a window whose messages go to a method of a
// component, on the thread that allocated it. On Windows they are message-only windows; the
// timers of WindowsApi.h work on them as on any window.

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

using TWndMethod = std::function<void(TMessage&)>;

// Returns the handle of a new hidden window whose messages go to method on the calling thread;
// 0 when the system refuses one. Handles are never reused while the process runs.
HWND AllocateHWnd(TWndMethod method);

// Releases the window and its timers; nothing is delivered to its method afterwards. Harmless for
// an unknown handle.
void DeallocateHWnd(HWND handle);
