// SPDX-License-Identifier: MIT
#pragma once

#include "ui/LiteTimer.h"

#include <functional>

// Runs work on a new timer for which the platform refuses every timer it is asked for: on Linux
// one made on a plain thread, which has no Qt event dispatcher; on Windows one whose hidden window
// went with the thread that made it.
void WithRefusedTimer(const std::function<void(TLiteTimer& timer)>& work);
