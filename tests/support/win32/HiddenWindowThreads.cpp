// SPDX-License-Identifier: MIT
// system

#include "tests/support/HiddenWindowThreads.h"

#include <thread>

void RunOnThreadWithMessageLoop(const std::function<void()>& work) {
    std::thread(work).join();
}

// Any thread has a message queue, SetTimer takes a callback procedure, and Wine sets and kills
// the timers of another thread's window.
std::vector<TSystemRefusal> SystemOnlyRefusals() {
    return {};
}
