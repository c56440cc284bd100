// SPDX-License-Identifier: MIT

#include "platform/fetch/SystemNetwork.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Runs the TLS set-up once on a background thread, and works out how long a fetch's waits may last
// and how they fail. PrepareTls and WaitForTlsSetUp share one instance, whose lock guards both the
// thread and the started flag. A wait before the start, or after the join, returns at once.
class TTlsPreparation {
public:
    static TTlsPreparation& Instance() {
        // Never destroyed: a program that ends before its first connection leaves it be.
        static TTlsPreparation* const instance = new TTlsPreparation;
        return *instance;
    }

    void Start() {
        const std::lock_guard lock(FLock);
        if (FStarted) {
            return;
        }
        // Set before the thread is tried, so a failed start is not repeated.
        FStarted = true;
        try {
            FThread = std::thread(&SetUpTls);
        } catch (const std::system_error&) {
            // No thread for it: the first connection sets TLS up itself.
        }
    }

    void Wait() {
        const std::lock_guard lock(FLock);
        if (FThread.joinable()) {
            FThread.join();
        }
    }

private:
    std::mutex FLock;
    std::thread FThread; // guarded by FLock
    bool FStarted = false;
};

} // namespace

void PrepareTls() {
    TTlsPreparation::Instance().Start();
}

void WaitForTlsSetUp() {
    TTlsPreparation::Instance().Wait();
}

int TFetchDeadlines::MillisecondsTo(TClock::time_point until) const {
    const auto left = std::min(until, End()) - TClock::now();
    if (left <= TClock::duration::zero()) {
        return 0;
    }
    // Rounded up: 0.3 ms left gives 1, not a zero wait that would spin until the deadline.
    const auto count = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(count, INT_MAX));
}

void TFetchDeadlines::FailWait() const {
    // The stop is asked first, so it is reported even when a deadline has passed too.
    throw ELoadError(FStop.Raised() ? u"the network thread is stopping" : u"no answer in time");
}

bool TIpAddress::TravelsOverIpv4() const {
    if (!V6) {
        return true;
    }
    constexpr std::uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::equal(std::begin(MappedPrefix), std::end(MappedPrefix), Bytes.begin());
}
