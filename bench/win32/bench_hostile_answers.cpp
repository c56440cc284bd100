// SPDX-License-Identifier: MIT

// Hostile servers under Wine: each of fetch_test_server.py's hostile answers to a whole worker
// lookup (fetch, parse, interpretation), with the test deadlines (0.8 s idle, 4 s in all). Every
// one must end as a failed load within those deadlines, and the process's peak memory may grow by
// 16 MiB at most. Prints NAME: VALUE UNIT (limit LIMIT UNIT) lines.

#include "bench/WorkerLookup.h"
#include "platform/core/WindowsApi.h"
#include "tests/support/FetchTestServer.h"

#include <algorithm>
#include <cstdio>
#include <psapi.h>
#include <string>

namespace {

double peakMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024 * 1024);
}

bool failedLoad(const TWorkerOutcome& outcome) {
    return outcome.Lines.add.empty() && outcome.Lines.add1.empty();
}

void report(const char* name, double value, const char* unit, double limit) {
    std::printf("%s: %.1f %s (limit %.1f %s)\n", name, value, unit, limit, unit);
}

} // namespace

int main(int argc, char** argv) {
    FetchTestServer server;
    if (!server.load(argc, argv) || server.hostileNames().empty()) {
        std::fprintf(stderr, "run through fetch_test_server.py\n");
        return 2;
    }
    SetFetchTestRoute(server.route({"good"}));
    const TFetchLimits limits = testLimits();
    const double deadline = static_cast<double>(limits.TotalTimeout.count()) + 1000;

    // One sound lookup first, so that what the first lookup of a process sets up once (the
    // network thread, the TLS backend) is not counted against the first hostile answer.
    if (failedLoad(RunWorkerLookup(u"durov"))) {
        std::fprintf(stderr, "bench_hostile_answers: the sound lookup failed\n");
        return 1;
    }
    const double baseline = peakMiB();
    int failedInTime = 0;
    double slowest = 0;
    double worstGrowth = 0;
    std::printf("hostile servers (test limits: %lld ms idle, %lld ms in all):\n",
                static_cast<long long>(limits.IdleTimeout.count()),
                static_cast<long long>(limits.TotalTimeout.count()));
    for (const std::string& name : server.hostileNames()) {
        const double before = peakMiB();
        const TWorkerOutcome outcome = RunWorkerLookup(TextOfAscii(name));
        const double growth = peakMiB() - before;
        const bool failed = failedLoad(outcome);
        failedInTime += failed && outcome.Milliseconds < deadline ? 1 : 0;
        slowest = std::max(slowest, outcome.Milliseconds);
        worstGrowth = std::max(worstGrowth, growth);
        std::printf("  %-36s %s in %7.1f ms, peak memory +%.2f MiB\n", name.c_str(),
                    failed ? "failed load" : "SUCCEEDED", outcome.Milliseconds, growth);
    }
    const double cases = static_cast<double>(server.hostileNames().size());
    std::printf("hostile answers ended as failed loads in time: %d cases (limit %.0f cases)\n",
                failedInTime, cases);
    report("hostile answers, slowest failed load", slowest, "ms", deadline);
    report("hostile answers, worst peak memory growth", worstGrowth, "MiB", 16);
    // Peak memory only grows: its growth over all the cases bounds each case's.
    report("hostile answers, peak memory growth over all", peakMiB() - baseline, "MiB", 16);
    return failedInTime == static_cast<int>(cases) ? 0 : 1;
}
