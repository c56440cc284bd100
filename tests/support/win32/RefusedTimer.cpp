// SPDX-License-Identifier: MIT
// system

#include "tests/support/RefusedTimer.h"

#include <memory>
#include <thread>

void WithRefusedTimer(const std::function<void(TLiteTimer& timer)>& work) {
    // Windows destroys a thread's windows with it: no timer can be set on the handle any more.
    std::unique_ptr<TLiteTimer> timer;
    std::thread([&] { timer = std::make_unique<TLiteTimer>(nullptr); }).join();
    work(*timer);
}
