// SPDX-License-Identifier: MIT
#pragma once

// For tests only: the program itself never calls this.

#include "platform/core/FetchLimits.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Sends fetches for one production host to a loopback port instead, while the certificate is
// still checked against the production name; the CA given is added to those requests' trust.
struct TFetchTestRoute {
    QString Host; // the production host, e.g. api.vk.com
    quint16 Port = 0;
    // Kept as PEM and parsed only when a connection is set up: parsing loads the TLS backend,
    // which a measurement of the first fetch of a process must leave to the fetch.
    QByteArray CaCertificatesPem;
    TFetchLimits Limits; // tests shorten the deadlines
};

// Thread-safe; affects fetches that start afterwards. std::nullopt restores normal fetching.
void SetFetchTestRoute(std::optional<TFetchTestRoute> route);
