// SPDX-License-Identifier: MIT

#include "platform/fetch/qt/ConnectionRace.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

// Orders a host's addresses and races TCP connections to them. Start opens the first attempt, and
// each attempt arms a single-shot timer for the next while endpoints remain, so several sockets
// can be connecting at once. OnConnected hands the winning socket over and closes the rest, while
// OnFailed moves on or reports the failure. FOver marks the end and keeps a late timer call from
// opening another attempt.
bool IsIPv4(const QHostAddress& address) {
    bool mapped = false;
    address.toIPv4Address(&mapped);
    return mapped;
}

} // namespace

QList<TConnectionEndpoint> InterleaveFamilies(const QList<TConnectionEndpoint>& endpoints,
                                              qsizetype max) {
    if (endpoints.isEmpty()) {
        return {};
    }
    const bool firstIsIPv4 = IsIPv4(endpoints.front().Address);
    QList<TConnectionEndpoint> first;
    QList<TConnectionEndpoint> second;
    for (const TConnectionEndpoint& endpoint : endpoints) {
        (IsIPv4(endpoint.Address) == firstIsIPv4 ? first : second).append(endpoint);
    }
    QList<TConnectionEndpoint> order;
    // With A6, B6, C6, D4 and a max of 2, the loop builds A6, D4, B6, C6 and the cut below leaves
    // A6, D4; cutting first would have lost D4.
    for (qsizetype index = 0; index < std::max(first.size(), second.size()); ++index) {
        if (index < first.size()) {
            order.append(first[index]);
        }
        if (index < second.size()) {
            order.append(second[index]);
        }
    }
    return order.mid(0, max);
}

TConnectionRace::TConnectionRace(QList<TConnectionEndpoint> endpoints, TWon won, TFailed failed)
    : FEndpoints(std::move(endpoints)), FWon(std::move(won)), FFailed(std::move(failed)) {
    FNextAttemptTimer.setSingleShot(true);
    FNextAttemptTimer.setTimerType(Qt::PreciseTimer);
    connect(&FNextAttemptTimer, &QTimer::timeout, this, &TConnectionRace::StartNextAttempt);
}

TConnectionRace::~TConnectionRace() {
    Cancel();
}

void TConnectionRace::Start() {
    if (FEndpoints.isEmpty()) {
        FOver = true;
        const TFailed failed = std::move(FFailed);
        failed(QStringLiteral("host not found"));
        return;
    }
    StartNextAttempt();
}

void TConnectionRace::Cancel() {
    FOver = true;
    FNextAttemptTimer.stop();
    // The list is emptied before the sockets are closed, so a second Cancel, such as the
    // destructor's, finds nothing to close again.
    for (QTcpSocket* socket : std::exchange(FAttempts, {})) {
        Close(socket);
    }
}

void TConnectionRace::StartNextAttempt() {
    if (FOver || FNextEndpoint >= FEndpoints.size()) {
        return;
    }
    const TConnectionEndpoint endpoint = FEndpoints[FNextEndpoint++];
    auto* socket = new QTcpSocket;
    FAttempts.append(socket);
    FLatest = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] { OnConnected(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { OnFailed(socket); });
    if (FNextEndpoint < FEndpoints.size()) {
        FNextAttemptTimer.start(AttemptDelay);
    }
    // May fail at once (no route, say) and so start the next attempt, or end the race, before it
    // returns: nothing here may follow it.
    socket->connectToHost(endpoint.Address, endpoint.Port);
}

// The winner leaves FAttempts before Cancel, which would otherwise close it, and its signals no
// longer reach the race. The callback is moved to a local because it may dispose of the race while
// it runs.
void TConnectionRace::OnConnected(QTcpSocket* socket) {
    FAttempts.removeOne(socket);
    socket->disconnect(this);
    Cancel();
    const TWon won = std::move(FWon);
    won(socket);
}

void TConnectionRace::OnFailed(QTcpSocket* socket) {
    const QString reason = socket->errorString();
    FAttempts.removeOne(socket);
    Close(socket);
    if (FNextEndpoint < FEndpoints.size()) {
        // When an older attempt fails, the timer armed by the latest one is still running and will
        // start the next endpoint.
        if (socket == FLatest) {
            FNextAttemptTimer.stop();
            StartNextAttempt();
        }
        return;
    }
    // With no endpoints left, attempts still connecting can win, so failure is reported when the
    // last of them has gone.
    if (FAttempts.isEmpty()) {
        FOver = true;
        const TFailed failed = std::move(FFailed);
        failed(reason);
    }
}

void TConnectionRace::Close(QTcpSocket* socket) {
    // Disconnecting first keeps signals raised by abort from re-entering OnFailed.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater(); // it may be the sender of the signal being handled
}
