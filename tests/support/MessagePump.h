// SPDX-License-Identifier: MIT
#pragma once

// The calling thread's message loop, run by a test for a while: Qt's event loop on Linux (the
// test's main makes the QCoreApplication), the Windows message queue on Windows.

#include <chrono>
#include <functional>

using TTestClock = std::chrono::steady_clock;

// Runs the loop until done() holds or timeout has passed; returns done().
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs the loop for duration, whatever arrives.
void PumpMessagesFor(std::chrono::milliseconds duration);
