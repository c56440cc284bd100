// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchLimits.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// One address a connection may go to.
struct TFetchEndpoint {
    QString Address; // a literal address, e.g. 127.0.0.1
    quint16 Port = 0;

    bool operator==(const TFetchEndpoint&) const = default;
};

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

// The target of an https address, after the test redirection if one is set. Thread-safe.
TFetchTarget FetchTargetFor(const QUrl& url);

// How the network module asks for a target: it is handed this program's FetchTargetFor, so that
// the one test redirection there is stays in one place.
using TFetchTargetFor = TFetchTarget (*)(const QUrl& url);
