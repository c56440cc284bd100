// SPDX-License-Identifier: MIT
#pragma once

// The thread's message loop for a while, as the program runs it, until a condition holds.

#include "platform/core/WindowsApi.h"

#include <chrono>

using TestClock = std::chrono::steady_clock;

inline void dispatchPlainly(MSG& message) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

// Runs the loop until done() or the timeout; returns done().
template <class Done, class Dispatch = decltype(&dispatchPlainly)>
bool pumpUntil(Done done, std::chrono::milliseconds timeout, Dispatch dispatch = &dispatchPlainly) {
    const auto deadline = TestClock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            dispatch(message);
            if (done()) {
                return true;
            }
        }
        if (done()) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
        if (left.count() <= 0) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

template <class Dispatch = decltype(&dispatchPlainly)>
void pumpFor(std::chrono::milliseconds duration, Dispatch dispatch = &dispatchPlainly) {
    pumpUntil([] { return false; }, duration, dispatch);
}
