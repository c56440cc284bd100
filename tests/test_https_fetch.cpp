// SPDX-License-Identifier: MIT

// The fetch against loopback TLS servers (tests/support/fetch_test_server.py), reached only
// through the test route, with a CA made for the run that the system never trusts. The same
// cases hold on both systems.

#define DOCTEST_CONFIG_IMPLEMENT
#include "doctest.h"
#include "platform/core/Exceptions.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/AccessKeyTexts.h"
#include "resolver/ListTh.h"
#include "resolver/UniTh.h"
#include "tests/support/DoctestText.h"
#include "tests/support/FetchTestServer.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/SystemProxySetting.h"
#include "tests/support/TestTime.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

FetchTestServer server;

TString address(const std::string& target) {
    return u"https://api.vk.ru" + TextOfAscii(target);
}

// The fetch's outcome: the body, or std::nullopt for ELoadError.
std::optional<std::string> fetchAddress(const TString& text) {
    try {
        return FetchHttps(text);
    } catch (const ELoadError&) {
        return std::nullopt;
    }
}

std::optional<std::string> fetch(const std::string& target) {
    return fetchAddress(address(target));
}

// Every case begins on a fresh connection with an empty log.
void beginOn(const std::vector<std::string>& servers, bool withCa = true,
             const TFetchLimits& limits = testLimits()) {
    SetFetchTestRoute(server.route(servers, withCa, limits));
    server.reset();
}

std::chrono::milliseconds timeOf(const std::string& target, bool& succeeded) {
    const auto start = std::chrono::steady_clock::now();
    succeeded = fetch(target).has_value();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// The log once it shows a connection set up, as a warm-up makes one.
FetchTestServer::Log logOnceConnected() {
    FetchTestServer::Log log = server.log();
    for (int i = 0; i < 100 && log.connections.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        log = server.log();
    }
    return log;
}

} // namespace

TEST_CASE("a good answer is the body, fetched with one request") {
    struct Case {
        const char* target;
        std::string body;
    };
    const Case cases[] = {
        {"/ok?screen_name=durov&v=5.18", okBody},
        {"/large", largeBody()}, // many TLS records
        {"/chunked", chunkedBody},
        {"/close-delimited", okBody}, // ends with close_notify
    };
    for (const Case& c : cases) {
        const std::string target = c.target;
        CAPTURE(target);
        beginOn({"good"});
        CHECK(fetch(c.target) == c.body);
        const FetchTestServer::Log log = server.log();
        CHECK(log.connections.size() == 1);
        REQUIRE(log.requests.size() == 1);
        const FetchTestServer::Request& request = log.requests[0];
        CHECK(request.line == "GET " + std::string(c.target) + " HTTP/1.1");
        CHECK(request.host == "api.vk.ru");
        CHECK(request.userAgent.rfind("Quorbel/", 0) == 0);
        CHECK(request.acceptEncoding == "identity");
        CHECK(request.connectionField == "keep-alive");
    }
}

TEST_CASE("a second fetch goes over the kept connection") {
    beginOn({"good"});
    CHECK(fetch("/ok") == okBody);
    CHECK(fetch("/chunked") == chunkedBody);
    const FetchTestServer::Log log = server.log();
    CHECK(log.connections.size() == 1);
    REQUIRE(log.requests.size() == 2);
    CHECK(log.requests[0].connection == log.requests[1].connection);
}

TEST_CASE("PrepareFetch opens the connection that the fetch then uses, session tickets and all") {
    beginOn({"good"});
    PrepareFetch(u"https://api.vk.ru");
    PrepareFetch(u"https://api.vk.ru"); // one connection ready is enough
    FetchTestServer::Log log = logOnceConnected();
    REQUIRE(log.connections.size() == 1);
    CHECK(log.requests.empty()); // ready, nothing sent
    // Over TLS 1.3 the server sends its session tickets after the handshake: records that reach
    // the waiting connection and carry no answer.
    if (log.tlsVersions[0] != "TLSv1.3") {
        MESSAGE("over " << log.tlsVersions[0] << ": no session tickets after the handshake");
    }
    std::this_thread::sleep_for(100ms);
    CHECK(fetch("/ok") == okBody);
    log = server.log();
    CHECK(log.connections.size() == 1);
    REQUIRE(log.requests.size() == 1);
    CHECK(log.requests[0].connection == log.connections[0]);
}

