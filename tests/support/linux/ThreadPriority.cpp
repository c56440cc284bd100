// SPDX-License-Identifier: MIT
// system

#include "tests/support/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

std::vector<TPriorityCase> PriorityCases() {
    return {
        {"lower from normal", 0, TThreadPriority::tpLower, 1},
        {"lowest from normal", 0, TThreadPriority::tpLowest, 2},
        {"normal keeps the starter's", 0, TThreadPriority::tpNormal, 0},
        {"idle from normal", 0, TThreadPriority::tpIdle, 19},
        // A new thread inherits its starter's nice value, so the steps count from there.
        {"normal from a lowered starter", 5, TThreadPriority::tpNormal, 5},
        {"lower from a lowered starter", 5, TThreadPriority::tpLower, 6},
        {"lower from the lowest nice value stays there", 19, TThreadPriority::tpLower, 19},
    };
}

bool SetCallingThreadPriority(int level) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), level) == 0;
}
