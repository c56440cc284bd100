// SPDX-License-Identifier: MIT

#include "platform/fetch/BackgroundCall.h"

#include "platform/core/Thread.h"

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

namespace {

bool StartThread(std::function<void()> run) {
    try {
        std::thread(std::move(run)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

bool RunDetached(std::function<void()> job) {
    // Counted until the thread is done with it: the program may end meanwhile, and must not then
    // destroy what the job still uses.
    return StartThread(
        [running = std::make_shared<const TRunningWork>(), job = std::move(job)] { job(); });
}

struct TBackgroundQueue::TState {
    std::mutex Lock;
    std::condition_variable Posted;
    std::deque<std::function<void()>> Jobs; // guarded by Lock

    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(Lock);
                // The condition is tested under the lock before sleeping, so a job posted before
                // the thread got here is not missed.
                Posted.wait(lock, [this] { return !Jobs.empty(); });
                job = std::move(Jobs.front());
                Jobs.pop_front();
            }
            // Runs without the lock, so that others can post meanwhile. An exception leaving a job
            // would end the program; StartBackgroundCall's wrapper catches its own.
            job();
        }
    }
};

bool TBackgroundQueue::Start() {
    const std::lock_guard lock(FLock);
    if (FState == nullptr) {
        auto state = std::make_unique<TState>();
        // The thread waits for jobs all the process's life: only its jobs count as running.
        if (!StartThread([shared = state.get()] { shared->Run(); })) {
            return false;
        }
        FState = state.release();
    }
    return true;
}

bool TBackgroundQueue::Post(std::function<void()> job) {
    if (!Start()) {
        return false;
    }
    {
        // FState is read without FLock: Start has just held that lock, and the pointer never
        // changes once set.
        const std::lock_guard lock(FState->Lock);
        FState->Jobs.push_back(std::move(job));
    }
    FState->Posted.notify_one();
    return true;
}

void StartBackgroundCall(std::shared_ptr<TBackgroundCallState> state, std::function<void()> job,
                         TBackgroundQueue* queue) {
    // Counted from here until the job has ended, queued or running: the program may end while
    // the caller has given up on it, and must not then destroy what the job still uses.
    auto running = std::make_shared<const TRunningWork>();
    auto call = [state, running, job = std::move(job)]() mutable {
        try {
            job();
        } catch (...) {
            const std::lock_guard lock(state->Lock);
            state->Failure = std::current_exception();
        }
        state->Done.Raise();
        running.reset();
    };
    const bool started =
        queue != nullptr ? queue->Post(std::move(call)) : StartThread(std::move(call));
    if (!started) {
        FailLoad("the system gave no thread for a background call");
    }
}

bool WaitForBackgroundCall(const TBackgroundCallState& state, const TFetchDeadlines& deadlines,
                           TFetchDeadlines::TClock::time_point until) {
    for (;;) {
        const TEventWait woken =
            WaitForEither(state.Done, deadlines.Stop().Event(), deadlines.MillisecondsTo(until));
        if (woken == TEventWait::First) {
            return true;
        }
        // Tested before `until`, so that where both times have come the wait throws instead of
        // returning false.
        if (woken == TEventWait::Second || deadlines.Passed()) {
            deadlines.FailWait();
        }
        if (TFetchDeadlines::TClock::now() >= until) {
            return false;
        }
    }
}
