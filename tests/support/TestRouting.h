// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchTestRoute.h"
#include "resolver/ResolveRequest.h"
#include "tests/support/TestLimits.h"

#include <QSslCertificate>
#include <QUrl>

// Sends the lookups' requests for VK's API host to a loopback port that trusts `ca`.
inline void routeApiTo(quint16 port, const QSslCertificate& ca,
                       const TFetchLimits& limits = shortTestLimits()) {
    SetFetchTestRoute(TFetchTestRoute{QUrl(ResolveEndpoint).host(), port, ca.toPem(), limits});
}
