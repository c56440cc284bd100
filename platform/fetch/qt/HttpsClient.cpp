// SPDX-License-Identifier: MIT

#include "platform/fetch/qt/HttpsClient.h"

#include "platform/core/HttpsFetch.h"
#include "platform/fetch/qt/HostLookup.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <chrono>
#include <unistd.h>

namespace {

// Servers close idle connections after about 75 s; one older than this may also have been
// dropped silently on the way, which would hold a request until the idle limit.
constexpr std::chrono::milliseconds MaxIdleReuse{60000};

// A name found by the lookup may have several addresses; each gets its turn within the limits.
constexpr qsizetype MaxAddressesTried = 4;

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 204 and 205 carry no document, and a 206 answers a range that was never asked for.
bool IsSuccessWithBody(int status) {
    return status >= 200 && status <= 299 && status != 204 && status != 205 && status != 206;
}

// Both are https already; QUrl holds the host lower-cased.
bool SameOrigin(const QUrl& one, const QUrl& other) {
    return one.host(QUrl::FullyEncoded) == other.host(QUrl::FullyEncoded) &&
           one.port(443) == other.port(443);
}

} // namespace

void THttpsClient::TSocketDeleter::operator()(QAbstractSocket* socket) const {
    socket->disconnect();
    socket->abort();
    socket->deleteLater(); // it may be the sender of the signal being handled
}

void THttpsClient::TRaceDeleter::operator()(TConnectionRace* race) const {
    race->Cancel();
    race->deleteLater(); // it may be in the middle of the call that ends it
}

THttpsClient::THttpsClient(TFetchTargetFor targetFor, QObject* parent)
    : QObject(parent), FTargetFor(targetFor) {
    FTotalTimer.setSingleShot(true);
    FTotalTimer.setTimerType(Qt::PreciseTimer);
    FIdleTimer.setSingleShot(true);
    connect(&FTotalTimer, &QTimer::timeout, this,
            [this] { Fail(QStringLiteral("no answer in time")); });
    connect(&FIdleTimer, &QTimer::timeout, this, &THttpsClient::OnIdleTimeout);
}

THttpsClient::~THttpsClient() {
    DropConnection();
}

void THttpsClient::Get(const QString& address, TDone done, std::optional<std::string> bearerToken) {
    FQueue.push_back({address, std::move(done), std::move(bearerToken)});
    if (!FRequest) {
        StartNext();
    }
}

void THttpsClient::Prepare(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (FRequest || !url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
        return;
    }
    const TFetchTarget target = FetchTargetOf(FTargetFor, url);
    if (FSocketTarget && FSocketTarget->SameServer(target) &&
        (!FSocketReady || KeptConnectionUsable(target))) {
        return;
    }
    Open(target);
    FIdleTimer.start(target.Limits.IdleTimeout);
}

void THttpsClient::StartNext() {
    while (!FRequest && !FQueue.empty()) {
        TQueued next = std::move(FQueue.front());
        FQueue.pop_front();
        const QUrl url(next.Address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
            next.Done({false, {}, u"not an https address"});
            continue;
        }
        if (next.BearerToken && !IsSendableBearerToken(*next.BearerToken)) {
            next.Done({false, {}, u"the access key cannot go into a request"});
            continue;
        }
        FRequest = TRequest{};
        FRequest->Done = std::move(next.Done);
        FRequest->BearerToken = std::move(next.BearerToken);
        FTotalTimer.start(FetchTargetOf(FTargetFor, url).Limits.TotalTimeout);
        Begin(url);
    }
}

bool THttpsClient::KeptConnectionUsable(const TFetchTarget& target) const {
    return FSocket && FSocketReady && FSocketTarget->SameServer(target) &&
           FSocket->state() == QAbstractSocket::ConnectedState && FSocket->bytesAvailable() == 0 &&
           !FSocketIdle.hasExpired(MaxIdleReuse.count());
}

void THttpsClient::Begin(const QUrl& url) {
    TRequest& request = *FRequest;
    request.Url = url;
    request.Target = FetchTargetOf(FTargetFor, url);
    request.Sent = false;
    request.Retried = false;
    request.Parser.emplace(request.Target.Limits.Response);
    FIdleTimer.start(request.Target.Limits.IdleTimeout);

    if (KeptConnectionUsable(request.Target)) {
        request.OnKeptConnection = true;
        Send();
        return;
    }
    // One that a warm-up is still setting up is as fresh as a new one.
    request.OnKeptConnection = false;
    if (!(FSocketTarget && !FSocketReady && FSocketTarget->SameServer(request.Target))) {
        Open(request.Target);
    }
}

