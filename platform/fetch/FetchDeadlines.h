// SPDX-License-Identifier: MIT
#pragma once

// What ends every wait of the fetch: the network thread's stop and the fetch's deadlines. Shared:
// FetchDeadlines.cpp.

#include "platform/fetch/FetchLimits.h"
#include "platform/fetch/SystemEvent.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

// Raised once when the network thread is to end; every wait of the fetch then ends at once.
class TStopSignal {
public:
    void Raise() { FEvent.Raise(); }
    bool Raised() const { return FEvent.Raised(); }
    const TSystemEvent& Event() const { return FEvent; }
    std::intptr_t Handle() const { return FEvent.Handle(); }

private:
    TSystemEvent FEvent;
};

// The two deadlines of one fetch. The idle deadline starts again whenever something arrives or
// a new step of the fetch begins (the connection's set-up, the request); the total one never.
class TFetchDeadlines {
public:
    using TClock = std::chrono::steady_clock;

    // Both count from `start`: when the fetch was asked for.
    TFetchDeadlines(const TFetchLimits& limits, const TStopSignal& stop,
                    TClock::time_point start = TClock::now())
        : FTotalEnd(start + limits.TotalTimeout), FIdle(limits.IdleTimeout),
          FIdleEnd(start + FIdle), FStop(stop) {}

    void Progress() { FIdleEnd = TClock::now() + FIdle; }
    // A redirect to another server brings that server's idle limit.
    void SetIdle(std::chrono::milliseconds idle) {
        FIdle = idle;
        Progress();
    }

    TClock::time_point End() const { return std::min(FTotalEnd, FIdleEnd); }
    bool Passed() const { return TClock::now() >= End(); }
    const TStopSignal& Stop() const { return FStop; }

    // Milliseconds until `until` (at most the nearer deadline), rounded up, for the system's waits.
    int MillisecondsTo(TClock::time_point until) const;
    int MillisecondsLeft() const;

    // Throws the failure of a wait that ended without its event: the stop, or a deadline.
    [[noreturn]] void FailWait() const;

private:
    TClock::time_point FTotalEnd;
    std::chrono::milliseconds FIdle;
    TClock::time_point FIdleEnd;
    const TStopSignal& FStop;
};
