// SPDX-License-Identifier: MIT
// The first lookup of a fresh process, with or without a warm-up before it, as the program makes
// it: like the program, this links no network library, so the network module's load (QtNetwork,
// TLS, host lookup) is part of what it measures. bench_network runs it; by hand:
//     bench_first_lookup warm|cold <loopback port> <round trip ms> <CA file>
// prints the lookup's milliseconds.

#include "bench/WorkerLookup.h"
#include "platform/core/FetchTestRoute.h"
#include "resolver/ResolveRequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5 || (arguments[1] != u"warm" && arguments[1] != u"cold")) {
        std::fprintf(stderr, "usage: bench_first_lookup warm|cold <port> <round trip ms> <CA>\n");
        return 2;
    }
    QFile caFile(arguments[4]);
    if (!caFile.open(QIODevice::ReadOnly)) {
        return 1;
    }
    // The test CA goes to the route unparsed: parsing it would load the TLS backend before the
    // lookup, which the program's first lookup has to do itself.
    SetFetchTestRoute(TFetchTestRoute{
        QUrl(ResolveEndpoint).host(), arguments[2].toUShort(), caFile.readAll(), {}});
    if (arguments[1] == u"warm") {
        WarmUpResolver();
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * arguments[3].toInt() + 150));
    }
    const std::optional<double> millis =
        TimedWorkerLookup(QStringLiteral("durov"), QStringLiteral("Тип: пользователь | id: 1"));
    std::printf("%.3f\n", millis.value_or(-1));
    return millis ? 0 : 1;
}
