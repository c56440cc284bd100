// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/fetch/ProxySettings.h"

#include <doctest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Two overloads rather than a defaulted std::optional: a row without credentials makes no
// temporary optional string, whose destructor GCC 14 took to read an uninitialised string.
TProxyServer proxy(std::string host, std::uint16_t port) {
    return TProxyServer{std::move(host), port, std::nullopt};
}

TProxyServer proxy(std::string host, std::uint16_t port, std::string credentials) {
    return TProxyServer{std::move(host), port, std::move(credentials)};
}

const std::optional<TProxyServer> Direct;

// A row's outcome: a proxy, a direct connection, or a setting refused as unusable.
struct TOutcome {
    std::optional<TProxyServer> server;
    bool refused = false;
};

const TOutcome Refused{std::nullopt, true};

template <class TRead> TOutcome outcomeOf(TRead read) {
    try {
        return {read(), false};
    } catch (const ELoadError&) {
        return Refused;
    }
}

std::string describe(const TOutcome& outcome) {
    if (outcome.refused) {
        return "refused";
    }
    if (!outcome.server) {
        return "direct";
    }
    return outcome.server->Host + " port " + std::to_string(outcome.server->Port) +
           (outcome.server->Credentials ? " as " + *outcome.server->Credentials : "");
}

} // namespace

TEST_CASE("a proxy's address is read as curl reads https_proxy") {
    struct TRow {
        const char* name;
        const char* address;
        TOutcome expected;
    };
    const TRow rows[] = {
        {"host and port", "http://proxy.example:3128", {proxy("proxy.example", 3128)}},
        {"without a scheme", "proxy.example:3128", {proxy("proxy.example", 3128)}},
        {"curl's default port", "http://proxy.example", {proxy("proxy.example", 1080)}},
        {"an empty port is the default", "http://proxy.example:/", {proxy("proxy.example", 1080)}},
        {"a trailing slash", "http://proxy.example:3128/", {proxy("proxy.example", 3128)}},
        {"a path is ignored",
         "http://proxy.example:3128/any/path?x",
         {proxy("proxy.example", 3128)}},
        {"the scheme and host in capitals",
         "HTTP://Proxy.Example:8080",
         {proxy("proxy.example", 8080)}},
        {"blanks around it", "  http://proxy.example:8080\n", {proxy("proxy.example", 8080)}},
        {"an IPv4 address", "http://10.0.0.1:8080", {proxy("10.0.0.1", 8080)}},
        {"IPv6 in brackets", "http://[::1]:3128", {proxy("::1", 3128)}},
        {"IPv6 in brackets, no port", "[2001:db8::7]", {proxy("2001:db8::7", 1080)}},
        {"user and password",
         "http://user:secret@proxy.example:3128",
         {proxy("proxy.example", 3128, "user:secret")}},
        {"user alone: an empty password",
         "http://user@proxy.example:3128",
         {proxy("proxy.example", 3128, "user:")}},
        {"percent-decoded",
         "http://d%C3%B6m%5Cuser:p%40ss%3Aw%25rd@proxy.example:3128",
         {proxy("proxy.example", 3128, "d\xC3\xB6m\\user:p@ss:w%rd")}},
        {"an unencoded @ in the password",
         "http://user:p@ss@proxy.example:3128",
         {proxy("proxy.example", 3128, "user:p@ss")}},
        {"a colon in the password",
         "http://user:a:b@proxy.example",
         {proxy("proxy.example", 1080, "user:a:b")}},
        {"credentials with IPv6", "http://u:p@[::1]:3128", {proxy("::1", 3128, "u:p")}},
        {"empty", "", {Direct}},
        {"blanks alone", " \t", {Direct}},
        {"TLS to the proxy", "https://proxy.example:443", Refused},
        {"SOCKS 5", "socks5://proxy.example:1080", Refused},
        {"SOCKS 5 resolving", "socks5h://proxy.example:1080", Refused},
        {"SOCKS 4", "socks4://proxy.example:1080", Refused},
        {"another scheme", "ftp://proxy.example:21", Refused},
        {"port 0", "http://proxy.example:0", Refused},
        {"port past 65535", "http://proxy.example:65536", Refused},
        {"a port that is no number", "http://proxy.example:31x8", Refused},
        {"no host", "http://:3128", Refused},
        {"no host after credentials", "http://user:secret@", Refused},
        {"IPv6 without brackets", "http://::1:3128", Refused},
        {"an unclosed bracket", "http://[::1:3128", Refused},
        {"no IPv6 in the brackets", "http://[proxy]:3128", Refused},
        {"text after the brackets", "http://[::1]x:3128", Refused},
        {"a space in the host", "http://proxy example:3128", Refused},
        {"a stray percent sign", "http://us%er:pw@proxy.example", Refused},
        {"a percent sign at the end", "http://user:pw%4@proxy.example", Refused},
        {"a colon in the decoded user", "http://us%3Aer:pw@proxy.example", Refused},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            const auto outcome = outcomeOf([&] { return ParseProxyAddress(row.address); });
            CHECK(describe(outcome) == describe(row.expected));
        }
    }
}

