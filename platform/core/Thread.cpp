// SPDX-License-Identifier: MIT

#include "platform/core/Thread.h"

#include <cerrno>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

std::atomic<int> TThread::SRunning{0};

namespace {

// Set on a TThread's own thread while its Execute runs.
thread_local std::vector<std::shared_ptr<void>>* keptUntilThreadEnd = nullptr;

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

int CurrentThreadNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

} // namespace

TThread::TThread() = default;

TThread::~TThread() {
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TThread::SetPriority(TThreadPriority priority) {
    FPriority = priority;
}

void TThread::Start() {
    if (FThread.joinable()) {
        return;
    }
    FBaseNice = CurrentThreadNice();
    SRunning.fetch_add(1, std::memory_order_acq_rel);
    FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
    if (const int offset = NiceOffset(FPriority); offset != 0) {
        // Raising priority needs privileges a desktop program lacks; the thread then keeps
        // the priority it inherited, as it does when lowering fails.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), FBaseNice + offset);
    }
    std::vector<std::shared_ptr<void>> kept;
    keptUntilThreadEnd = &kept;
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    keptUntilThreadEnd = nullptr;
    while (!kept.empty()) {
        kept.pop_back(); // newest first
    }
    FFinished.store(true, std::memory_order_release);
    SRunning.fetch_sub(1, std::memory_order_acq_rel);
}

void KeepUntilThreadEnd(std::shared_ptr<void> object) {
    if (keptUntilThreadEnd) {
        keptUntilThreadEnd->push_back(std::move(object));
    }
}

void EndProcessIfThreadsRun(int status) {
    if (TThread::RunningCount() == 0) {
        return;
    }
    std::fflush(nullptr);
    _exit(status);
}
