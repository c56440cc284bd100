#include "platform/core/HttpsFetch.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FetchTestRoute.h"
#include "platform/core/Thread.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <mutex>

namespace {

std::mutex testRouteMutex;
std::optional<TFetchTestRoute> testRoute;

std::optional<TFetchTestRoute> CurrentTestRoute() {
    std::lock_guard lock(testRouteMutex);
    return testRoute;
}

[[noreturn]] void Fail(const QString& reason) {
    throw EXmlLoadError(reason);
}

struct TPreparedRequest {
    QNetworkRequest Request;
    TFetchLimits Limits;
};

TPreparedRequest PrepareRequest(const QString& address) {
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
        Fail(QStringLiteral("not an https address"));
    }

    TFetchLimits limits;
    QString verifyName;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const auto route = CurrentTestRoute(); route && url.host() == route->Host) {
        verifyName = url.host();
        tls.addCaCertificates(route->CaCertificates);
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(route->Port);
        limits = route->Limits;
    }

    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    if (!verifyName.isEmpty()) {
        request.setPeerVerifyName(verifyName);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.MaxRedirects);
    request.setTransferTimeout(static_cast<int>(limits.IdleTimeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quorbel/" QUORBEL_VERSION));
    return {std::move(request), limits};
}

} // namespace

void SetFetchTestRoute(std::optional<TFetchTestRoute> route) {
    std::lock_guard lock(testRouteMutex);
    testRoute = std::move(route);
}

QByteArray FetchHttps(const QString& address) {
    const TPreparedRequest prepared = PrepareRequest(address);
    const TFetchLimits& limits = prepared.Limits;

    // Destroying a manager waits for its network thread to stop: on a worker that happens
    // after the done signal.
    const auto manager = std::make_shared<QNetworkAccessManager>();
    KeepUntilThreadEnd(manager);
    QEventLoop loop;
    std::unique_ptr<QNetworkReply> reply(manager->get(prepared.Request));

    QByteArray body;
    QString failure;
    auto abortWith = [&](const QString& reason) {
        if (failure.isEmpty()) {
            failure = reason;
        }
        reply->abort();
    };

    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        // The redirect policy already refuses a step down from https; this keeps the rule in
        // one place for anyone who changes that policy.
        if (target.scheme() != u"https") {
            abortWith(QStringLiteral("redirect away from https"));
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.MaxBodyBytes) {
            abortWith(QStringLiteral("answer too large"));
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->read(limits.MaxBodyBytes + 1 - body.size());
        if (body.size() > limits.MaxBodyBytes) {
            abortWith(QStringLiteral("answer too large"));
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop,
                     [&] { abortWith(QStringLiteral("no answer in time")); });
    deadline.start(limits.TotalTimeout);

    if (!reply->isFinished()) {
        loop.exec();
    }
    deadline.stop();

    if (!failure.isEmpty()) {
        Fail(failure);
    }
    if (reply->error() != QNetworkReply::NoError) {
        Fail(reply->errorString());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        Fail(QStringLiteral("HTTP status %1").arg(status));
    }
    body += reply->read(limits.MaxBodyBytes + 1 - body.size());
    if (body.size() > limits.MaxBodyBytes) {
        Fail(QStringLiteral("answer too large"));
    }
    return body;
}
