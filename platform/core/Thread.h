// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <exception>
#include <thread>

enum class TThreadPriority {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

// A thread object whose body is the overridden Execute. It is created suspended and runs once
// Start is called, so that Execute never sees a derived object that is still being built.
class TThread {
public:
    TThread();
    // Waits for the thread to end, its thread-local destructors included. A thread still
    // running when the program ends is not destroyed at all: see EndProcessIfThreadsRun.
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread; call once, after construction.
    void Start();

    // Takes effect when the thread starts: on Windows one fixed level per priority, as the class
    // library sets it; on Linux nice steps relative to the starting thread's, as nice works.
    void SetPriority(TThreadPriority priority);
    TThreadPriority Priority() const { return FPriority; }

    // Release store: what Execute wrote before it is visible to whoever sees Terminated.
    void Terminate() { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

    // True once Execute has returned.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }

    // An exception that escaped Execute, kept as the class library keeps it; null otherwise.
    // Read it only once Finished is true.
    std::exception_ptr FatalException() const { return FFatalException; }

    // TThreads whose Execute has not returned, and TRunningWork that has not ended.
    static int RunningCount() { return SRunning.load(std::memory_order_acquire); }

protected:
    virtual void Execute() = 0;

private:
    void Run();

    // A joinable native thread, not a QThread: QThread's wait returns before the thread has
    // run its thread-local destructors (Qt's thread data, OpenSSL's per-thread state), so a
    // program could reach exit while they still run. Qt adopts the thread when Execute uses it.
    std::thread FThread;
    TThreadPriority FPriority = TThreadPriority::tpNormal;
    int FStarterPriority = 0; // of the thread that called Start, in the system's own terms
    std::exception_ptr FFatalException;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};

    static std::atomic<int> SRunning;
    friend class TRunningWork;
};

// Work on a thread nobody joins (a blocking system call its caller gave up waiting for) counts
// as a running thread for EndProcessIfThreadsRun while this lives.
class TRunningWork {
public:
    TRunningWork() { TThread::SRunning.fetch_add(1, std::memory_order_acq_rel); }
    ~TRunningWork() { TThread::SRunning.fetch_sub(1, std::memory_order_acq_rel); }
    TRunningWork(const TRunningWork&) = delete;
    TRunningWork& operator=(const TRunningWork&) = delete;
};

// At the end of the program: if any thread or work still runs (an abandoned lookup, say), ends
// the process now with the given status, as the operating system ends a process's threads with
// it, without running destructors (nor, on Windows, DLL detach) the running threads may still be
// using. Otherwise returns.
void EndProcessIfThreadsRun(int status);
