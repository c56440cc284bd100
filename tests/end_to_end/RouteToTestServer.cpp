// SPDX-License-Identifier: MIT
// Linked into the program's test build only, beside app/main.cpp: as soon as the application
// object exists, the lookups go to the loopback server of the end-to-end test that started it.
// Like the program, it links no network library: the CA goes to the route as PEM, unparsed.

#include "tests/support/LoopbackRoute.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

void routeToTestServer() {
    bool portRead = false;
    const auto port =
        static_cast<quint16>(qEnvironmentVariableIntValue("QUORBEL_TEST_API_PORT", &portRead));
    const QByteArray caPem = qgetenv("QUORBEL_TEST_API_CA");
    if (!portRead || !caPem.startsWith("-----BEGIN CERTIFICATE-----")) {
        std::abort(); // started by hand: a test build never reaches VK's real host
    }
    routeApiToEndpoints({loopbackEndpoint(port)}, BytesOf(caPem));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(routeToTestServer)
