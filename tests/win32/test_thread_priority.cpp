// SPDX-License-Identifier: MIT
// A TThread's priority on Windows: steps from the starter's level, since a new Windows thread
// starts at normal priority whatever its starter's.

#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "platform/core/Thread.h"
#include "platform/core/WindowsApi.h"

#include <doctest/doctest.h>

namespace {

// Starts one probe thread for each row of a table and compares the level it reads from inside
// itself with the level expected for that starter and requested priority. The test's own thread
// plays the starter, so it changes its level before each start and puts it back after the last
// row. The probe writes Seen, and the test reads it only once Finished has reported true.
class PriorityProbe : public TThread {
public:
    // GetThreadPriority's failure value, which equals no expected level in the table.
    int Seen = THREAD_PRIORITY_ERROR_RETURN;

protected:
    void Execute() override { Seen = GetThreadPriority(GetCurrentThread()); }
};

} // namespace

TEST_CASE("a thread's priority is taken relative to the thread that starts it") {
    struct Case {
        int starter;
        TThreadPriority priority;
        int expected;
    };
    // From below normal, tpLower goes down to lowest; from lowest it stays there, so the step
    // never reaches idle.
    const Case cases[] = {
        {THREAD_PRIORITY_NORMAL, TThreadPriority::tpLower, THREAD_PRIORITY_BELOW_NORMAL},
        {THREAD_PRIORITY_NORMAL, TThreadPriority::tpLowest, THREAD_PRIORITY_LOWEST},
        {THREAD_PRIORITY_NORMAL, TThreadPriority::tpNormal, THREAD_PRIORITY_NORMAL},
        {THREAD_PRIORITY_NORMAL, TThreadPriority::tpIdle, THREAD_PRIORITY_IDLE},
        {THREAD_PRIORITY_BELOW_NORMAL, TThreadPriority::tpNormal, THREAD_PRIORITY_BELOW_NORMAL},
        {THREAD_PRIORITY_BELOW_NORMAL, TThreadPriority::tpLower, THREAD_PRIORITY_LOWEST},
        {THREAD_PRIORITY_LOWEST, TThreadPriority::tpLower, THREAD_PRIORITY_LOWEST},
    };
    const HANDLE self = GetCurrentThread();
    const int own = GetThreadPriority(self);
    for (const Case& c : cases) {
        CAPTURE(c.starter);
        CAPTURE(static_cast<int>(c.priority));
        REQUIRE(SetThreadPriority(self, c.starter));
        PriorityProbe probe;
        probe.SetPriority(c.priority);
        probe.Start();
        while (!probe.Finished()) {
            Sleep(1);
        }
        CHECK(probe.Seen == c.expected);
    }
    SetThreadPriority(self, own);
}
