// SPDX-License-Identifier: MIT
// Ticks per second of a light timer at Interval 1, and the wake-ups a disabled one causes while
// the program is idle, counted as the process's context switches against a baseline without one.

#include "ui/LiteTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int TickingMs = 3000;
constexpr int IdleMs = 3000;

long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Runs the event loop for ms; the one timer that ends it is the same in every measurement.
long SwitchesWhileRunning(int ms) {
    const long before = ContextSwitches();
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    return ContextSwitches() - before;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    long ticks = 0;
    {
        TLiteTimer timer(nullptr);
        timer.SetInterval(1);
        QElapsedTimer clock;
        clock.start();
        timer.SetOnTimer([&](TObject*) { ++ticks; });
        const long switches = SwitchesWhileRunning(TickingMs);
        const double seconds = clock.elapsed() / 1000.0;
        std::printf("Interval 1: %ld ticks in %.2f s = %.0f ticks/s (%ld context switches)\n",
                    ticks, seconds, ticks / seconds, switches);
    }

    const long baseline = SwitchesWhileRunning(IdleMs);
    std::printf("idle %d ms, no timer:       %ld context switches\n", IdleMs, baseline);

    TLiteTimer check(nullptr);
    check.SetPublishedProperty(u"Enabled", false);
    check.SetPublishedProperty(u"Interval", std::int64_t(1));
    check.SetPublishedProperty(u"OnTimer", TNotifyEvent([&](TObject*) { ++ticks; }));
    const long ticksBefore = ticks;
    const long disabled = SwitchesWhileRunning(IdleMs);
    std::printf("idle %d ms, disabled timer: %ld context switches, %ld ticks\n", IdleMs, disabled,
                ticks - ticksBefore);
    return 0;
}
