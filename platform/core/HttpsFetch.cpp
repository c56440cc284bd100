#include "platform/core/HttpsFetch.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FetchTestRoute.h"
#include "platform/core/HttpsClient.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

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
        FThread = std::make_unique<QThread>();
        FThread->setObjectName(QStringLiteral("Quorbel network"));
        FClient = std::make_unique<THttpsClient>();
        FClient->moveToThread(FThread.get());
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
        THttpsClient* client = FClient.get();
        QMetaObject::invokeMethod(
            client, [client, call = std::move(call)] { call(*client); }, Qt::QueuedConnection);
        return true;
    }

    // Ends the network thread without holding up the end of the program: it never blocks
    // (host lookups run apart), so a short bounded wait is enough.
    void Stop() {
        std::unique_ptr<THttpsClient> client;
        {
            std::lock_guard lock(FMutex);
            client = std::move(FClient);
        }
        if (!client || !FThread) {
            return;
        }
        // Deleted on its own thread, which then ends; quit from here could drop the deletion.
        THttpsClient* raw = client.release();
        QMetaObject::invokeMethod(
            raw,
            [raw] {
                delete raw;
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        if (!FThread->wait(QDeadlineTimer(2000))) {
            (void)
                FThread.release(); // the process is ending; a running QThread may not be destroyed
        }
    }

    std::mutex FMutex;
    std::unique_ptr<QThread> FThread;
    std::unique_ptr<THttpsClient> FClient; // lives on FThread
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