TEST_CASE("a refusal never repeats the address, which may hold a password") {
    try {
        ParseProxyAddress("socks5://user:hunter2@proxy.example:1080");
        FAIL("a SOCKS proxy was taken");
    } catch (const ELoadError& error) {
        CHECK(std::string(error.what()).find("hunter2") == std::string::npos);
    }
}

TEST_CASE("no_proxy is read as curl reads it") {
    struct TRow {
        const char* name;
        const char* noProxy;
        const char* host;
        bool exempt;
    };
    const TRow rows[] = {
        {"empty", "", "api.vk.ru", false},
        {"the host itself", "api.vk.ru", "api.vk.ru", true},
        {"a name below it", "vk.ru", "api.vk.ru", true},
        {"a leading dot", ".vk.ru", "api.vk.ru", true},
        {"a leading dot matches the name itself", ".vk.ru", "vk.ru", true},
        {"only on a label's boundary", "vk.ru", "notvk.ru", false},
        {"a longer name is no match", "api.vk.ru", "vk.ru", false},
        {"another top-level name", "vk.ru", "vk.ru.example", false},
        {"in any case", "VK.RU", "Api.Vk.Ru", true},
        {"the host's trailing dot", "vk.ru", "api.vk.ru.", true},
        {"the entry's trailing dot", "vk.ru.", "api.vk.ru", true},
        {"a star alone matches all", "*", "api.vk.ru", true},
        {"a star among others", "example.org, *", "api.vk.ru", true},
        {"a star inside a name is no wildcard", "*.vk.ru", "api.vk.ru", false},
        {"among others, spaces trimmed", "localhost , example.org,  vk.ru ", "api.vk.ru", true},
        {"none of several", "localhost,example.org", "api.vk.ru", false},
        {"blank-separated", "localhost vk.ru", "api.vk.ru", true},
        {"empty entries", ",,vk.ru,", "api.vk.ru", true},
        {"an IPv4 address", "127.0.0.1", "127.0.0.1", true},
        {"another IPv4 address", "127.0.0.1", "127.0.0.2", false},
        {"an address is no name's suffix", "0.1", "127.0.0.1", false},
        {"a name does not match an address", "localhost", "127.0.0.1", false},
        {"an IPv6 address", "::1", "::1", true},
        {"IPv6 written another way", "0:0::1", "::1", true},
        {"IPv6 in brackets in the list", "[::1]", "::1", true},
        {"an IPv6 host in brackets", "::1", "[::1]", true},
        {"an IPv4 range", "10.0.0.0/8", "10.20.30.40", true},
        {"outside an IPv4 range", "10.0.0.0/8", "11.0.0.1", false},
        {"a range on an odd prefix", "192.168.0.0/23", "192.168.1.200", true},
        {"outside a range on an odd prefix", "192.168.0.0/23", "192.168.2.1", false},
        {"a /32 range", "192.0.2.1/32", "192.0.2.1", true},
        {"a /0 range", "0.0.0.0/0", "198.51.100.7", true},
        {"an IPv6 range", "fd00::/8", "fd12:3456::1", true},
        {"outside an IPv6 range", "fd00::/8", "fe80::1", false},
        {"an IPv6 range does not hold IPv4", "::/0", "127.0.0.1", false},
        {"a prefix past the address's bits", "10.0.0.0/33", "10.0.0.1", false},
        {"a range for a name", "10.0.0.0/8", "api.vk.ru", false},
        {"IPv6 with an IPv4 tail", "::ffff:1.2.3.4", "::ffff:102:304", true},
        {"IPv6 in full", "2001:db8:0:0:0:0:0:1", "2001:db8::1", true},
        {"IPv6 with its gap at the end", "fe80::", "fe80:0:0:0:0:0:0:0", true},
        {"::/0 holds every IPv6 address", "::/0", "1:2:3:4:5:6:7:8", true},
        {"nine groups are no IPv6 address", "::/0", "1:2:3:4:5:6:7:8:9", false},
        {"two gaps are no IPv6 address", "::/0", "1::2::3", false},
        {"five digits are no group", "::/0", "12345::1", false},
        {"a gap with eight groups is none", "::/0", "1:2:3:4::5:6:7:8", false},
        {"an IPv4 tail before the gap is none", "::/0", "1.2.3.4::1", false},
        {"IPv6 in full with an IPv4 tail", "0:0:0:0:0:ffff:1.2.3.4", "::ffff:102:304", true},
        {"a leading zero is no IPv4 address", "0.0.0.0/0", "010.0.0.1", false},
        {"five parts are no IPv4 address", "0.0.0.0/0", "1.2.3.4.5", false},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            CHECK(NoProxyExempts(row.noProxy, row.host) == row.exempt);
        }
    }
}

