// SPDX-License-Identifier: MIT
// Linked into the Windows program's test build only, beside app/main.cpp: before main runs, the
// lookups are sent to the loopback server of the end-to-end test that started it.

#include "platform/fetch/FetchTestRoute.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

bool RouteToTestServer() {
    const char* port = std::getenv("QUORBEL_TEST_API_PORT");
    const char* caPem = std::getenv("QUORBEL_TEST_API_CA");
    if (!port || !caPem || std::string(caPem).rfind("-----BEGIN CERTIFICATE-----", 0) != 0) {
        std::abort(); // started by hand: a test build never reaches VK's real host
    }
    // Longer than the test waits for the program to end when its window is closed during a
    // lookup that is never answered: the program must not wait for the lookup.
    TFetchLimits limits;
    limits.IdleTimeout = std::chrono::milliseconds(60000);
    limits.TotalTimeout = std::chrono::milliseconds(60000);
    SetFetchTestRoute(TFetchTestRoute{u"api.vk.ru",
                                      {{u"127.0.0.1", static_cast<std::uint16_t>(std::atoi(port))}},
                                      caPem,
                                      limits});
    return true;
}

// The route's own state is constant-initialized, so it is there before any dynamic initializer.
[[maybe_unused]] const bool routed = RouteToTestServer();

} // namespace
