// SPDX-License-Identifier: MIT
// Linux's proxy settings: the environment as curl reads it, then the desktop's through libproxy
// (whose own reading of the environment serves as the desktop here, as it would on a system
// without a desktop's settings).

#include "platform/core/Exceptions.h"
#include "platform/fetch/SystemProxy.h"

#include <chrono>
#include <cstdlib>
#include <doctest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const ProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                      "no_proxy",    "NO_PROXY",    "http_proxy", "HTTP_PROXY"};

using TVariables = std::vector<std::pair<const char*, const char*>>;

void setEnvironment(const TVariables& variables) {
    for (const char* name : ProxyVariables) {
        unsetenv(name);
    }
    for (const auto& [name, value] : variables) {
        setenv(name, value, 1);
    }
}

TFetchLimits limitsOf(std::chrono::milliseconds idle) {
    TFetchLimits limits;
    limits.IdleTimeout = idle;
    return limits;
}

std::string outcomeFor(const char* host) {
    const TStopSignal stop;
    const TFetchDeadlines deadlines(TFetchLimits{}, stop);
    try {
        const auto server = SystemProxyFor(host, 443, deadlines);
        if (!server) {
            return "direct";
        }
        return server->Host + ":" + std::to_string(server->Port) +
               (server->Credentials ? " as " + *server->Credentials : "");
    } catch (const ELoadError&) {
        return "refused";
    }
}

// A port that takes connections and never says a word.
class TSilentPort {
public:
    TSilentPort() : FSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        REQUIRE(bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) == 0);
        REQUIRE(listen(FSocket, 8) == 0);
        REQUIRE(getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) == 0);
        FPort = ntohs(address.sin_port);
    }
    ~TSilentPort() { close(FSocket); }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;

    int port() const { return FPort; }

private:
    int FSocket;
    int FPort = 0;
};

} // namespace

