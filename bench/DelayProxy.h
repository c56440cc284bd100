// SPDX-License-Identifier: MIT
#pragma once

// A TCP proxy on loopback that gives every connection a chosen round trip: each byte is held for
// half of it in each direction, and the first bytes of a connection wait one round trip more, as
// the TCP handshake that loopback makes instant would cost.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>

// Carries bytes between an accepted client socket and a loopback upstream, late by a chosen time.
// TDelayProxy listens on its own thread and makes a TDelayLink per connection; a link has two
// directions, each with a queue of time-stamped pieces and a timer for the front one. Arriving
// data passes through Enqueue, Arm and Deliver, which writes it to the other socket. A close
// travels through the same queue, and the link deletes itself once both sockets are down.
class TDelayLink : public QObject {
public:
    // Deliver sleeps only for waits shorter than this, since the sleep holds up the thread the
    // links share.
    static constexpr std::chrono::milliseconds Tolerance{2};
    using Clock = std::chrono::steady_clock;

    TDelayLink(QTcpSocket* client, quint16 upstreamPort, std::chrono::microseconds roundTrip,
               QObject* parent)
        : QObject(parent), FClient(client), FOneWay(roundTrip / 2),
          FClientToUpstream{FClient, &FUpstream, {}, nullptr, Clock::now() + roundTrip},
          FUpstreamToClient{&FUpstream, FClient, {}, nullptr, Clock::now()} {
        // The server owned the accepted socket until now; as a child it is deleted with the link.
        FClient->setParent(this);
        FClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        FUpstream.setParent(this);
        FUpstream.connectToHost(QHostAddress::LocalHost, upstreamPort);
        connect(&FUpstream, &QTcpSocket::connected, this,
                [this] { FUpstream.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        Wire(FClientToUpstream);
        Wire(FUpstreamToClient);
    }

private:
    struct TPiece {
        Clock::time_point At;
        QByteArray Bytes;
        bool Close = false;
    };
    struct TDirection {
        QTcpSocket* From;
        QTcpSocket* To;
        std::deque<TPiece> Queue;
        QTimer* Timer;
        Clock::time_point NotBefore;
    };

    void Wire(TDirection& direction) {
        direction.Timer = new QTimer(this);
        direction.Timer->setSingleShot(true);
        direction.Timer->setTimerType(Qt::PreciseTimer);
        connect(direction.Timer, &QTimer::timeout, this,
                [this, &direction] { Deliver(direction); });
        connect(direction.From, &QTcpSocket::readyRead, this, [this, &direction] {
            Enqueue(direction, {Later(direction), direction.From->readAll()});
        });
        // The close queues behind bytes already read, so the far side gets those first.
        const auto closed = [this, &direction] {
            Enqueue(direction, {Later(direction), {}, true});
        };
        connect(direction.From, &QTcpSocket::disconnected, this, closed);
    }

    // With a 40 ms round trip, client bytes read 1 ms after the link is made are due at 40 + 20 =
    // 60 ms; an immediate reply is due 20 ms later, at 80 ms.
    Clock::time_point Later(const TDirection& direction) const {
        return std::max(Clock::now(), direction.NotBefore) + FOneWay;
    }

    void Enqueue(TDirection& direction, TPiece piece) {
        direction.Queue.push_back(std::move(piece));
        Arm(direction);
    }

    // Due times never decrease along a queue, because the clock is steady and NotBefore is fixed,
    // so a running timer already serves the front piece.
    void Arm(TDirection& direction) {
        if (direction.Queue.empty() || direction.Timer->isActive()) {
            return;
        }
        // The timer counts in whole milliseconds: it wakes early and Deliver sleeps the rest.
        const auto wait = std::chrono::floor<std::chrono::milliseconds>(direction.Queue.front().At -
                                                                        Clock::now());
        direction.Timer->start(std::max<std::chrono::milliseconds>(wait, {}));
    }

    void Deliver(TDirection& direction) {
        if (!direction.Queue.empty() && direction.Queue.front().At - Clock::now() < Tolerance) {
            std::this_thread::sleep_until(direction.Queue.front().At);
        }
        while (!direction.Queue.empty() && direction.Queue.front().At <= Clock::now()) {
            TPiece piece = std::move(direction.Queue.front());
            direction.Queue.pop_front();
            if (piece.Close) {
                direction.To->disconnectFromHost();
                // A socket still sending is not unconnected yet: its disconnected signal later
                // queues a close the other way, which finds the first socket down and deletes the
                // link.
                if (direction.To->state() == QAbstractSocket::UnconnectedState) {
                    deleteLater();
                }
                return;
            }
            direction.To->write(piece.Bytes);
        }
        Arm(direction);
    }

    QTcpSocket* FClient;
    QTcpSocket FUpstream;
    std::chrono::microseconds FOneWay;
    TDirection FClientToUpstream;
    TDirection FUpstreamToClient;
};

// Runs on a thread of its own; the port is known once the constructor returns.
class TDelayProxy {
public:
    TDelayProxy(quint16 upstreamPort, std::chrono::microseconds roundTrip)
        : FCore(std::make_unique<QObject>()) {
        FServer = new QTcpServer(FCore.get());
        QObject::connect(FServer, &QTcpServer::newConnection, FCore.get(),
                         [this, upstreamPort, roundTrip] {
                             while (QTcpSocket* client = FServer->nextPendingConnection()) {
                                 new TDelayLink(client, upstreamPort, roundTrip, FCore.get());
                             }
                         });
        // Port 0 lets the system pick a free port, which can be read as soon as listening
        // succeeds.
        FServer->listen(QHostAddress::LocalHost, 0);
        FPort = FServer->serverPort();
        FCore->moveToThread(&FThread);
        FThread.start();
    }

    ~TDelayProxy() {
        // Sockets and timers must be deleted on the thread they live on, so the core leaves its
        // owner and is deleted there while this thread waits. Destroying the proxy from FThread
        // would deadlock.
        QObject* core = FCore.release();
        const auto release = [core] { delete core; };
        QMetaObject::invokeMethod(core, release, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }

    TDelayProxy(const TDelayProxy&) = delete;
    TDelayProxy& operator=(const TDelayProxy&) = delete;

    quint16 Port() const { return FPort; }

private:
    QThread FThread;
    std::unique_ptr<QObject> FCore; // the server and the links are its children
    QTcpServer* FServer;
    quint16 FPort = 0;
};