TEST_CASE("a kept connection that fails before the answer's first byte is tried once more") {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool succeeds;
        std::size_t connections;
        std::size_t requests; // the first fetch's included
    };
    const Case cases[] = {
        {"closed on reading the request: sent again", "/ok", "/drop-if-reused", true, 2, 3},
        {"reset on reading the request: sent again", "/ok", "/reset-if-reused", true, 2, 3},
        {"a TLS alert for the request: sent again", "/ok", "/tls-error-if-reused", true, 2, 3},
        {"closed after a byte of the answer: no second try", "/ok", "/cut-after-a-byte-if-reused",
         false, 1, 2},
        {"closed on the new one too: no third try", "/ok", "/drop", false, 2, 3},
        {"closed while idle: a new connection", "/close-after", "/ok", true, 2, 2},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        beginOn({"good"});
        REQUIRE(fetch(c.first) == okBody);
        std::this_thread::sleep_for(100ms);
        CHECK(fetch(c.second).has_value() == c.succeeds);
        const FetchTestServer::Log log = server.log();
        CHECK(log.connections.size() == c.connections);
        CHECK(log.requests.size() == c.requests);
    }
}

TEST_CASE("a fresh connection closed before the answer fails without a second try") {
    beginOn({"good"});
    CHECK_FALSE(fetch("/drop"));
    CHECK(server.log().requests.size() == 1);
}