void THttpsClient::Open(const TFetchTarget& target) {
    DropConnection();
    FSocketTarget = target;
    if (!target.ConnectEndpoints.empty()) {
        QList<TConnectionEndpoint> endpoints;
        for (const TFetchEndpoint& endpoint : target.ConnectEndpoints) {
            endpoints.append({QHostAddress(ToQString(endpoint.Address)), endpoint.Port});
        }
        Race(endpoints);
        return;
    }
    if (const QHostAddress literal(ToQString(target.ConnectHost)); !literal.isNull()) {
        Race({{literal, target.ConnectPort}});
        return;
    }
    const quint64 lookup = ++FLookupGeneration;
    FLookup = THostLookup::Start(
        ToQString(target.ConnectHost), [this, lookup](const QList<QHostAddress>& found) {
            // Runs on the lookup's thread while this object lives (dropping the connection abandons
            // the lookup first); a queued call to an object that is gone by then is discarded.
            QMetaObject::invokeMethod(
                this,
                [this, lookup, found] {
                    if (FLookup && FLookupGeneration == lookup) {
                        FLookup.reset();
                        QList<TConnectionEndpoint> endpoints;
                        for (const QHostAddress& address : found) {
                            endpoints.append({address, FSocketTarget->ConnectPort});
                        }
                        Race(endpoints);
                    }
                },
                Qt::QueuedConnection);
        });
}

// TCP first, TLS on the connected descriptor: the TLS backend, loaded with the first TLS socket
// (about 10 ms), then loads while the TCP handshakes are on their way instead of before them.
void THttpsClient::Race(const QList<TConnectionEndpoint>& endpoints) {
    FRace.reset(new TConnectionRace(
        InterleaveFamilies(endpoints, MaxAddressesTried),
        [this](QTcpSocket* tcp) { OnTcpConnected(tcp); },
        [this](const QString& reason) { OnRaceFailed(reason); }));
    FRace->Start();
    if (FRace && !FSocket) { // unless it failed at once
        CreateTlsSocket();
    }
}

void THttpsClient::CreateTlsSocket() {
    FSocket.reset(new QSslSocket);
    QSslSocket* socket = FSocket.get();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::SecureProtocols);
    tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
    if (!FSocketTarget->ExtraCaPem.empty()) {
        tls.addCaCertificates(QSslCertificate::fromData(ToQByteArray(FSocketTarget->ExtraCaPem)));
    }
    socket->setSslConfiguration(tls);
    socket->setPeerVerifyName(ToQString(FSocketTarget->Host));
    connect(socket, &QSslSocket::encrypted, this, &THttpsClient::OnEncrypted);
    connect(socket, &QSslSocket::readyRead, this, &THttpsClient::OnReadyRead);
    connect(socket, &QSslSocket::disconnected, this, &THttpsClient::OnConnectionLost);
    connect(socket, &QSslSocket::errorOccurred, this, &THttpsClient::OnConnectionLost);
}

void THttpsClient::OnTcpConnected(QTcpSocket* tcp) {
    std::unique_ptr<QTcpSocket, TSocketDeleter> connected(tcp);
    FRace.reset();
    if (!FSocket) { // connected within the race's start, before Race made it
        CreateTlsSocket();
    }
    // Without it the request waits behind the TLS Finished message for one more round trip.
    connected->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The TLS socket takes a copy of the descriptor; closing the plain socket's own copy then
    // leaves the connection open.
    const int descriptor = ::dup(static_cast<int>(connected->socketDescriptor()));
    connected.reset();
    if (descriptor < 0 || !FSocket->setSocketDescriptor(descriptor)) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        DropConnection();
        if (FRequest) {
            Fail(QStringLiteral("could not set up TLS"));
        }
        return;
    }
    FSocket->startClientEncryption();
}

void THttpsClient::OnRaceFailed(const QString& reason) {
    DropConnection();
    if (FRequest) {
        Fail(reason);
    }
}

void THttpsClient::DropConnection() {
    if (FLookup) {
        FLookup->Abandon();
        FLookup.reset();
    }
    FRace.reset();
    FSocket.reset();
    FSocketTarget.reset();
    FSocketReady = false;
}

void THttpsClient::Send() {
    TRequest& request = *FRequest;
    const QUrl& url = request.Url;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port(443) != 443) {
        host += ':' + QByteArray::number(url.port());
    }
    const QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    QByteArray message =
        "GET " + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: " + host +
        "\r\nUser-Agent: Quorbel/" QUORBEL_VERSION "\r\nAccept-Encoding: identity\r\n";
    if (request.BearerToken) {
        message += "Authorization: Bearer " + ToQByteArray(*request.BearerToken) + "\r\n";
    }
    message += "\r\n";
    request.Sent = true;
    FSocket->write(message);
    FIdleTimer.start(request.Target.Limits.IdleTimeout);
}