TEST_CASE("the environment's proxy, as curl reads it, before the desktop's") {
    struct TRow {
        const char* name;
        TVariables variables;
        const char* host;
        const char* expected;
    };
    const TRow rows[] = {
        {"nothing set", {}, "api.vk.ru", "direct"},
        {"https_proxy", {{"https_proxy", "http://127.0.0.1:3128"}}, "api.vk.ru", "127.0.0.1:3128"},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "127.0.0.1:3128"}}, "api.vk.ru", "127.0.0.1:3128"},
        {"https_proxy before HTTPS_PROXY",
         {{"https_proxy", "lower.example:1"}, {"HTTPS_PROXY", "upper.example:2"}},
         "api.vk.ru",
         "lower.example:1"},
        {"https_proxy before all_proxy",
         {{"all_proxy", "all.example:1"}, {"https_proxy", "https.example:2"}},
         "api.vk.ru",
         "https.example:2"},
        {"all_proxy", {{"all_proxy", "all.example:1"}}, "api.vk.ru", "all.example:1"},
        {"ALL_PROXY", {{"ALL_PROXY", "all.example:1"}}, "api.vk.ru", "all.example:1"},
        {"an empty https_proxy is unset",
         {{"https_proxy", ""}, {"all_proxy", "all.example:1"}},
         "api.vk.ru",
         "all.example:1"},
        {"a blank https_proxy is unset",
         {{"https_proxy", " \t "}, {"HTTPS_PROXY", "upper.example:2"}},
         "api.vk.ru",
         "upper.example:2"},
        {"a blank all_proxy is unset: the desktop's is asked",
         {{"all_proxy", "  "}, {"http_proxy", "http://desktop.example:3128"}},
         "api.vk.ru",
         "desktop.example:3128"},
        {"a blank no_proxy is unset",
         {{"https_proxy", "proxy.example:8080"}, {"no_proxy", " "}, {"NO_PROXY", "vk.ru"}},
         "api.vk.ru",
         "direct"},
        {"credentials",
         {{"https_proxy", "http://u:p%40ss@proxy.example:8080"}},
         "api.vk.ru",
         "proxy.example:8080 as u:p@ss"},
        {"curl's default port",
         {{"https_proxy", "proxy.example"}},
         "api.vk.ru",
         "proxy.example:1080"},
        {"SOCKS fails the connection",
         {{"https_proxy", "socks5h://proxy.example:1080"}},
         "api.vk.ru",
         "refused"},
        {"TLS to the proxy fails it",
         {{"https_proxy", "https://proxy.example"}},
         "api.vk.ru",
         "refused"},
        {"no_proxy exempts the host",
         {{"https_proxy", "proxy.example:8080"}, {"no_proxy", "localhost,.vk.ru"}},
         "api.vk.ru",
         "direct"},
        {"NO_PROXY exempts the host",
         {{"https_proxy", "proxy.example:8080"}, {"NO_PROXY", "vk.ru"}},
         "api.vk.ru",
         "direct"},
        {"no_proxy before NO_PROXY",
         {{"https_proxy", "proxy.example:8080"},
          {"no_proxy", "example.org"},
          {"NO_PROXY", "vk.ru"}},
         "api.vk.ru",
         "proxy.example:8080"},
        {"no_proxy for other hosts",
         {{"https_proxy", "proxy.example:8080"}, {"no_proxy", "example.org"}},
         "api.vk.ru",
         "proxy.example:8080"},
        {"no_proxy exempts an unusable proxy's hosts",
         {{"https_proxy", "socks5://proxy.example"}, {"no_proxy", "*"}},
         "api.vk.ru",
         "direct"},
        // curl never takes http_proxy for https; libproxy does, as the desktop's settings.
        {"libproxy's answer",
         {{"http_proxy", "http://desktop.example:3128"}},
         "api.vk.ru",
         "desktop.example:3128"},
        {"libproxy's answer for an IPv6 host",
         {{"http_proxy", "http://desktop.example:3128"}},
         "::1",
         "desktop.example:3128"},
        {"libproxy's answer after no_proxy",
         {{"http_proxy", "http://desktop.example:3128"}, {"no_proxy", "vk.ru"}},
         "api.vk.ru",
         "direct"},
        {"libproxy's SOCKS fails the connection",
         {{"http_proxy", "socks5://desktop.example:1080"}},
         "api.vk.ru",
         "refused"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            setEnvironment(row.variables);
            CHECK(outcomeFor(row.host) == std::string(row.expected));
        }
    }
    setEnvironment({});
}

// libproxy then waits on a PAC script from a server that never answers, for as long as it likes;
// it holds every query after it too, so this case runs in a process of its own.
TEST_CASE("a desktop's query that never ends holds no fetch past its deadlines") {
    // Open for the process's life: libproxy stays inside its download, as it would on a network
    // that swallows it, and never comes back to this test's other queries.
    static const TSilentPort silent;
    const std::string script =
        "pac+http://127.0.0.1:" + std::to_string(silent.port()) + "/proxy.pac";
    setEnvironment({{"http_proxy", script.c_str()}});

    SUBCASE("the idle deadline") {
        const TStopSignal stop;
        const TFetchDeadlines deadlines(limitsOf(std::chrono::milliseconds(200)), stop);
        CHECK_THROWS_WITH_AS(SystemProxyFor("api.vk.ru", 443, deadlines), "no answer in time",
                             ELoadError);
        CHECK(deadlines.Passed());
    }
    SUBCASE("the stop, behind a query still held") {
        const TStopSignal stop;
        const TFetchDeadlines first(limitsOf(std::chrono::milliseconds(50)), stop);
        CHECK_THROWS_AS(SystemProxyFor("api.vk.ru", 443, first), ELoadError);

        TStopSignal stopping;
        stopping.Raise();
        const TFetchDeadlines deadlines(TFetchLimits{}, stopping);
        CHECK_THROWS_WITH_AS(SystemProxyFor("api.vk.ru", 443, deadlines),
                             "the network thread is stopping", ELoadError);
        CHECK_FALSE(deadlines.Passed());
    }
    setEnvironment({});
}
