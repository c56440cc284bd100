// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/LoopbackRoute.h"

#include <QSslCertificate>

// Sends the lookups' requests for VK's API host to loopback endpoints that trust `ca`, raced in
// their order as a host's addresses are.
inline void routeApiToEndpoints(const std::vector<TFetchEndpoint>& endpoints,
                                const QSslCertificate& ca,
                                const TFetchLimits& limits = shortTestLimits()) {
    routeApiToEndpoints(endpoints, BytesOf(ca.toPem()), limits);
}

// The same to one loopback port.
inline void routeApiTo(quint16 port, const QSslCertificate& ca,
                       const TFetchLimits& limits = shortTestLimits()) {
    routeApiToEndpoints({loopbackEndpoint(port)}, ca, limits);
}
