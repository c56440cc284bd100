// SPDX-License-Identifier: MIT
#pragma once

// The test route to loopback servers, in what needs no network library: the programs under test
// that, like the program, link none use it directly; TestRouting.h adds the certificate types.

#include "platform/core/qt/QtText.h"
#include "platform/fetch/FetchTestRoute.h"
#include "resolver/ResolveRequest.h"

#include <QUrl>

#include <chrono>
#include <string>
#include <vector>

// Deadlines short enough for a test to wait them out.
inline TFetchLimits shortTestLimits() {
    using namespace std::chrono_literals;
    TFetchLimits limits;
    limits.IdleTimeout = 1500ms;
    limits.TotalTimeout = 3000ms;
    return limits;
}

inline TFetchEndpoint loopbackEndpoint(quint16 port) {
    return {u"127.0.0.1", port};
}

// Sends the lookups' requests for VK's API host to loopback endpoints, raced in their order as a
// host's addresses are, trusting the CA certificates given as PEM.
inline void routeApiToEndpoints(const std::vector<TFetchEndpoint>& endpoints,
                                const std::string& caPem,
                                const TFetchLimits& limits = shortTestLimits()) {
    SetFetchTestRoute(
        TFetchTestRoute{TextOf(QUrl(ToQString(ResolveEndpoint)).host()), endpoints, caPem, limits});
}
