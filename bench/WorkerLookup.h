// SPDX-License-Identifier: MIT
#pragma once

#include "resolver/UniTh.h"

#include <chrono>
#include <optional>
#include <thread>

struct TWorkerOutcome {
    TResolveLines Lines;
    double Milliseconds = 0;
};

// A worker lookup from Start to Terminated, as the window sees it: its lines and its time.
inline TWorkerOutcome RunWorkerLookup(const TString& name) {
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
    return {worker, took.count()};
}

// The time of a worker lookup in milliseconds; nothing when it failed or its second line is not
// the one expected.
inline std::optional<double> TimedWorkerLookup(const TString& name, const TString& expectedLine) {
    const TWorkerOutcome outcome = RunWorkerLookup(name);
    if (outcome.Lines.add1 != expectedLine) {
        return std::nullopt;
    }
    return outcome.Milliseconds;
}
