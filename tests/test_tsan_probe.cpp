// SPDX-License-Identifier: MIT
// A deliberate race that ThreadSanitizer must report, built in the tsan preset only: a checker
// that cannot see a race between a TThread and the thread that started it proves nothing.

#include "platform/core/Thread.h"

#include <QString>

#include <atomic>
#include <thread>

namespace {

class TRacyThread : public TThread {
public:
    QString Line;
    std::atomic<bool> Written{false};

protected:
    void Execute() override {
        Line = QStringLiteral("written on the worker");
        // Relaxed: this orders nothing, so the read below races with the write above.
        Written.store(true, std::memory_order_relaxed);
        Terminate();
    }
};

} // namespace

int main() {
    TRacyThread thread;
    thread.Start();
    while (!thread.Written.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }
    // The probe: reads Line without waiting for Terminated.
    const bool seen = !thread.Line.isEmpty();
    while (!thread.Terminated()) {
        std::this_thread::yield();
    }
    return seen ? 0 : 1;
}
