// SPDX-License-Identifier: MIT

#include "platform/core/ThreadSystem.h"

#include "platform/core/WindowsApi.h"

#include <algorithm>

namespace {

// Steps from the starter's level, on Windows' scale from THREAD_PRIORITY_LOWEST (-2) to
// THREAD_PRIORITY_HIGHEST (2); idle and time-critical are levels of their own.
int LevelFor(int starterPriority, TThreadPriority priority) {
    const int starter =
        std::clamp(starterPriority, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST);
    auto stepped = [starter](int steps) {
        return std::clamp(starter + steps, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST);
    };
    switch (priority) {
    case TThreadPriority::tpIdle:
        return THREAD_PRIORITY_IDLE;
    case TThreadPriority::tpLowest:
        return stepped(-2);
    case TThreadPriority::tpLower:
        return stepped(-1);
    case TThreadPriority::tpNormal:
        return starterPriority;
    case TThreadPriority::tpHigher:
        return stepped(1);
    case TThreadPriority::tpHighest:
        return stepped(2);
    case TThreadPriority::tpTimeCritical:
        return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return starterPriority;
}

} // namespace

int CurrentThreadPriority() {
    const int priority = GetThreadPriority(GetCurrentThread());
    return priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
}

void SetCurrentThreadPriority(int starterPriority, TThreadPriority priority) {
    // A new Windows thread starts at normal priority whatever its starter's, so even tpNormal
    // is set. A refusal leaves the thread where it is.
    const int level = LevelFor(starterPriority, priority);
    if (level != CurrentThreadPriority()) {
        SetThreadPriority(GetCurrentThread(), level);
    }
}

void EndProcessNow(int status) {
    // TerminateProcess runs no DLL detach and no atexit handler, unlike ExitProcess.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}
