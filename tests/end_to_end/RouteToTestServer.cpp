// SPDX-License-Identifier: MIT
// Linked into the program's test build only, beside app/main.cpp: as soon as the application
// object exists, the lookups go to the loopback server of the end-to-end test that started it.

#include "tests/support/TestRouting.h"

#include <QCoreApplication>
#include <QSslCertificate>

#include <cstdlib>

namespace {

void routeToTestServer() {
    bool portRead = false;
    const auto port =
        static_cast<quint16>(qEnvironmentVariableIntValue("QUORBEL_TEST_API_PORT", &portRead));
    const QList<QSslCertificate> ca =
        QSslCertificate::fromData(qgetenv("QUORBEL_TEST_API_CA"), QSsl::Pem);
    if (!portRead || ca.size() != 1) {
        std::abort(); // started by hand: a test build never reaches VK's real host
    }
    routeApiTo(port, ca.front());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(routeToTestServer)
