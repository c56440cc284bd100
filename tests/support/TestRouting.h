// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchTestRoute.h"
#include "resolver/ResolveRequest.h"

#include <QSslCertificate>
#include <QUrl>

#include <chrono>

// Deadlines short enough for a test to wait them out.
inline TFetchLimits shortTestLimits() {
    using namespace std::chrono_literals;
    TFetchLimits limits;
    limits.IdleTimeout = 1500ms;
    limits.TotalTimeout = 3000ms;
    return limits;
}

// Sends the lookups' requests for VK's API host to a loopback port that trusts `ca`.
inline void routeApiTo(quint16 port, const QSslCertificate& ca,
                       const TFetchLimits& limits = shortTestLimits()) {
    SetFetchTestRoute(TFetchTestRoute{QUrl(ResolveEndpoint).host(), port, ca.toPem(), limits});
}
