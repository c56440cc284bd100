// SPDX-License-Identifier: MIT

// The program's one network thread, started on first use, with the one client on it.

#include "platform/core/Exceptions.h"
#include "platform/fetch/FetchService.h"
#include "platform/fetch/HttpsClient.h"
#include "platform/fetch/SystemProxy.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using TClock = TFetchDeadlines::TClock;

// The caller waits a little longer than the network thread's own total deadline, which ends
// every fetch first; this only keeps a caller from waiting on a network thread that is gone.
constexpr std::chrono::milliseconds WaitBeyondDeadline{2000};
// At the end of the program the thread is given this long to close its connection.
constexpr std::chrono::milliseconds StopWait{2000};

struct TFetchCall {
    TFetchAddress Address;
    std::optional<std::string> Form;
    std::optional<TSecret> BearerToken;
    bool PrepareOnly = false;
    TClock::time_point AskedAt = TClock::now();
    // For a fetch: its outcome, set once under Mutex.
    std::mutex Mutex;
    std::condition_variable Done;
    std::optional<TFetchResult> Result;

    void Finish(TFetchResult result) {
        {
            std::lock_guard lock(Mutex);
            Result = std::move(result);
        }
        Done.notify_all();
    }
};

class TNetworkThread final : public TFetchService {
public:
    explicit TNetworkThread(TFetchTargetFor targetFor) : FTargetFor(targetFor) {
        // The system's TLS warms up beside the first connection's lookup and connect.
        PrepareTls();
        // Joinable: at the end of the program the join also waits for the thread's own teardown
        // (the TLS library's per-thread state), which would otherwise race with the exit.
        FThread = std::thread([this] { Run(); });
        // The proxy's settings are read for the first connection; their libraries load beside it.
        PrepareSystemProxy();
    }

    TNetworkThread(const TNetworkThread&) = delete;
    TNetworkThread& operator=(const TNetworkThread&) = delete;

    TFetchResult Fetch(const TString& address, const std::optional<std::string>& form,
                       const std::optional<TSecret>& bearerToken) override {
        std::optional<TFetchAddress> parsed = FetchAddressOf(address, FTargetFor);
        if (!parsed) {
            return {false, {}, u"not an https address"};
        }
        const std::chrono::milliseconds deadline = parsed->Target.Limits.TotalTimeout;
        const auto call = std::make_shared<TFetchCall>();
        call->Address = std::move(*parsed);
        call->Form = form;
        call->BearerToken = bearerToken;
        if (!Post(call)) {
            return {false, {}, u"the network thread has stopped"};
        }
        std::unique_lock lock(call->Mutex);
        if (!call->Done.wait_for(lock, deadline + WaitBeyondDeadline,
                                 [&] { return call->Result.has_value(); })) {
            return {false, {}, u"no answer in time"};
        }
        return std::move(*call->Result);
    }

    void Prepare(const TString& address) override {
        std::optional<TFetchAddress> parsed = FetchAddressOf(address, FTargetFor);
        if (!parsed) {
            return;
        }
        const auto call = std::make_shared<TFetchCall>();
        call->Address = std::move(*parsed);
        call->PrepareOnly = true;
        Post(call);
    }

    // Ends the thread's waits at once, and gives it a moment to close its connection. A thread
    // still running after that (deep in a system call) is left to the end of the process.
    void Stop();

private:
    bool Post(std::shared_ptr<TFetchCall> call) {
        {
            std::lock_guard lock(FMutex);
            if (FStopping) {
                return false;
            }
            FInbox.push_back(std::move(call));
        }
        FWakeUp.notify_one();
        return true;
    }

    void Run() {
        {
            THttpsClient client(FTargetFor, FStop);
            while (std::shared_ptr<TFetchCall> call = Next()) {
                Serve(client, *call);
            }
        }
        // Stopping: whatever still waits fails at once.
        std::deque<std::shared_ptr<TFetchCall>> left;
        {
            std::lock_guard lock(FMutex);
            left.swap(FInbox);
        }
        for (const std::shared_ptr<TFetchCall>& call : left) {
            call->Finish({false, {}, u"the network thread has stopped"});
        }
        {
            std::lock_guard lock(FMutex);
            FRunReturned = true;
        }
        FEnded.notify_all();
    }

    // Waits for the next call; null once the thread is to end.
    std::shared_ptr<TFetchCall> Next() {
        std::unique_lock lock(FMutex);
        FWakeUp.wait(lock, [this] { return FStopping || !FInbox.empty(); });
        if (FStopping) {
            return nullptr;
        }
        std::shared_ptr<TFetchCall> call = std::move(FInbox.front());
        FInbox.pop_front();
        return call;
    }

    static void Serve(THttpsClient& client, TFetchCall& call) {
        if (call.PrepareOnly) {
            client.SetUpConnection(call.Address);
            return;
        }
        // The token is wiped as soon as the fetch is over, not when the caller lets go of it.
        const std::optional<TSecret> token = std::move(call.BearerToken);
        call.BearerToken.reset();
        try {
            call.Finish({true, client.Get(call.Address, call.Form, token, call.AskedAt), {}});
        } catch (const ERequestTooLarge& error) {
            call.Finish({false, {}, error.Message(), true});
        } catch (const ELoadError& error) {
            call.Finish({false, {}, error.Message()});
        } catch (const std::exception&) {
            client.Drop();
            call.Finish({false, {}, u"the fetch failed"});
        }
    }

    const TFetchTargetFor FTargetFor;
    TStopSignal FStop;
    std::mutex FMutex;
    std::condition_variable FWakeUp;
    std::condition_variable FEnded;
    std::deque<std::shared_ptr<TFetchCall>> FInbox; // guarded by FMutex
    // Written under FMutex. Atomic as well: the stop at exit runs from an exit handler, whose
    // locking ThreadSanitizer does not see.
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FRunReturned{false};
    std::thread FThread;
};

void TNetworkThread::Stop() {
    {
        std::lock_guard lock(FMutex);
        if (FStopping) {
            return;
        }
        FStopping = true;
    }
    FStop.Raise();
    FWakeUp.notify_one();
    std::unique_lock lock(FMutex);
    if (FEnded.wait_for(lock, StopWait, [this] { return FRunReturned.load(); })) {
        lock.unlock();
        FThread.join();
    } else {
        lock.unlock();
        FThread.detach();
    }
}

} // namespace

TFetchService* NetworkThreadService(TFetchTargetFor targetFor) {
    // Never deleted: a thread still inside a system call at the end of the program must not see
    // it go. It is stopped at exit, before the statics of the libraries it runs on.
    static TNetworkThread* const service = new TNetworkThread(targetFor);
    static const struct TStopAtExit {
        ~TStopAtExit() { service->Stop(); }
    } stopAtExit;
    return service;
}
