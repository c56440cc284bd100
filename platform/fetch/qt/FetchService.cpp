// SPDX-License-Identifier: MIT

// The network module: the program's one network thread, started when the program loads the
// module, with the one client on it.

#include "platform/core/FetchModule.h"
#include "platform/fetch/qt/HttpsClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// The worker waits a little longer than the network thread's own total deadline, which ends
// every fetch first; this only keeps a worker from waiting on a network thread that is gone.
constexpr std::chrono::milliseconds WaitBeyondDeadline{2000};

class TNetworkThread;
TNetworkThread* theNetworkThread = nullptr; // the one there is, once it is made

class TNetworkThread final : public TFetchService {
public:
    explicit TNetworkThread(TFetchTargetFor targetFor)
        : FTargetFor(targetFor), FWakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // A joinable thread: at the end of the program the join also waits for the thread's
        // own teardown (Qt's and the TLS library's per-thread state), which would otherwise race
        // with the process's exit.
        FThread = std::thread([this] { Run(); });
        // Before Qt's own network globals go, with the application object.
        theNetworkThread = this;
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] { theNetworkThread->Stop(); });
        }
    }

    TNetworkThread(const TNetworkThread&) = delete;
    TNetworkThread& operator=(const TNetworkThread&) = delete;

    ~TNetworkThread() { Stop(); }

    TFetchResult Fetch(const TString& text,
                       const std::optional<std::string>& bearerToken) override {
        const QString address = ToQString(text);
        const std::chrono::milliseconds deadline =
            FetchTargetOf(FTargetFor, QUrl(address, QUrl::StrictMode)).Limits.TotalTimeout;
        struct TWait {
            std::mutex Mutex;
            std::condition_variable Done;
            std::optional<TFetchResult> Result;
        };
        const auto wait = std::make_shared<TWait>();
        if (!Post([address, wait, bearerToken](THttpsClient& client) {
                client.Get(
                    address,
                    [wait](const TFetchResult& result) {
                        std::lock_guard lock(wait->Mutex);
                        wait->Result = result;
                        wait->Done.notify_all();
                    },
                    bearerToken);
            })) {
            return {false, {}, u"the network thread has stopped"};
        }
        std::unique_lock lock(wait->Mutex);
        if (!wait->Done.wait_for(lock, deadline + WaitBeyondDeadline,
                                 [&] { return wait->Result.has_value(); })) {
            return {false, {}, u"no answer in time"};
        }
        return *wait->Result;
    }

    void Prepare(const TString& text) override {
        Post([address = ToQString(text)](THttpsClient& client) { client.Prepare(address); });
    }

    // Ends the network thread without holding up the end of the program: it never blocks
    // (host lookups run apart), so a short bounded wait is enough.
    void Stop();

private:
    // The network thread: its event loop, the client and the wake-up all live and die here.
    void Run() {
        QThread::currentThread()->setObjectName(QStringLiteral("Quorbel network"));
        QEventLoop loop;
        {
            THttpsClient client(FTargetFor);
            QSocketNotifier wakeUp(FWakeUp, QSocketNotifier::Read);
            QObject::connect(&wakeUp, &QSocketNotifier::activated, &loop, [&] {
                if (!RunInbox(client)) {
                    loop.quit();
                }
            });
            loop.exec();
        }
        FRunReturned.store(true, std::memory_order_release);
    }

    bool Post(std::function<void(THttpsClient&)> call) {
        std::lock_guard lock(FMutex);
        if (FStopping) {
            return false;
        }
        FInbox.push_back(std::move(call));
        WakeUp();
        return true;
    }

    // Calls reach the network thread through FInbox, under FMutex, and the thread is woken
    // through an event counter: both are seen by the thread checker, which cannot see the
    // locks inside Qt that a posted event would pass through.
    void WakeUp() {
        const std::uint64_t one = 1;
        (void)!write(FWakeUp, &one, sizeof one);
    }

    // On the network thread; false once the thread is to end.
    bool RunInbox(THttpsClient& client) {
        std::uint64_t count = 0;
        (void)!read(FWakeUp, &count, sizeof count);
        std::deque<std::function<void(THttpsClient&)>> calls;
        bool stopping = false;
        {
            std::lock_guard lock(FMutex);
            calls.swap(FInbox);
            stopping = FStopping.load(std::memory_order_acquire);
        }
        for (const auto& call : calls) {
            call(client);
        }
        return !stopping;
    }

    const TFetchTargetFor FTargetFor;
    std::mutex FMutex;
    std::deque<std::function<void(THttpsClient&)>> FInbox; // guarded by FMutex
    std::atomic<bool> FStopping{false};                    // written under FMutex
    std::atomic<bool> FRunReturned{false};
    const int FWakeUp; // an eventfd: readable while FInbox has calls or the thread is to end
    std::thread FThread;
};

void TNetworkThread::Stop() {
    {
        std::lock_guard lock(FMutex);
        if (FStopping) {
            return;
        }
        FStopping.store(true, std::memory_order_release);
        WakeUp();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!FRunReturned.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The process is ending; a thread still running may not be joined nor destroyed.
            FThread.detach();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FThread.join();
    close(FWakeUp);
}

} // namespace

extern "C" __attribute__((visibility("default"))) TFetchService*
QuorbelFetchService(int interface, TFetchTargetFor targetFor) {
    if (interface != FetchModuleInterface || targetFor == nullptr) {
        return nullptr;
    }
    static TNetworkThread service(targetFor);
    return &service;
}
