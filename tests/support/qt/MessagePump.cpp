// SPDX-License-Identifier: MIT
// system

#include "tests/support/MessagePump.h"

#include <QEventLoop>
#include <QTimer>

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = TTestClock::now() + timeout;
    if (done()) {
        return true;
    }
    // A short poll rather than a wait for the next event: done() may turn on another thread.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || TTestClock::now() >= deadline) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return done();
}

void PumpMessagesFor(std::chrono::milliseconds duration) {
    PumpMessagesUntil([] { return false; }, duration);
}
