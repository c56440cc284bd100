// SPDX-License-Identifier: MIT
// system

#include "tests/support/ThreadPriority.h"

#include "platform/core/WindowsApi.h"

// Lists a starter's level, the priority asked for and the level the new thread should end up with,
// and lets a test put its own thread at the starter's level. Since levels are absolute, tpLower
// from a starter at THREAD_PRIORITY_LOWEST (-2) gives THREAD_PRIORITY_BELOW_NORMAL (-1), a higher
// level than the starter's.
std::vector<TPriorityCase> PriorityCases() {
    return {
        {"lower from normal", THREAD_PRIORITY_NORMAL, TThreadPriority::tpLower,
         THREAD_PRIORITY_BELOW_NORMAL},
        {"lowest from normal", THREAD_PRIORITY_NORMAL, TThreadPriority::tpLowest,
         THREAD_PRIORITY_LOWEST},
        {"normal keeps the starter's", THREAD_PRIORITY_NORMAL, TThreadPriority::tpNormal,
         THREAD_PRIORITY_NORMAL},
        {"idle from normal", THREAD_PRIORITY_NORMAL, TThreadPriority::tpIdle, THREAD_PRIORITY_IDLE},
        // Windows' levels are absolute: a lowered starter changes nothing.
        {"normal from a lowered starter", THREAD_PRIORITY_BELOW_NORMAL, TThreadPriority::tpNormal,
         THREAD_PRIORITY_NORMAL},
        {"lower from a lowered starter", THREAD_PRIORITY_BELOW_NORMAL, TThreadPriority::tpLower,
         THREAD_PRIORITY_BELOW_NORMAL},
        {"lower from the lowest level", THREAD_PRIORITY_LOWEST, TThreadPriority::tpLower,
         THREAD_PRIORITY_BELOW_NORMAL},
    };
}

bool SetCallingThreadPriority(int level) {
    // GetCurrentThread returns a pseudo-handle, which needs no closing.
    return SetThreadPriority(GetCurrentThread(), level) != 0;
}