TEST_CASE("the server's certificate is checked against the host name and the trusted CAs") {
    struct Case {
        const char* name;
        const char* server;
        bool withCa;
        bool succeeds;
    };
    const Case cases[] = {
        {"the right name, by the test CA", "good", true, true},
        {"the test CA not given", "good", false, false},
        {"a certificate for another name", "wrong-name", true, false},
        {"a certificate by another CA", "foreign-ca", true, false},
        // First the good chain, so that an intermediate kept from it shows in the next row too.
        {"by an intermediate CA the server sends", "with-intermediate", true, true},
        // Its certificate says where the intermediate is, on loopback: nothing may fetch it.
        {"by an intermediate CA the server leaves out", "no-intermediate", true, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        beginOn({c.server}, c.withCa);
        CHECK(fetch("/ok").has_value() == c.succeeds);
        // Refused before anything is sent.
        const FetchTestServer::Log log = server.log();
        CHECK(log.requests.size() == (c.succeeds ? 1u : 0u));
        CHECK(log.issuerFetches == 0);
    }
}

TEST_CASE("an address as the host is checked as an address, and sent as no server name") {
    struct Case {
        const char* name;
        const char16_t* host;
        const char* server;
        bool succeeds;
        std::string serverName; // the SNI the server got
    };
    const Case cases[] = {
        {"IPv4, held as an address", u"127.0.0.1", "address", true, ""},
        {"IPv4, held as a DNS name alone", u"127.0.0.1", "address-as-name", false, ""},
        {"IPv6, held as an address", u"::1", "address", true, ""},
        {"IPv6, held as a DNS name alone", u"::1", "address-as-name", false, ""},
        {"a name beside them, sent", u"api.vk.ru", "good", true, "api.vk.ru"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        // The route leads to the IPv4 loopback whatever the host: it is the host that the TLS
        // peer is made of.
        SetFetchTestRoute(server.routeOf(c.host, c.server));
        server.reset();
        const TString host = c.host;
        const TString authority = host.find(u':') != TString::npos ? u"[" + host + u"]" : host;
        const TString port = TextOfAscii(std::to_string(server.port(c.server)));
        CHECK(fetchAddress(u"https://" + authority + u":" + port + u"/ok").has_value() ==
              c.succeeds);
        const FetchTestServer::Log log = server.log();
        CHECK(log.requests.size() == (c.succeeds ? 1u : 0u));
        CHECK(log.serverNames == std::vector<std::string>{c.serverName});
    }
}

TEST_CASE("answers that are not a document fail") {
    const char* const targets[] = {
        "/status/404",   "/status/500", "/status/204",    "/big-header",
        "/many-headers", "/big-body",   "/redirect-loop",
    };
    beginOn({"good"});
    for (const char* target : targets) {
        const std::string shown = target;
        CAPTURE(shown);
        CHECK_FALSE(fetch(target));
    }
    // Five redirects followed, the sixth refused.
    beginOn({"good"});
    CHECK_FALSE(fetch("/redirect-loop"));
    CHECK(server.log().requests.size() == 6);
}

TEST_CASE("a redirect to an address the fetch would not send is refused, with no request") {
    const char* const locations[] = {
        "http%3A%2F%2Fapi.vk.ru%2Fok",
        "ftp%3A%2F%2Fapi.vk.ru%2Fok",
        "",
        "%2Fa%20b",
        "https%3A%2F%2Fu%3Ap%40api.vk.ru%2Fok", // user information
        // тест.рф, whose ASCII form the server answers for
        "https%3A%2F%2F%D1%82%D0%B5%D1%81%D1%82.%D1%80%D1%84%2Fok",
        "https%3A%2F%2Fapi.vk.ru%3A0%2Fok",
    };
    for (const char* location : locations) {
        const std::string shown = location;
        CAPTURE(shown);
        beginOn({"good"});
        CHECK_FALSE(fetch("/redirect?to=" + shown));
        CHECK(server.log().requests.size() == 1);
    }
}

TEST_CASE("a redirect's location is resolved against the address it came from") {
    struct Case {
        const char* location;
        std::string line; // of the request it leads to
        std::string host;
    };
    const Case cases[] = {
        {"https%3A%2F%2Felsewhere.test%2Fx", "GET /x HTTP/1.1", "elsewhere.test"},
        {"%2F%2Felsewhere.test%2Fx", "GET /x HTTP/1.1", "elsewhere.test"},
        {"https%3A%2F%2Fapi.vk.ru%3Fx%3D1", "GET /?x=1 HTTP/1.1", "api.vk.ru"},
        {"%2Fx%3Fy", "GET /x?y HTTP/1.1", "api.vk.ru:8443"},
        {"x", "GET /a/x HTTP/1.1", "api.vk.ru:8443"},
        {"..%2Fx", "GET /x HTTP/1.1", "api.vk.ru:8443"},
        {".%2Fx%2F..%2F..%2F..%2Fy", "GET /y HTTP/1.1", "api.vk.ru:8443"},
        {"%3Fq%3D2", "GET /a/redirect?q=2 HTTP/1.1", "api.vk.ru:8443"},
        // A fragment alone keeps the base's path and query (RFC 3986, 5.2.2).
        {"%23x", "GET /a/redirect?to=%23x HTTP/1.1", "api.vk.ru:8443"},
    };
    for (const Case& c : cases) {
        const std::string location = c.location;
        CAPTURE(location);
        beginOn({"good"});
        fetchAddress(u"https://api.vk.ru:8443/a/redirect?to=" + TextOfAscii(location));
        const FetchTestServer::Log log = server.log();
        REQUIRE(log.requests.size() >= 2);
        CHECK(log.requests[1].line == c.line);
        CHECK(log.requests[1].host == c.host);
    }
}

TEST_CASE("an https redirect is followed") {
    const char* const targets[] = {
        "/redirect?to=https%3A%2F%2Fapi.vk.ru%2Fok",
        "/redirect?to=%2Fok",
        "/redirect?to=ok",
        "/redirect?to=%2F%2Fapi.vk.ru%2Fok",
    };
    for (const char* target : targets) {
        const std::string shown = target;
        CAPTURE(shown);
        beginOn({"good"});
        CHECK(fetch(target) == okBody);
        const FetchTestServer::Log log = server.log();
        REQUIRE(log.requests.size() == 2);
        CHECK(log.requests[1].line == "GET /ok HTTP/1.1");
        CHECK(log.connections.size() == 1);
    }
}

TEST_CASE("a form goes by POST, along a 307 but not a 302, and a refusal as too large says so") {
    const std::string form = "code=return%20%5B1%5D%3B&v=5.199";
    beginOn({"good"});
    CHECK(PostHttpsForm(address("/echo-form"), form) == "POST " + form);
    FetchTestServer::Log log = server.log();
    REQUIRE(log.requests.size() == 1);
    CHECK(log.requests[0].line == "POST /echo-form HTTP/1.1");
    CHECK(log.requests[0].contentType == "application/x-www-form-urlencoded");
    CHECK(log.requests[0].body == form);

    SUBCASE("a 307 sends the same form on, a 302 asks the new address by GET") {
        CHECK(PostHttpsForm(address("/redirect-307?to=%2Fecho-form"), form) == "POST " + form);
        CHECK(PostHttpsForm(address("/redirect?to=%2Fecho-form"), form) == "GET ");
        log = server.log();
        REQUIRE(log.requests.size() == 5);
        CHECK(log.requests[2].line == "POST /echo-form HTTP/1.1");
        CHECK(log.requests[4].line == "GET /echo-form HTTP/1.1");
        CHECK(log.requests[4].body.empty());
        CHECK(log.connections.size() == 1); // the exchanges left the connection as it was
    }
    SUBCASE("413 and 414, and a request line past the server's bound") {
        CHECK_THROWS_AS(PostHttpsForm(address("/status/413"), form), ERequestTooLarge);
        CHECK_THROWS_AS(FetchHttps(address("/status/414")), ERequestTooLarge);
        CHECK_THROWS_AS(FetchHttps(address("/ok?q=" + std::string(9000, 'a'))), ERequestTooLarge);
        // Another refusal is a failed load, not one to ask again in parts.
        try {
            PostHttpsForm(address("/status/500"), form);
            FAIL("a 500 was taken");
        } catch (const ERequestTooLarge&) {
            FAIL("a 500 was read as too large");
        } catch (const ELoadError&) {
        }
    }
}

TEST_CASE("a server that stalls fails the fetch at its deadline") {
    struct Case {
        const char* name;
        const char* server;
        const char* target;
        std::chrono::milliseconds deadline;
    };
    const TFetchLimits limits = testLimits();
    const Case cases[] = {
        {"no answer", "good", "/stall", limits.IdleTimeout},
        {"half a body", "good", "/stall-body", limits.IdleTimeout},
        {"no TLS handshake", "silent", "/ok", limits.IdleTimeout},
        {"a TLS handshake held past the idle limit", "held-handshake", "/ok", limits.IdleTimeout},
        {"a body without end", "good", "/trickle", limits.TotalTimeout},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        beginOn({c.server});
        bool succeeded = true;
        const std::chrono::milliseconds took = timeOf(c.target, succeeded);
        CHECK_FALSE(succeeded);
        CHECK(took >= c.deadline - 20ms);
        CHECK(took < c.deadline + testMargin(700ms));
    }
}

TEST_CASE("each step of the connection's set-up has the idle limit to itself") {
    // The connect takes about a second (a SYN sent again), then the handshake waits 1 s: each
    // within the idle limit, together beyond it.
    TFetchLimits limits = testLimits();
    limits.IdleTimeout = 1600ms;
    beginOn({"slow-connect"}, true, limits);
    bool succeeded = false;
    const std::chrono::milliseconds took = timeOf("/ok", succeeded);
    CHECK(succeeded);
    CHECK(took > limits.IdleTimeout); // or the connect was not slow, and this shows nothing
}

TEST_CASE("a silent server after a warm-up fails the fetch one idle limit after it began") {
    beginOn({"silent"});
    PrepareFetch(u"https://api.vk.ru");
    bool succeeded = true;
    const std::chrono::milliseconds took = timeOf("/ok", succeeded);
    CHECK_FALSE(succeeded);
    const std::chrono::milliseconds idle = testLimits().IdleTimeout;
    CHECK(took >= idle - 50ms);
    CHECK(took < idle * 8 / 5);
}

TEST_CASE("each of the server's addresses gets its turn") {
    beginOn({"refused", "good"});
    CHECK(fetch("/ok") == okBody);
    beginOn({"refused", "refused"});
    bool succeeded = true;
    CHECK(timeOf("/ok", succeeded) < testLimits().IdleTimeout);
    CHECK_FALSE(succeeded);
}

TEST_CASE("an address refused at once passes the turn at once") {
    // Beside the good server alone, each on a fresh connection; the best of three of each.
    std::chrono::milliseconds alone = 1h, afterRefused = 1h;
    for (int i = 0; i < 3; ++i) {
        bool succeeded = false;
        beginOn({"good"});
        alone = std::min(alone, timeOf("/ok", succeeded));
        CHECK(succeeded);
        beginOn({"refused", "good"});
        afterRefused = std::min(afterRefused, timeOf("/ok", succeeded));
        CHECK(succeeded);
    }
    CAPTURE(alone.count());
    CAPTURE(afterRefused.count());
    CHECK(afterRefused < alone + 150ms); // the turn's 250 ms is not waited
}

TEST_CASE("an address that is not https is refused without a connection") {
    const TString addresses[] = {
        u"http://api.vk.ru/ok",
        u"",
        u"https://",
        u"https:///ok",
        u"https://api.vk.ru:99999/ok",
        u"https://api.vk.ru:/ok",
        u"https://user@api.vk.ru/ok",
        u"https://api.vk.ru/o k",
        u"https://api.vk.ru/ok%2",
        u"https://api.vk.ru/\u043e\u043a",
    };
    beginOn({"good"});
    for (const TString& text : addresses) {
        CAPTURE(Utf8Of(text));
        CHECK_THROWS_AS(FetchHttps(text), ELoadError);
    }
    CHECK(server.log().connections.empty());
}

TEST_CASE("an https address is read as it is sent") {
    struct Case {
        const char16_t* address;
        std::string line;
        std::string host;
    };
    const Case cases[] = {
        {u"https://api.vk.ru", "GET / HTTP/1.1", "api.vk.ru"},
        {u"HTTPS://API.VK.ru:8443/a?b=c#d", "GET /a?b=c HTTP/1.1", "api.vk.ru:8443"},
        {u"https://api.vk.ru?x=1", "GET /?x=1 HTTP/1.1", "api.vk.ru"},
        {u"https://[::1]:8443/x", "GET /x HTTP/1.1", "[::1]:8443"},
    };
    for (const Case& c : cases) {
        CAPTURE(Utf8Of(c.address));
        beginOn({"good"});
        fetchAddress(c.address);
        const FetchTestServer::Log log = server.log();
        REQUIRE(log.requests.size() == 1);
        CHECK(log.requests[0].line == c.line);
        CHECK(log.requests[0].host == c.host);
    }
}

TEST_CASE("a bearer token goes to the address's own origin alone, and never comes back") {
    struct Case {
        const char* target;
        std::vector<bool> withToken; // for each request in turn
        std::vector<std::string> hosts;
    };
    const Case cases[] = {
        {"/ok", {true}, {"api.vk.ru"}},
        {"/redirect?to=%2Fok", {true, true}, {"api.vk.ru", "api.vk.ru"}},
        {"/redirect?to=https%3A%2F%2FAPI.vk.ru%3A443%2Fok",
         {true, true},
         {"api.vk.ru", "api.vk.ru"}},
        {"/redirect?to=https%3A%2F%2Felsewhere.test%2Fok",
         {true, false},
         {"api.vk.ru", "elsewhere.test"}},
        {"/redirect?to=https%3A%2F%2Fapi.vk.ru%3A8443%2Fok",
         {true, false},
         {"api.vk.ru", "api.vk.ru:8443"}},
        {"/redirect?to=https%3A%2F%2Felsewhere.test%2Fredirect%3Fto%3Dhttps%253A%252F%252Fapi.vk."
         "ru%252Fok",
         {true, false, false},
         {"api.vk.ru", "elsewhere.test", "api.vk.ru"}},
    };
    for (const Case& c : cases) {
        const std::string target = c.target;
        CAPTURE(target);
        beginOn({"good"});
        CHECK(FetchHttps(address(c.target), TSecret(testAccessKey)) == okBody);
        const FetchTestServer::Log log = server.log();
        REQUIRE(log.requests.size() == c.withToken.size());
        for (std::size_t i = 0; i < log.requests.size(); ++i) {
            CAPTURE(i);
            CHECK(log.requests[i].host == c.hosts[i]);
            // Compared without showing either side: a key is never printed.
            CHECK((log.requests[i].authorization ==
                   (c.withToken[i] ? "Bearer " + testAccessKey : std::string())));
        }
    }
    beginOn({"good"});
    CHECK(fetch("/ok") == okBody);
    CHECK(server.log().requests.at(0).authorization.empty());
}

TEST_CASE("a token that cannot go into a header fails the fetch before any connection") {
    beginOn({"good"});
    const std::string secret = "made-up-secret";
    for (const std::string& token : {std::string(), secret + "\r\nX-Injected: 1", secret + " two",
                                     secret + '\0', secret + "\xD0\x96"}) {
        try {
            FetchHttps(address("/ok"), TSecret(token));
            FAIL("the fetch went out");
        } catch (const ELoadError& error) {
            CHECK(std::string(error.what()).find(secret) == std::string::npos);
        }
    }
    CHECK(server.log().connections.empty());
}

namespace {

TResolveLines lookUp(const TString& screenName) {
    ready = false;
    TUniTh worker(screenName);
    worker.Start();
    for (int i = 0; i < 500 && !worker.Terminated(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    REQUIRE(worker.Terminated());
    return worker;
}

} // namespace

// Through the system's proxy: these cases set it for the process, so they run apart from the rest
// (tests/CMakeLists.txt), and each begins on a fresh connection so that none is kept from before.
TEST_CASE("through the system's proxy, a CONNECT tunnel to the API's own host") {
    struct Case {
        const char* name;
        const char* proxy;
        std::string credentials;
        bool withCa;
        bool succeeds;
    };
    const Case cases[] = {
        {"the tunnel, and the server's certificate checked through it", "proxy", "", true, true},
        {"the server's certificate still refused without its CA", "proxy", "", false, false},
        {"a proxy that refuses", "proxy-refusing", "", true, false},
        {"a proxy that asks for credentials it is not given", "proxy-with-credentials", "", true,
         false},
        {"a proxy that takes no credentials", "proxy-always-407", "quorbel:made-up-password", true,
         false},
        {"a proxy that never answers the CONNECT", "proxy-silent", "", true, false},
        {"a proxy whose answer ends its lines with line feeds alone", "proxy-bare-lf", "", true,
         true},
        {"Basic credentials from the proxy's address", "proxy-with-credentials",
         "quorbel:made-up-password", true, true},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            if (!c.credentials.empty() && !SystemProxySetting::carriesCredentials()) {
                MESSAGE("the system's settings carry no credentials for a proxy");
                continue;
            }
            beginOn({"good"}, c.withCa);
            const SystemProxySetting setting(server.port(c.proxy), c.credentials);
            bool succeeded = false;
            const std::chrono::milliseconds took = timeOf("/ok", succeeded);
            CHECK(succeeded == c.succeeds);
            // A failure ends within its deadline.
            CHECK(took < testLimits().IdleTimeout + testMargin(700ms));
            const FetchTestServer::Log log = server.log();
            REQUIRE_FALSE(log.proxyConnects.empty());
            const FetchTestServer::Log::ProxyConnect& connect = log.proxyConnects.back();
            CHECK(connect.proxy == c.proxy);
            CHECK(connect.line == "CONNECT api.vk.ru:443 HTTP/1.1");
            const bool sentCredentials =
                connect.authorization == "Basic cXVvcmJlbDptYWRlLXVwLXBhc3N3b3Jk";
            CHECK(sentCredentials == !c.credentials.empty());
            CHECK(log.requests.size() == (c.succeeds ? 1u : 0u));
            if (c.succeeds) {
                CHECK(log.requests[0].host == "api.vk.ru");
            }
            server.reset(); // the tunnel's connection is not for the next case
        }
    }
}

TEST_CASE("a host on the proxy's bypass list is fetched directly") {
    beginOn({"good"});
    const SystemProxySetting setting(server.port("proxy"), {}, "api.vk.ru");
    CHECK(fetch("/ok") == okBody);
    const FetchTestServer::Log log = server.log();
    CHECK(log.proxyConnects.empty());
    CHECK(log.requests.size() == 1);
}

TEST_CASE("lookups against the API as VK answers today, with and without a key") {
    const TString refusal = u"Ошибка API 5: User authorization failed: no access_token passed.";
    SUBCASE("without a key: the keyless request as ever, and VK's refusal shown") {
        beginOn({"good"});
        CHECK(lookUp(u"refused-without-key").add1 == refusal + NoKeyHint);
        const FetchTestServer::Log log = server.log();
        REQUIRE(log.requests.size() == 1);
        CHECK(log.requests[0].line ==
              "GET /method/utils.resolveScreenName.xml?screen_name=refused-without-key&v=5.18 "
              "HTTP/1.1");
        CHECK(log.requests[0].authorization.empty());
    }
    SUBCASE("with a key: VK's current request, the key in its header") {
        beginOn({"good"});
        SaveAccessKey(TSecret(testAccessKey));
        const TResolveLines lines = lookUp(u"durov");
        CHECK(lines.add == u"Запрос - \"durov\"");
        CHECK(lines.add1 == u"Тип: пользователь | id: 1");
        const FetchTestServer::Log log = server.log();
        REQUIRE(log.requests.size() == 1);
        CHECK(log.requests[0].line ==
              "GET /method/utils.resolveScreenName?screen_name=durov&v=5.199 HTTP/1.1");
        CHECK((log.requests[0].authorization == "Bearer " + testAccessKey));
    }
    SUBCASE("a wrong key: VK's refusal, and the hint to replace it") {
        beginOn({"good"});
        SaveAccessKey(TSecret("vk1.a.another-made-up-key"));
        CHECK(lookUp(u"durov").add1 ==
              u"Ошибка API 5: User authorization failed: invalid access_token (4)." +
                  RefusedKeyHint);
    }
    SUBCASE("the key removed: the keyless request again") {
        beginOn({"good"});
        SaveAccessKey(TSecret(testAccessKey));
        RemoveAccessKey();
        CHECK(lookUp(u"durov").add1 == u"Тип: пользователь | id: 1");
        const FetchTestServer::Log log = server.log();
        REQUIRE(log.requests.size() == 1);
        CHECK(log.requests[0].line ==
              "GET /method/utils.resolveScreenName.xml?screen_name=durov&v=5.18 HTTP/1.1");
        CHECK(log.requests[0].authorization.empty());
    }
    RemoveAccessKey();
}

// The key, from the store through the worker and the network thread to the request's bytes, is
// held in secrets alone: once removed, no copy of it is left in the process's writable memory,
// freed heap and stacks among them. The key is made for the run, and known here only masked.
TEST_CASE("a removed key leaves no copy in the process's memory") {
    constexpr unsigned char mask = 0x5A;
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    TSecret key;
    std::string masked;
    for (int i = 0; i < 48; ++i) {
        const char byte = alphabet[random() % alphabet.size()];
        key.Append(std::string_view(&byte, 1));
        masked += static_cast<char>(byte ^ mask);
    }
    beginOn({"good"});
    SaveAccessKey(std::move(key));
    // VK's stand-in refuses the key, which still went out in two requests.
    for (int lookup = 0; lookup < 2; ++lookup) {
        CHECK(lookUp(u"durov").add1.starts_with(u"Ошибка API 5"));
    }
    // The search sees the key while it is held, in memory kept out of core dumps too.
    CHECK(ProcessMemoryHolds(masked, mask));
    RemoveAccessKey();
    if (SystemTlsKeepsPlaintext()) {
        // Ours are wiped; what the system's TLS keeps of its own is beyond the program.
        MESSAGE("a copy of the key left by the system's TLS: ",
                ProcessMemoryHolds(masked, mask) ? "found" : "none found");
        return;
    }
    CHECK_FALSE(ProcessMemoryHolds(masked, mask));
}

TEST_CASE("a list with a key asks for 25 names in one execute request") {
    beginOn({"good"});
    (void)AccessKeyState(); // the store read first, as the key's dialog has it read
    SaveAccessKey(TSecret(testAccessKey));
    // A store may outlive the run (Wine's prefix): the key goes whatever the checks find.
    const struct TKeyRemoval {
        ~TKeyRemoval() { RemoveAccessKey(); }
    } keyRemoval;
    std::vector<TString> names;
    for (int at = 1; at <= 60; ++at) {
        names.push_back(u"name" + TextOfAscii(std::to_string(at)));
    }
    TListTh list;
    list.Append(names);
    list.Start();
    for (int i = 0; i < 1500 && !list.Terminated(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    REQUIRE(list.Terminated());
    std::vector<TString> lines;
    for (const TLogEntry& entry : list.TakeEntries()) {
        for (TString& line : LogLinesOf(entry)) {
            lines.push_back(std::move(line));
        }
    }
    REQUIRE(lines.size() == 2 * names.size());
    for (std::size_t at = 0; at < names.size(); ++at) {
        CHECK(lines[2 * at] == u"Запрос - \"" + names[at] + u'"');
        CHECK(lines[2 * at + 1] == u"Тип: пользователь | id: 1");
    }
    const FetchTestServer::Log log = server.log();
    // 25, 25 and 10; one more where the stand-in's rate, counting the cases before, refused one.
    CHECK(log.requests.size() >= 3);
    CHECK(log.requests.size() <= 4);
    for (const auto& request : log.requests) {
        CHECK(request.line == "POST /method/execute HTTP/1.1");
        CHECK(request.contentType == "application/x-www-form-urlencoded");
        CHECK(request.body.rfind("code=return%20%5BAPI.utils.", 0) == 0);
        CHECK((request.authorization == "Bearer " + testAccessKey));
    }
}

int main(int argc, char** argv) {
    if (!server.load(argc, argv)) {
        return 2; // run through fetch_test_server.py, which hands over --fixture=
    }
    doctest::Context context(argc, argv);
    return context.run();
}
