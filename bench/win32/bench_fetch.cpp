// SPDX-License-Identifier: MIT

// The Windows fetch through a proxy that gives the connection a round trip, beside that round
// trip itself (an echo through the same kind of proxy): the repeat on the kept connection, the
// first after PrepareFetch, and the cold first of the process. Run by fetch_test_server.py with
// --round-trip=MS; prints NAME: VALUE UNIT (limit LIMIT UNIT) lines.

#include "platform/core/Exceptions.h"
#include "platform/fetch/HttpsFetch.h"
#include "platform/fetch/win32/Winsock.h"
#include "tests/support/FetchTestServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

FetchTestServer server;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double timedFetch() {
    const auto start = Clock::now();
    FetchHttps(u"https://api.vk.ru/ok");
    return millisecondsSince(start);
}

// One byte there and back over an open connection through the echo proxy.
double yardstick(std::uint16_t port) {
    const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const BOOL noDelay = TRUE;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    std::vector<double> samples;
    for (int i = 0; i < 8; ++i) {
        const auto start = Clock::now();
        char byte = 'x';
        send(handle, &byte, 1, 0);
        recv(handle, &byte, 1, 0);
        if (i > 0) { // the first also pays for the connection
            samples.push_back(millisecondsSince(start));
        }
    }
    closesocket(handle);
    return median(samples);
}

// The servers close their side; the kept connection is seen to be gone on the next fetch.
void dropConnection(int roundTrip) {
    server.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * roundTrip + 50));
}

// Spelt out with append: GCC 12 warns of a false overlap in "literal" + std::string&&.
std::string named(const char* prefix, int roundTrip, const char* suffix = "") {
    return std::string(prefix).append(std::to_string(roundTrip)).append(suffix);
}

void report(const std::string& name, double value, double limit) {
    std::printf("%s: %.1f ms (limit %.1f ms)\n", name.c_str(), value, limit);
}

} // namespace

int main(int argc, char** argv) {
    if (!server.load(argc, argv) || server.roundTrips().empty()) {
        std::fprintf(stderr, "run through fetch_test_server.py --round-trip=MS\n");
        return 2;
    }
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    try {
        for (const int roundTrip : server.roundTrips()) {
            const std::string suffix = named("_", roundTrip, "ms");
            TFetchTestRoute route = server.route({named("delay-", roundTrip)});
            route.Limits = TFetchLimits{};
            SetFetchTestRoute(route);
            const double rtt = yardstick(server.port(named("echo-", roundTrip)));
            std::printf("round_trip%s: %.1f ms\n", suffix.c_str(), rtt);

            // TCP, a full handshake (two round trips in TLS 1.2) and the request; the first of a
            // process also loads the network's DLLs and reads the proxy's settings and the roots.
            const double cold = timedFetch();
            report("cold" + suffix, cold, 4 * rtt + 30);

            std::vector<double> repeats;
            for (int i = 0; i < 9; ++i) {
                repeats.push_back(timedFetch());
            }
            report("repeat" + suffix, median(repeats), rtt + 5);

            std::vector<double> reconnects;
            std::vector<double> prepared;
            for (int i = 0; i < 5; ++i) {
                dropConnection(roundTrip);
                reconnects.push_back(timedFetch());

                dropConnection(roundTrip);
                PrepareFetch(u"https://api.vk.ru");
                for (int wait = 0; wait < 200 && server.log().connections.empty(); ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * roundTrip + 50));
                prepared.push_back(timedFetch());
            }
            report("first_after_prepare" + suffix, median(prepared), rtt + 8);
            // TCP, a resumed handshake (one round trip) and the request.
            report("reconnect_resumed" + suffix, median(reconnects), 3 * rtt + 10);
            const FetchTestServer::Log log = server.log();
            std::printf("tls_version%s: %s\n", suffix.c_str(),
                        log.tlsVersions.empty() ? "none" : log.tlsVersions.back().c_str());
        }
    } catch (const ELoadError& error) {
        std::fprintf(stderr, "fetch failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
