// SPDX-License-Identifier: MIT

#include "platform/fetch/FetchDeadlines.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <climits>

// Turns the fetch's deadlines into the millisecond counts that its waits take, never reaching past
// End(), and into the error that ends a wait.
int TFetchDeadlines::MillisecondsTo(TClock::time_point until) const {
    const auto left = std::min(until, End()) - TClock::now();
    if (left <= TClock::duration::zero()) {
        return 0;
    }
    // Rounded up, so that 0.4 ms left gives 1 and a wait does not spin on zero before its time.
    const auto count = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(count, INT_MAX));
}

int TFetchDeadlines::MillisecondsLeft() const {
    return MillisecondsTo(End());
}

void TFetchDeadlines::FailWait() const {
    throw ELoadError(FStop.Raised() ? u"the network thread is stopping" : u"no answer in time");
}
