// SPDX-License-Identifier: MIT
// The first lookup of a fresh process, as the program makes it: after a warm-up ("warm"), without
// one ("cold"), or without one and with a first address whose packets vanish
// ("cold-past-a-hang"). Like the program, this links no network library, so the network module's
// load (TLS over OpenSSL, host lookup) is part of what it measures. bench_network runs it; by hand:
//     bench_first_lookup warm|cold|cold-past-a-hang <loopback port> <round trip ms> <CA file>
// prints the lookup's milliseconds.

#include "bench/WorkerLookup.h"
#include "tests/support/BlackholedPort.h"
#include "tests/support/LoopbackRoute.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QStringList kinds = {"warm", "cold", "cold-past-a-hang"};
    if (arguments.size() != 5 || !kinds.contains(arguments[1])) {
        std::fprintf(stderr, "usage: bench_first_lookup warm|cold|cold-past-a-hang <port> "
                             "<round trip ms> <CA file>\n");
        return 2;
    }
    const QString& kind = arguments[1];
    QFile caFile(arguments[4]);
    if (!caFile.open(QIODevice::ReadOnly)) {
        return 1;
    }
    std::vector<TFetchEndpoint> endpoints{loopbackEndpoint(arguments[2].toUShort())};
    std::optional<BlackholedPort> hanging;
    if (kind == u"cold-past-a-hang") {
        hanging.emplace();
        if (!hanging->isValid()) {
            return 1;
        }
        endpoints.insert(endpoints.begin(), loopbackEndpoint(hanging->port()));
    }
    // The test CA goes to the route unparsed: parsing it would load the TLS backend before the
    // lookup, which the program's first lookup has to do itself.
    routeApiToEndpoints(endpoints, BytesOf(caFile.readAll()), TFetchLimits{});
    if (kind == u"warm") {
        PrepareResolver();
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * arguments[3].toInt() + 150));
    }
    const std::optional<double> millis = TimedWorkerLookup(u"durov", u"Тип: пользователь | id: 1");
    std::printf("%.3f\n", millis.value_or(-1));
    return millis ? 0 : 1;
}
