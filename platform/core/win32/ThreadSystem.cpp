// SPDX-License-Identifier: MIT
// system

#include "platform/core/ThreadSystem.h"

#include "platform/core/WindowsApi.h"

namespace {

// The class library's own table: each priority is one fixed Windows level, whatever the level of
// the thread that starts it.
int LevelFor(TThreadPriority priority) {
    switch (priority) {
    case TThreadPriority::tpIdle:
        return THREAD_PRIORITY_IDLE;
    case TThreadPriority::tpLowest:
        return THREAD_PRIORITY_LOWEST;
    case TThreadPriority::tpLower:
        return THREAD_PRIORITY_BELOW_NORMAL;
    case TThreadPriority::tpNormal:
        return THREAD_PRIORITY_NORMAL;
    case TThreadPriority::tpHigher:
        return THREAD_PRIORITY_ABOVE_NORMAL;
    case TThreadPriority::tpHighest:
        return THREAD_PRIORITY_HIGHEST;
    case TThreadPriority::tpTimeCritical:
        return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

} // namespace

int CurrentThreadPriority() {
    const int priority = GetThreadPriority(GetCurrentThread());
    return priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
}

void SetCurrentThreadPriority(int /*starterPriority*/, TThreadPriority priority) {
    // A refusal leaves the thread where it is.
    const int level = LevelFor(priority);
    if (level != CurrentThreadPriority()) {
        SetThreadPriority(GetCurrentThread(), level);
    }
}

void EndProcessNow(int status) {
    // TerminateProcess runs no DLL detach and no atexit handler, unlike ExitProcess.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}