TEST_CASE("WinINet's bypass list is read as Windows reads it") {
    struct TRow {
        const char* name;
        const char* bypass;
        const char* host;
        std::uint16_t port;
        bool exempt;
    };
    const TRow rows[] = {
        {"empty", "", "api.vk.ru", 443, false},
        {"the host itself", "api.vk.ru", "api.vk.ru", 443, true},
        {"no suffix match without a star", "vk.ru", "api.vk.ru", 443, false},
        {"a leading star", "*.vk.ru", "api.vk.ru", 443, true},
        {"a star in the middle", "api.*.ru", "api.vk.ru", 443, true},
        {"a star alone", "*", "api.vk.ru", 443, true},
        {"a star that does not fit", "*.vk.com", "api.vk.ru", 443, false},
        {"in any case", "*.VK.RU", "API.vk.ru", 443, true},
        {"host and port", "api.vk.ru:443", "api.vk.ru", 443, true},
        {"host and another port", "api.vk.ru:8443", "api.vk.ru", 443, false},
        {"an address range by stars", "10.*", "10.1.2.3", 443, true},
        {"<local> is a name without a dot", "<local>", "intranet", 443, true},
        {"<local> is not a name with one", "<local>", "api.vk.ru", 443, false},
        {"<local> is not an IPv6 address", "<local>", "2001:db8::1", 443, false},
        {"<local> in capitals", "<LOCAL>", "intranet", 443, true},
        {"separated by semicolons", "*.example.org;<local>;api.vk.ru", "api.vk.ru", 443, true},
        {"separated by blanks", "*.example.org api.vk.ru", "api.vk.ru", 443, true},
        {"none of several", "*.example.org;<local>", "api.vk.ru", 443, false},
        {"an https entry", "https://api.vk.ru", "api.vk.ru", 443, true},
        {"an entry for http alone", "http://api.vk.ru", "api.vk.ru", 443, false},
        {"loopback by name", "", "localhost", 443, true},
        {"loopback IPv4", "", "127.0.0.1", 443, true},
        {"loopback IPv4 anywhere in 127/8", "", "127.1.2.3", 443, true},
        {"loopback IPv6", "", "::1", 443, true},
        {"loopback IPv6 in brackets", "", "[::1]", 443, true},
        {"<-loopback> takes loopback's bypass away", "<-loopback>", "127.0.0.1", 443, false},
        {"an IPv6 host and port", "[2001:db8::1]:443", "2001:db8::1", 443, true},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            CHECK(BypassListExempts(row.bypass, row.host, row.port) == row.exempt);
        }
    }
}

