// SPDX-License-Identifier: MIT
#pragma once

// The report both start-up probes print once their window is first exposed and painted:
//     startup_us <time since the process started> peak_rss_kib <peak resident set>
//
// The start is the launcher's clock reading in QUORBEL_BENCH_START_US (CLOCK_REALTIME, in
// microseconds), taken just before exec. Without it the kernel's start time of the process is
// used instead, which counts in clock ticks (10 ms on most systems): too coarse to compare
// start-ups, but enough to run a probe by hand.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace startup_report {

long long MicrosOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Field 22 of /proc/self/stat, after the command name in parentheses, which may hold spaces.
long long ProcessStartMicrosSinceBoot() {
    std::ifstream file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos) {
        return -1;
    }
    const char* field = stat.c_str() + afterName + 2; // field 3, the state
    for (int index = 3; index < 22; ++index) {
        field = std::strchr(field, ' ');
        if (field == nullptr) {
            return -1;
        }
        ++field;
    }
    return std::strtoll(field, nullptr, 10) * 1000000 / sysconf(_SC_CLK_TCK);
}

long long MicrosSinceStart() {
    if (const char* launched = std::getenv("QUORBEL_BENCH_START_US"); launched && *launched) {
        return MicrosOf(CLOCK_REALTIME) - std::strtoll(launched, nullptr, 10);
    }
    return MicrosOf(CLOCK_BOOTTIME) - ProcessStartMicrosSinceBoot();
}

void Report() {
    const long long elapsed = MicrosSinceStart();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("startup_us %lld peak_rss_kib %ld\n", elapsed, usage.ru_maxrss);
    std::fflush(stdout);
}

// The first expose paints the window straight after this filter returns; the report waits for
// the event loop's next turn so that the first frame is counted.
class TFirstExpose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !FSeen &&
            static_cast<QWindow*>(watched)->isExposed()) {
            FSeen = true;
            QTimer::singleShot(0, qApp, [] {
                Report();
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool FSeen = false;
};

} // namespace startup_report
