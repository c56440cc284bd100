// SPDX-License-Identifier: MIT

#include "platform/core/FetchTarget.h"

#include "platform/core/FetchTestRoute.h"

#include <mutex>
#include <optional>

namespace {

std::mutex testRouteMutex;
std::optional<TFetchTestRoute> testRoute; // guarded by testRouteMutex

} // namespace

void SetFetchTestRoute(std::optional<TFetchTestRoute> route) {
    std::lock_guard lock(testRouteMutex);
    testRoute = std::move(route);
}

TFetchTarget FetchTargetFor(const QUrl& url) {
    TFetchTarget target;
    target.Host = url.host(QUrl::FullyEncoded);
    target.Port = static_cast<quint16>(url.port(443));
    target.ConnectHost = target.Host;
    target.ConnectPort = target.Port;
    // Held until the return, so the fields copied below come from one route even if another thread
    // replaces it meanwhile.
    std::lock_guard lock(testRouteMutex);
    if (testRoute && url.host() == testRoute->Host) {
        // Only the connection's destination is replaced; Host and Port stay as the address gave
        // them.
        target.ConnectHost.clear();
        target.ConnectPort = 0;
        target.ConnectEndpoints = testRoute->Endpoints;
        target.ExtraCaPem = testRoute->CaCertificatesPem;
        target.Limits = testRoute->Limits;
    }
    return target;
}
