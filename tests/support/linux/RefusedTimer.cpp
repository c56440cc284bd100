// SPDX-License-Identifier: MIT
// system

#include "tests/support/RefusedTimer.h"

#include <thread>

// Lends work a timer built on nullptr, on a thread joined before returning.
void WithRefusedTimer(const std::function<void(TLiteTimer& timer)>& work) {
    std::thread([&] {
        TLiteTimer timer(nullptr);
        work(timer);
    }).join();
}
