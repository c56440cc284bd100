// SPDX-License-Identifier: MIT

#include "platform/core/Thread.h"

#include "platform/core/ThreadSystem.h"

#include <cstdio>

// Runs each object's Execute on a native thread and counts the threads in progress, which tells
// EndProcessIfThreadsRun whether to end the process at once.
std::atomic<int> TThread::SRunning{0};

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
    FStarterPriority = CurrentThreadPriority();
    // Counted before the thread exists, so that Run's decrement cannot come first.
    SRunning.fetch_add(1, std::memory_order_acq_rel);
    FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
    SetCurrentThreadPriority(FStarterPriority, FPriority);
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    // Stored after FFatalException, so that whoever sees Finished true can read the exception.
    FFinished.store(true, std::memory_order_release);
    SRunning.fetch_sub(1, std::memory_order_acq_rel);
}

void EndProcessIfThreadsRun(int status) {
    if (TThread::RunningCount() == 0) {
        return;
    }
    std::fflush(nullptr);
    EndProcessNow(status);
}
