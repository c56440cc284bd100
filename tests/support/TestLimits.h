// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchLimits.h"

#include <chrono>

// Deadlines short enough for a test to wait them out.
inline TFetchLimits shortTestLimits() {
    using namespace std::chrono_literals;
    TFetchLimits limits;
    limits.IdleTimeout = 1500ms;
    limits.TotalTimeout = 3000ms;
    return limits;
}
