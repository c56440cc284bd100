// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/HiddenWindow.h"

using BOOL = int;

constexpr UINT WM_CHAR = 0x0102;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Qt delivers a key and the character it types as one event, so the only message a thread's
// queue can hold here is the WM_CHAR of the key press being handled on it: the controls pend
// it while their OnKeyDown runs. Removing it keeps the character from reaching the control.
// Any other filter finds nothing. hWnd 0 means any window.
BOOL PeekMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg);
