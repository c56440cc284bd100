// SPDX-License-Identifier: MIT
#pragma once

#include "resolver/UniTh.h"

#include <chrono>
#include <optional>
#include <thread>

// A worker lookup from Start to Terminated, as the window sees it, in milliseconds; nothing when
// it failed or its second line is not the one expected.
inline std::optional<double> TimedWorkerLookup(const TString& name, const TString& expectedLine) {
    using namespace std::chrono_literals;
    ready = false;
    TUniTh worker(name);
    const auto start = std::chrono::steady_clock::now();
    worker.Start();
    // Short sleeps see the done signal at once without starving the network thread of a core.
    while (!worker.Terminated()) {
        std::this_thread::sleep_for(20us);
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (worker.add1 != expectedLine) {
        return std::nullopt;
    }
    return took.count();
}
