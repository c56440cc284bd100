// SPDX-License-Identifier: MIT
// system

#include "platform/core/ThreadSystem.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Linux keeps a nice value per thread; one step is one nice level.
int NiceOffset(TThreadPriority priority) {
    switch (priority) {
    case TThreadPriority::tpIdle:
        return 19;
    case TThreadPriority::tpLowest:
        return 2;
    case TThreadPriority::tpLower:
        return 1;
    case TThreadPriority::tpNormal:
        return 0;
    case TThreadPriority::tpHigher:
        return -1;
    case TThreadPriority::tpHighest:
        return -2;
    case TThreadPriority::tpTimeCritical:
        return -20;
    }
    return 0;
}

} // namespace

int CurrentThreadPriority() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

void SetCurrentThreadPriority(int starterPriority, TThreadPriority priority) {
    if (const int offset = NiceOffset(priority); offset != 0) {
        // Raising priority needs privileges a desktop program lacks; the thread then keeps the
        // priority it inherited, as it does when lowering fails.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), starterPriority + offset);
    }
}

void EndProcessNow(int status) {
    _exit(status);
}