void THttpsClient::OnEncrypted() {
    FSocketReady = true;
    FSocketIdle.start();
    if (FRequest && !FRequest->Sent) {
        Send();
    } else if (!FRequest) {
        FIdleTimer.stop(); // a warm-up done: the connection waits, waking nobody
    }
}

void THttpsClient::OnReadyRead() {
    if (!FSocket) {
        return;
    }
    if (!FRequest || !FRequest->Sent) {
        if (FSocket->bytesAvailable() > 0) {
            DropConnection(); // an idle connection that talks is not one to send a request on
        }
        return;
    }
    const QByteArray bytes = FSocket->readAll();
    if (bytes.isEmpty()) {
        return;
    }
    FIdleTimer.start(FRequest->Target.Limits.IdleTimeout);
    if (FRequest->Parser->Feed(ViewOf(bytes)) != THttpResponseParser::TState::NeedMore) {
        HandleAnswer();
    }
}

void THttpsClient::OnConnectionLost() {
    if (!FSocket) {
        return;
    }
    if (!FRequest) {
        DropConnection();
        return;
    }
    TRequest& request = *FRequest;
    if (!request.Sent) {
        const QString reason = FSocket->errorString();
        DropConnection();
        Fail(reason);
        return;
    }
    // Whatever is still buffered belongs to the answer.
    if (const QByteArray rest = FSocket->readAll(); !rest.isEmpty()) {
        request.Parser->Feed(ViewOf(rest));
    }
    const QString reason = FSocket->errorString();
    if (request.Parser->FinishOnClose() == THttpResponseParser::TState::Complete) {
        HandleAnswer();
        return;
    }
    const bool closedUnused = request.OnKeptConnection && !request.Parser->AnyByteReceived();
    DropConnection();
    if (closedUnused && !request.Retried) {
        // The server closed the kept connection before it read the request: a GET is safe to
        // send once more.
        request.Retried = true;
        request.OnKeptConnection = false;
        request.Sent = false;
        request.Parser.emplace(request.Target.Limits.Response);
        Open(request.Target);
        return;
    }
    Fail(request.Parser->CurrentState() == THttpResponseParser::TState::Failed
             ? QString::fromLatin1(request.Parser->Error())
             : reason);
}

void THttpsClient::OnIdleTimeout() {
    if (FRequest) {
        Fail(QStringLiteral("no answer in time"));
    } else {
        DropConnection(); // a warm-up that did not get through
    }
}

void THttpsClient::HandleAnswer() {
    TRequest& request = *FRequest;
    THttpResponseParser& parser = *request.Parser;
    if (parser.CurrentState() == THttpResponseParser::TState::Failed) {
        DropConnection();
        Fail(QString::fromLatin1(parser.Error()));
        return;
    }
    request.Sent = false; // the answer is over: the connection, if kept, is idle again
    if (parser.Reusable()) {
        FSocketIdle.start();
    } else {
        DropConnection();
    }
    const int status = parser.Status();
    if (IsRedirect(status)) {
        const std::string target = parser.Header("location");
        const QUrl location(QString::fromLatin1(target), QUrl::StrictMode);
        const QUrl next = request.Url.resolved(location);
        if (target.empty() || !location.isValid()) {
            Fail(QStringLiteral("redirect without a target"));
        } else if (next.scheme() != u"https" || next.host().isEmpty()) {
            Fail(QStringLiteral("redirect away from https"));
        } else if (++request.Redirects > request.Target.Limits.MaxRedirects) {
            Fail(QStringLiteral("too many redirects"));
        } else {
            if (!SameOrigin(next, request.Url)) {
                request.BearerToken.reset();
            }
            Begin(next);
        }
        return;
    }
    if (!IsSuccessWithBody(status)) {
        Fail(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    Finish({true, parser.Body(), {}});
}

void THttpsClient::Fail(const QString& reason) {
    if (!FRequest) {
        return;
    }
    // A connection left in the middle of an answer cannot carry another request.
    if (FRequest->Sent || !FSocketReady) {
        DropConnection();
    }
    Finish({false, {}, TextOf(reason)});
}

void THttpsClient::Finish(TFetchResult result) {
    FTotalTimer.stop();
    FIdleTimer.stop();
    TDone done = std::move(FRequest->Done);
    FRequest.reset();
    done(result);
    StartNext();
}
