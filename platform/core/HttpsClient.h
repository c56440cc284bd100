// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/ConnectionRace.h"
#include "platform/core/FetchTestRoute.h"
#include "platform/core/HttpResponseParser.h"
#include "platform/core/HttpsFetch.h"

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

// Where the requests for one https origin go, and how its server is checked.
struct TFetchTarget {
    QString Host; // as in the address: the Host header and the name the certificate must hold
    quint16 Port = 443;
    QString ConnectHost; // a literal address, or a name still to resolve
    quint16 ConnectPort = 443;
    QList<TFetchEndpoint> ConnectEndpoints; // when set, raced in this order instead
    QByteArray ExtraCaPem;                  // CA certificates trusted beside the system's
    TFetchLimits Limits;

    bool SameServer(const TFetchTarget& other) const {
        return Host == other.Host && Port == other.Port && ConnectHost == other.ConnectHost &&
               ConnectPort == other.ConnectPort && ConnectEndpoints == other.ConnectEndpoints &&
               ExtraCaPem == other.ExtraCaPem;
    }
};

// The target of an https address, after the test redirection if one is set.
TFetchTarget FetchTargetFor(const QUrl& url);

struct TFetchResult {
    bool Ok = false;
    QByteArray Body;
    QString Error;
};

// A small strict HTTP/1.1 client over one kept-alive TLS connection: GET only, identity
// encoding only, one request at a time (later ones wait their turn). Lives on one thread with
// an event loop and calls back there. A GET goes out once more, on a new connection, only when
// a kept connection turns out closed before any byte of its answer came; nothing else is retried.
class THttpsClient : public QObject {
public:
    using TDone = std::function<void(const TFetchResult&)>;

    explicit THttpsClient(QObject* parent = nullptr);
    ~THttpsClient() override;

    void Get(const QString& address, TDone done);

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
    struct TRequest {
        QUrl Url;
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

    std::deque<std::pair<QString, TDone>> FQueue;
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
