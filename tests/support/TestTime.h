// SPDX-License-Identifier: MIT
#pragma once

// A test's own margin over a time it checks, grown where the run is slower than native by the
// factor its runner sets (QUORBEL_TEST_TIME_SCALE: 32-bit Wine under emulation). The program's
// own bounds are never scaled: only the slack a check allows beyond them.

#include <chrono>
#include <cstdlib>

inline int testTimeScale() {
    static const int scale = [] {
        const char* value = std::getenv("QUORBEL_TEST_TIME_SCALE");
        const int parsed = value ? std::atoi(value) : 1;
        return parsed > 0 ? parsed : 1;
    }();
    return scale;
}

template <typename TDuration> TDuration testMargin(TDuration margin) {
    return margin * testTimeScale();
}
