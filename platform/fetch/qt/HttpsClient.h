// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchModule.h"
#include "platform/core/HttpResponseParser.h"
#include "platform/core/qt/QtText.h"
#include "platform/fetch/qt/ConnectionRace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QAbstractSocket;
class QSslSocket;
class QTcpSocket;
class THostLookup;

// Where the requests for an https URL go, as targetFor has it for the URL's host and port.
inline TFetchTarget FetchTargetOf(TFetchTargetFor targetFor, const QUrl& url) {
    return targetFor(TextOf(url.host(QUrl::FullyEncoded)),
                     static_cast<std::uint16_t>(url.port(443)));
}

// A small strict HTTP/1.1 client over one kept-alive TLS connection: GET only, identity
// encoding only, one request at a time (later ones wait their turn). Lives on one thread with
// an event loop and calls back there. A GET goes out once more, on a new connection, only when
// a kept connection turns out closed before any byte of its answer came; nothing else is retried.
// Where each address goes, and how its server is checked, comes from `targetFor`.
class THttpsClient : public QObject {
public:
    using TDone = std::function<void(const TFetchResult&)>;

    explicit THttpsClient(TFetchTargetFor targetFor, QObject* parent = nullptr);
    ~THttpsClient() override;

    // The bearer token goes only to the address's own origin: FetchHttps in
    // platform/core/HttpsFetch.h says how.
    void Get(const QString& address, TDone done,
             std::optional<std::string> bearerToken = std::nullopt);

    // Opens a connection to the address's server without sending anything, unless a fresh one
    // is open or opening, or a request is under way.
    void Prepare(const QString& address);

private:
    struct TSocketDeleter {
        void operator()(QAbstractSocket* socket) const;
    };
    struct TRaceDeleter {
        void operator()(TConnectionRace* race) const;
    };
    struct TQueued {
        QString Address;
        TDone Done;
        std::optional<std::string> BearerToken;
    };
    struct TRequest {
        QUrl Url;
        std::optional<std::string> BearerToken; // dropped for good on leaving the origin
        TFetchTarget Target;
        TDone Done;
        int Redirects = 0;
        bool OnKeptConnection = false; // opened before this request: may have closed meanwhile
        bool Retried = false;
        bool Sent = false;
        std::optional<THttpResponseParser> Parser;
    };

    void StartNext();
    void Begin(const QUrl& url);
    void Open(const TFetchTarget& target);
    void Race(const QList<TConnectionEndpoint>& endpoints);
    void CreateTlsSocket();
    void OnTcpConnected(QTcpSocket* tcp);
    void OnRaceFailed(const QString& reason);
    void DropConnection();
    bool KeptConnectionUsable(const TFetchTarget& target) const;
    void Send();

    void OnEncrypted();
    void OnReadyRead();
    void OnConnectionLost();
    void OnIdleTimeout();
    void HandleAnswer();
    void Finish(TFetchResult result);
    void Fail(const QString& reason);

    const TFetchTargetFor FTargetFor;
    std::deque<TQueued> FQueue;
    std::optional<TRequest> FRequest;

    std::unique_ptr<TConnectionRace, TRaceDeleter> FRace; // while the TCP handshakes run
    std::unique_ptr<QSslSocket, TSocketDeleter> FSocket;
    std::optional<TFetchTarget> FSocketTarget;
    bool FSocketReady = false; // TLS established
    QElapsedTimer FSocketIdle; // since the last answer ended on it, or since it was set up
    std::shared_ptr<THostLookup> FLookup;
    quint64 FLookupGeneration = 0;

    // Children, so that they move to the client's thread with it.
    QTimer FTotalTimer{this};
    QTimer FIdleTimer{this};
};
