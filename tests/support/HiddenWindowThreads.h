// SPDX-License-Identifier: MIT
#pragma once

// What a hidden window's thread means on each system.

#include "platform/core/HiddenWindow.h"

#include <functional>
#include <vector>

// Runs work to its end on a new thread that can run a message loop: a QThread on Linux, where a
// plain thread has no event dispatcher; any thread on Windows.
void RunOnThreadWithMessageLoop(const std::function<void()>& work);

// A timer request that only this system refuses, beside those both refuse. Windows leaves some
// to the caller ("the window must be owned by the calling thread"), and Wine accepts them.
struct TSystemRefusal {
    const char* Name;
    // Run on the test's own thread with a hidden window of that thread; 0 when refused.
    std::function<UINT_PTR(HWND window)> Request;
};

std::vector<TSystemRefusal> SystemOnlyRefusals();
