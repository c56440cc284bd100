// SPDX-License-Identifier: MIT

#include "platform/fetch/BackgroundCall.h"

#include <system_error>
#include <thread>

bool RunDetached(std::function<void()> job) {
    try {
        std::thread(std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void StartBackgroundCall(std::shared_ptr<TBackgroundCallState> state, std::function<void()> job) {
    const bool started = RunDetached([state, job = std::move(job)] {
        try {
            job();
        } catch (...) {
            const std::lock_guard lock(state->Lock);
            state->Failure = std::current_exception();
        }
        state->Done.Raise();
    });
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
        if (woken == TEventWait::Second || deadlines.Passed()) {
            deadlines.FailWait();
        }
        if (TFetchDeadlines::TClock::now() >= until) {
            return false;
        }
    }
}
