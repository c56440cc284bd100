// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

// At most a number of requests begin within any span of a given length: VK answers a key's
// fourth request within a second with error 6.
class TRequestPacer {
public:
    using TClock = std::chrono::steady_clock;

    TRequestPacer(std::size_t count, TClock::duration span) : FCount(count), FSpan(span) {}

    // When the next request may begin, at the earliest now.
    TClock::time_point NextStart(TClock::time_point now) const {
        if (FStarts.size() < FCount) {
            return now;
        }
        const TClock::time_point free = FStarts.front() + FSpan;
        return free > now ? free : now;
    }

    void Began(TClock::time_point at) {
        FStarts.push_back(at);
        while (FStarts.size() > FCount) {
            FStarts.pop_front();
        }
    }

private:
    std::size_t FCount;
    TClock::duration FSpan;
    std::deque<TClock::time_point> FStarts;
};