TEST_CASE("WinINet's ProxyServer gives https its proxy") {
    struct TRow {
        const char* name;
        const char* proxyServer;
        TOutcome expected;
    };
    const TRow rows[] = {
        {"one proxy for every scheme", "proxy.example:3128", {proxy("proxy.example", 3128)}},
        {"HTTP's default port", "proxy.example", {proxy("proxy.example", 80)}},
        {"with its scheme", "http://proxy.example:3128", {proxy("proxy.example", 3128)}},
        {"https's own",
         "http=web.example:80;https=secure.example:8443",
         {proxy("secure.example", 8443)}},
        {"https's own first",
         "https=secure.example:8443;http=web.example:80",
         {proxy("secure.example", 8443)}},
        {"https's own with a scheme",
         "https=http://secure.example:8443",
         {proxy("secure.example", 8443)}},
        {"https's own in capitals", "HTTPS=secure.example:8443", {proxy("secure.example", 8443)}},
        {"blank-separated",
         "http=web.example:80 https=secure.example:8443",
         {proxy("secure.example", 8443)}},
        {"http's alone: https goes direct", "http=web.example:80", {Direct}},
        {"an empty https entry: direct", "https=;http=web.example:80", {Direct}},
        {"SOCKS serves https where it has none", "http=web.example:80;socks=socks.example:1080",
         Refused},
        {"https's own beside SOCKS",
         "socks=socks.example:1080;https=secure.example:8443",
         {proxy("secure.example", 8443)}},
        {"the first of several",
         "first.example:3128;second.example:3128",
         {proxy("first.example", 3128)}},
        {"empty", "", {Direct}},
        {"TLS to the proxy", "https=https://secure.example:443", Refused},
        {"malformed", "https=secure.example:99999", Refused},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            const auto outcome = outcomeOf([&] { return WinInetProxyForHttps(row.proxyServer); });
            CHECK(describe(outcome) == describe(row.expected));
        }
    }
}

TEST_CASE("libproxy's answer gives its first usable proxy") {
    struct TRow {
        const char* name;
        std::vector<std::string> proxies;
        TOutcome expected;
    };
    const TRow rows[] = {
        {"direct", {"direct://"}, {Direct}},
        {"an HTTP proxy", {"http://proxy.example:3128"}, {proxy("proxy.example", 3128)}},
        {"with credentials",
         {"http://u:p@proxy.example:3128"},
         {proxy("proxy.example", 3128, "u:p")}},
        {"SOCKS skipped for the HTTP proxy after it",
         {"socks5://socks.example:1080", "http://proxy.example:3128"},
         {proxy("proxy.example", 3128)}},
        {"direct before a proxy", {"direct://", "http://proxy.example:3128"}, {Direct}},
        {"a proxy before direct",
         {"http://proxy.example:3128", "direct://"},
         {proxy("proxy.example", 3128)}},
        {"SOCKS, then direct", {"socks://socks.example:1080", "direct://"}, {Direct}},
        {"a malformed entry skipped",
         {"http://proxy.example:0", "http://next.example:8080"},
         {proxy("next.example", 8080)}},
        {"nothing named", {}, {Direct}},
        {"SOCKS alone", {"socks5://socks.example:1080"}, Refused},
        {"TLS to the proxy alone", {"https://secure.example:443"}, Refused},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            const auto outcome = outcomeOf([&] { return FirstUsableProxy(row.proxies); });
            CHECK(describe(outcome) == describe(row.expected));
        }
    }
}
