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

inline TFetchEndpoint loopbackEndpoint(quint16 port) {
    return {QStringLiteral("127.0.0.1"), port};
}

// Sends the lookups' requests for VK's API host to loopback endpoints that trust `ca`, raced in
// their order as a host's addresses are.
inline void routeApiToEndpoints(const QList<TFetchEndpoint>& endpoints, const QSslCertificate& ca,
                                const TFetchLimits& limits = shortTestLimits()) {
    SetFetchTestRoute(TFetchTestRoute{QUrl(ResolveEndpoint).host(), endpoints, ca.toPem(), limits});
}

// The same to one loopback port.
inline void routeApiTo(quint16 port, const QSslCertificate& ca,
                       const TFetchLimits& limits = shortTestLimits()) {
    routeApiToEndpoints({loopbackEndpoint(port)}, ca, limits);
}
