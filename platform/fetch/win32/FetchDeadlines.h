// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchLimits.h"
#include "platform/fetch/win32/Winsock.h"

#include <algorithm>
#include <chrono>

// The two deadlines of one fetch, and the event that ends it early when the network thread is
// to stop. Every wait of the fetch ends at the nearer deadline.
class TFetchDeadlines {
public:
    using TClock = std::chrono::steady_clock;

    TFetchDeadlines(const TFetchLimits& limits, HANDLE stop)
        : FTotalEnd(TClock::now() + limits.TotalTimeout), FIdle(limits.IdleTimeout),
          FIdleEnd(TClock::now() + FIdle), FStop(stop) {}

    // Something arrived, or a new step begins: the idle deadline starts again.
    void Progress() { FIdleEnd = TClock::now() + FIdle; }
    // A redirect to another server brings that server's idle limit.
    void SetIdle(std::chrono::milliseconds idle) {
        FIdle = idle;
        Progress();
    }

    TClock::time_point End() const { return std::min(FTotalEnd, FIdleEnd); }
    bool Passed() const { return TClock::now() >= End(); }
    HANDLE Stop() const { return FStop; }

    // Milliseconds until `until` (at most the nearer deadline), rounded up, for the Win32 waits.
    DWORD MillisecondsTo(TClock::time_point until) const {
        const auto left = std::min(until, End()) - TClock::now();
        if (left <= TClock::duration::zero()) {
            return 0;
        }
        const auto count = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return static_cast<DWORD>(std::min<long long>(count, 0x7FFFFFFF));
    }
    DWORD MillisecondsLeft() const { return MillisecondsTo(End()); }

private:
    TClock::time_point FTotalEnd;
    std::chrono::milliseconds FIdle;
    TClock::time_point FIdleEnd;
    HANDLE FStop;
};
