// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fetch/FetchTestRoute.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Short deadlines, so that a server that stalls fails a test in moments.
TFetchLimits testLimits();

// The loopback servers that fetch_test_server.py runs beside a test program: their ports, the
// test CA, and what the TLS servers saw.
class FetchTestServer {
public:
    struct Request {
        int connection = 0;
        std::string line;
        std::string host;
        std::string userAgent;
        std::string acceptEncoding;
        std::string connectionField;
        std::string authorization; // compared, never printed: CHECK((a == b))
        std::string contentType;
        std::string body; // a form's, which holds no line break
    };
    struct Log {
        std::vector<int> connections;         // in the order they were set up
        std::vector<std::string> tlsVersions; // of each connection: "TLSv1.3", say
        // The SNI of each TLS client hello, in order, "" for one without.
        std::vector<std::string> serverNames;
        std::vector<Request> requests;
        int issuerFetches = 0; // of the intermediate CA that one server leaves out
        struct ProxyConnect {
            std::string proxy; // its name
            std::string line;
            std::string authorization; // compared, never printed
        };
        std::vector<ProxyConnect> proxyConnects;
    };

    // Reads the fixture named by --fixture= on the command line; false when there is none.
    bool load(int argc, char** argv);

    std::uint16_t port(const std::string& name) const;
    // The round trips, in milliseconds, of the delay proxies there are ("delay-MS").
    std::vector<int> roundTrips() const;
    const std::string& caPem() const { return m_caPem; }
    // The screen names whose lookups the servers answer with a hostile answer.
    const std::vector<std::string>& hostileNames() const { return m_hostileNames; }

    // A route of api.vk.ru (and of other origins on the same servers: elsewhere.test, the IDN
    // host's ASCII form, the IPv6 literal ::1) to the named servers, in that order, with the
    // test CA (or none).
    TFetchTestRoute route(const std::vector<std::string>& servers, bool withCa = true,
                          const TFetchLimits& limits = testLimits()) const;
    // The same for `host` alone (an address literal, say), to the named server.
    TFetchTestRoute routeOf(const TString& host, const std::string& server) const;

    // Closes the servers' connections (a kept one goes stale) and forgets what they saw.
    void reset() const;
    Log log() const;

private:
    std::string control(const std::string& command) const;

    std::map<std::string, std::uint16_t> m_ports;
    std::string m_caPem;
    std::vector<std::string> m_hostileNames;
};

// The one key the JSON form of the stand-in takes, made up as every test's key is.
extern const std::string testAccessKey;

// The server's canned bodies, as fetch_test_server.py sends them.
extern const std::string okBody;
std::string largeBody();
extern const std::string chunkedBody;
