// SPDX-License-Identifier: MIT

#include "platform/fetch/FetchTarget.h"

#include "platform/fetch/FetchTestRoute.h"

#include <algorithm>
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

TFetchTarget FetchTargetFor(const TString& host, std::uint16_t port) {
    TFetchTarget target;
    target.Host = host;
    target.Port = port;
    target.ConnectHost = host;
    target.ConnectPort = port;
    std::lock_guard lock(testRouteMutex);
    if (testRoute && (host == testRoute->Host ||
                      std::find(testRoute->OtherHosts.begin(), testRoute->OtherHosts.end(), host) !=
                          testRoute->OtherHosts.end())) {
        target.ConnectHost.clear();
        target.ConnectPort = 0;
        target.ConnectEndpoints = testRoute->Endpoints;
        target.ExtraCaPem = testRoute->CaCertificatesPem;
        target.Limits = testRoute->Limits;
    }
    return target;
}
