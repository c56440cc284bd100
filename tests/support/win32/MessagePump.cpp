// SPDX-License-Identifier: MIT
// system

#include "tests/support/MessagePump.h"

#include "tests/win32/MessagePump.h"

// Hands both calls on to the Win32 tests' own pump, with condition and times unchanged.
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return pumpUntil(done, timeout);
}

void PumpMessagesFor(std::chrono::milliseconds duration) {
    pumpFor(duration);
}
