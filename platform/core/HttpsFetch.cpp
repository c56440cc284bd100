// SPDX-License-Identifier: MIT

#include "platform/core/HttpsFetch.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FetchTestRoute.h"
#include "platform/core/HttpsClient.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::mutex testRouteMutex;
std::optional<TFetchTestRoute> testRoute;

// The worker waits a little longer than the network thread's own total deadline, which ends
// every fetch first; this only keeps a worker from waiting on a network thread that is gone.
constexpr std::chrono::milliseconds WaitBeyondDeadline{2000};

// The program's one network thread, started on first use, with the one client on it.
class TFetchService {
public:
    static TFetchService& Instance() {
        static TFetchService service;
        return service;
    }

    TFetchService(const TFetchService&) = delete;
    TFetchService& operator=(const TFetchService&) = delete;

    ~TFetchService() { Stop(); }

    TFetchResult Fetch(const QString& address, std::chrono::milliseconds deadline) {
        struct TWait {
            std::mutex Mutex;
            std::condition_variable Done;
            std::optional<TFetchResult> Result;
        };
        const auto wait = std::make_shared<TWait>();
        if (!Post([address, wait](THttpsClient& client) {
                client.Get(address, [wait](const TFetchResult& result) {
                    std::lock_guard lock(wait->Mutex);
                    wait->Result = result;
                    wait->Done.notify_all();
                });
            })) {
            return {false, {}, QStringLiteral("the network thread has stopped")};
        }
        std::unique_lock lock(wait->Mutex);
        if (!wait->Done.wait_for(lock, deadline + WaitBeyondDeadline,
                                 [&] { return wait->Result.has_value(); })) {
            return {false, {}, QStringLiteral("no answer in time")};
        }
        return *wait->Result;
    }

    void Prepare(const QString& address) {
        Post([address](THttpsClient& client) { client.Prepare(address); });
    }

private:
    TFetchService() {
        FWakeUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        FThread = std::make_unique<QThread>();
        FThread->setObjectName(QStringLiteral("Quorbel network"));
        FClient = std::make_unique<THttpsClient>();
        FClient->moveToThread(FThread.get());
        // The notifier is made and destroyed on the network thread, which it wakes.
        QObject::connect(
            FThread.get(), &QThread::started, FThread.get(),
            [this] {
                FWakeUpNotifier = std::make_unique<QSocketNotifier>(FWakeUp, QSocketNotifier::Read);
                QObject::connect(FWakeUpNotifier.get(), &QSocketNotifier::activated,
                                 FWakeUpNotifier.get(), [this] { RunInbox(); });
            },
            Qt::DirectConnection);
        QObject::connect(
            FThread.get(), &QThread::finished, FThread.get(), [this] { FWakeUpNotifier.reset(); },
            Qt::DirectConnection);
        FThread->start();
        // Before Qt's own network globals go, with the application object.
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] { Instance().Stop(); });
        }
    }

    bool Post(std::function<void(THttpsClient&)> call) {
        std::lock_guard lock(FMutex);
        if (!FClient) {
            return false;
        }
        Deliver([client = FClient.get(), call = std::move(call)] { call(*client); });
        return true;
    }

    // Calls reach the network thread through FInbox, under FMutex, and the thread is woken
    // through an event counter: both are seen by the thread checker, which cannot see the
    // locks inside Qt that a posted event would pass through. Called with FMutex held.
    void Deliver(std::function<void()> call) {
        FInbox.push_back(std::move(call));
        const std::uint64_t one = 1;
        (void)!write(FWakeUp, &one, sizeof one);
    }

    // On the network thread.
    void RunInbox() {
        std::uint64_t count = 0;
        (void)!read(FWakeUp, &count, sizeof count);
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(FMutex);
            calls.swap(FInbox);
        }
        for (const std::function<void()>& call : calls) {
            call();
        }
    }

    // Ends the network thread without holding up the end of the program: it never blocks
    // (host lookups run apart), so a short bounded wait is enough.
    void Stop() {
        {
            std::lock_guard lock(FMutex);
            if (!FClient) {
                return;
            }
            // The last call: nothing is accepted after it. The client goes on its own thread,
            // which then ends.
            Deliver([client = FClient.release()] {
                delete client;
                QThread::currentThread()->quit();
            });
        }
        if (FThread->wait(QDeadlineTimer(2000))) {
            close(FWakeUp);
        } else {
            // The process is ending; a running QThread, and what it uses, may not be destroyed.
            (void)FThread.release();
            (void)FWakeUpNotifier.release();
        }
    }

    std::mutex FMutex;
    std::deque<std::function<void()>> FInbox;         // guarded by FMutex
    std::unique_ptr<THttpsClient> FClient;            // lives on FThread; null once stopping
    int FWakeUp = -1;                                 // an eventfd: readable while FInbox has calls
    std::unique_ptr<QSocketNotifier> FWakeUpNotifier; // on FThread, from its start to its end
    std::unique_ptr<QThread> FThread;
};

} // namespace

void SetFetchTestRoute(std::optional<TFetchTestRoute> route) {
    std::lock_guard lock(testRouteMutex);
    testRoute = std::move(route);
}

TFetchTarget FetchTargetFor(const QUrl& url) {
    TFetchTarget target;
    target.Host = url.host(QUrl::FullyEncoded);
    target.Port = static_cast<quint16>(url.port(443));
    target.ConnectHost = target.Host;
    target.ConnectPort = target.Port;
    std::lock_guard lock(testRouteMutex);
    if (testRoute && url.host() == testRoute->Host) {
        target.ConnectHost = QStringLiteral("127.0.0.1");
        target.ConnectPort = testRoute->Port;
        target.ExtraCaCertificates = testRoute->CaCertificates;
        target.ExtraCaPem = testRoute->CaCertificatesPem;
        target.Limits = testRoute->Limits;
    }
    return target;
}

QByteArray FetchHttps(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
        throw EXmlLoadError(QStringLiteral("not an https address"));
    }
    TFetchResult result =
        TFetchService::Instance().Fetch(address, FetchTargetFor(url).Limits.TotalTimeout);
    if (!result.Ok) {
        throw EXmlLoadError(result.Error);
    }
    return std::move(result.Body);
}

void PrepareFetch(const QString& address) {
    TFetchService::Instance().Prepare(address);
}
