// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QTcpSocket;

struct TConnectionEndpoint {
    QHostAddress Address;
    quint16 Port = 0;
};

// The order in which a host's addresses are tried: the two families alternate, beginning with
// the family of the first address, each keeping its own order; at most `max` are kept, counted
// after the interleaving so that both families get a turn. An IPv4-mapped IPv6 address travels
// over IPv4 and counts as IPv4.
QList<TConnectionEndpoint> InterleaveFamilies(const QList<TConnectionEndpoint>& endpoints,
                                              qsizetype max);

// TCP connections to the endpoints of one server, tried in their order, each AttemptDelay after
// the one before or at once when that one fails: an address whose packets vanish then costs one
// delay instead of holding the connection until a deadline. The first to connect wins and every
// other attempt is closed. Lives on the thread that creates it, and calls back there, once.
class TConnectionRace : public QObject {
public:
    // Takes the connected socket, which must be deleted later: it may be the sender of the signal
    // being handled.
    using TWon = std::function<void(QTcpSocket* socket)>;
    // Every attempt failed; the reason is the last one's.
    using TFailed = std::function<void(const QString& reason)>;

    static constexpr std::chrono::milliseconds AttemptDelay{250};

    TConnectionRace(QList<TConnectionEndpoint> endpoints, TWon won, TFailed failed);
    ~TConnectionRace() override;

    TConnectionRace(const TConnectionRace&) = delete;
    TConnectionRace& operator=(const TConnectionRace&) = delete;

    // An empty list fails at once.
    void Start();
    // Closes every attempt; no callback comes after it. A race is cancelled and deleted later,
    // as it may be deep in one of its own calls.
    void Cancel();

private:
    void StartNextAttempt();
    void OnConnected(QTcpSocket* socket);
    void OnFailed(QTcpSocket* socket);
    void Close(QTcpSocket* socket);

    QList<TConnectionEndpoint> FEndpoints;
    qsizetype FNextEndpoint = 0;
    QList<QTcpSocket*> FAttempts; // still connecting, owned
    QTcpSocket* FLatest = nullptr;
    TWon FWon;
    TFailed FFailed;
    bool FOver = false;
    QTimer FNextAttemptTimer{this};
};
