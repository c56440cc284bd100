// SPDX-License-Identifier: MIT
#pragma once

// A blocking call (a host lookup, a proxy query, a proxy script's run) on a thread that nobody
// joins (one of its own, or a kept queue's), its result shared with the fetch that waits for it.
// The fetch waits no longer than its deadlines or the network thread's stop; the thread then
// finishes on its own and its result goes unread, so that a call that never returns holds neither
// the fetch nor the program's end.

#include "platform/core/Exceptions.h"
#include "platform/fetch/FetchDeadlines.h"
#include "platform/fetch/SystemEvent.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `job` on a thread of its own that nobody waits for, counted as running work (Thread.h)
// until it has ended; false where the system gives no thread.
bool RunDetached(std::function<void()> job);

// One thread, kept for the process's life once started, that runs the calls posted to it in turn:
// for a library whose calls cost more on a thread new to it (libproxy's). A call held inside it
// holds the calls behind it, which their own waits give up on as any other.
class TBackgroundQueue {
public:
    TBackgroundQueue() = default;
    TBackgroundQueue(const TBackgroundQueue&) = delete;
    TBackgroundQueue& operator=(const TBackgroundQueue&) = delete;

    // Starts the thread where it does not run yet; false where the system gives none.
    bool Start();
    // Runs `job` on the thread, after those before it; false where there is no thread for it.
    bool Post(std::function<void()> job);

private:
    struct TState;
    // Shared with the thread, which outlives any owner; never freed.
    TState* FState = nullptr;
    std::mutex FLock;
};

// What a call shares with its thread, which holds it until it has raised Done.
struct TBackgroundCallState {
    TSystemEvent Done;
    std::mutex Lock;
    std::exception_ptr Failure; // guarded by Lock
};

// Starts `job` on a thread that holds `state` (a new one, or `queue`'s), records what the job
// throws and raises Done after it. Throws ELoadError where the system gives no thread.
void StartBackgroundCall(std::shared_ptr<TBackgroundCallState> state, std::function<void()> job,
                         TBackgroundQueue* queue);

// Waits for the call's Done: true once raised, false at `until`; throws at the deadlines and at
// the stop, as every wait of the fetch does.
bool WaitForBackgroundCall(const TBackgroundCallState& state, const TFetchDeadlines& deadlines,
                           TFetchDeadlines::TClock::time_point until);

// The result of `job()`, run in the background (on `queue`'s thread where one is given, else on
// a thread of its own); std::nullopt where `until` comes first.
template <typename TJob>
std::optional<std::invoke_result_t<TJob&>> CallInBackground(
    TJob job, const TFetchDeadlines& deadlines,
    TFetchDeadlines::TClock::time_point until = TFetchDeadlines::TClock::time_point::max(),
    TBackgroundQueue* queue = nullptr) {
    using TResult = std::invoke_result_t<TJob&>;
    struct TCall : TBackgroundCallState {
        std::optional<TResult> Result; // guarded by Lock
    };
    std::shared_ptr<TCall> call;
    try {
        call = std::make_shared<TCall>();
    } catch (const EOutOfResources& refused) {
        throw ELoadError(refused.Message());
    }
    // The thread's copy of `call` keeps it alive; the job refers to it through that copy.
    StartBackgroundCall(
        call,
        [shared = call.get(), job = std::move(job)]() mutable {
            TResult result = job();
            const std::lock_guard lock(shared->Lock);
            shared->Result = std::move(result);
        },
        queue);
    if (!WaitForBackgroundCall(*call, deadlines, until)) {
        return std::nullopt;
    }
    const std::lock_guard lock(call->Lock);
    if (call->Failure) {
        std::rethrow_exception(call->Failure);
    }
    return std::move(call->Result);
}
