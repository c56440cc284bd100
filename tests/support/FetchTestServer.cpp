// SPDX-License-Identifier: MIT

#include "tests/support/FetchTestServer.h"

#include "tests/support/LoopbackExchange.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

// Turns a fixture file of name and value pairs into ports, a CA and hostile names, builds fetch
// routes from them, and asks the control port for resets and logs. load() has to run first: routes
// and control commands look their ports up by name, and port() throws for a name that was not
// read. Log replies are tab-separated lines, which log() sorts by their first field.
const std::string okBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><ok/></response>";
const std::string testAccessKey = "vk1.a.made-up-test-key";
const std::string chunkedBody = "<?xml version=\"1.0\"?><response><chunked/></response>";

std::string largeBody() {
    std::string body;
    // 6000 rounds of ten digits make 60000 bytes.
    for (int i = 0; i < 6000; ++i) {
        body += "0123456789";
    }
    return body;
}

TFetchLimits testLimits() {
    TFetchLimits limits;
    limits.IdleTimeout = std::chrono::milliseconds(800);
    limits.TotalTimeout = std::chrono::milliseconds(4000);
    return limits;
}

namespace {

// A separator at the very end adds no empty field: "a\t\tb" gives three fields, but "a\t" only
// one. log() therefore checks the count before it reads an optional field.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) {
        fields.push_back(field);
    }
    return fields;
}

} // namespace

// If the option is given twice, the last one wins. Without it the path stays empty, nothing is
// read and the result is false.
bool FetchTestServer::load(int argc, char** argv) {
    const std::string option = "--fixture=";
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(option, 0) == 0) {
            path = std::string(argv[i]).substr(option.size());
        }
    }
    std::ifstream fixture(path);
    std::string name, value;
    // Both parts end at whitespace, so a CA path with a space in it would be cut and put the later
    // pairs out of step.
    while (fixture >> name >> value) {
        if (name == "hostile") {
            m_hostileNames.push_back(value);
        } else if (name == "ca") {
            std::ifstream ca(value, std::ios::binary);
            m_caPem.assign(std::istreambuf_iterator<char>(ca), {});
        } else {
            // Names other than "hostile" and "ca" are taken as ports; std::stoi throws when the
            // value does not start with a number.
            m_ports[name] = static_cast<std::uint16_t>(std::stoi(value));
        }
    }
    // Only these are required here. Another missing server shows up later, as std::out_of_range
    // from port().
    return !m_caPem.empty() && m_ports.count("good") && m_ports.count("control");
}

std::uint16_t FetchTestServer::port(const std::string& name) const {
    return m_ports.at(name);
}

// "delay-50" yields 50. The map sorts names as text, so "delay-100" comes before "delay-50" and
// the result is not in numeric order.
std::vector<int> FetchTestServer::roundTrips() const {
    const std::string prefix = "delay-";
    std::vector<int> roundTrips;
    for (const auto& [name, port] : m_ports) {
        if (name.rfind(prefix, 0) == 0) {
            roundTrips.push_back(std::stoi(name.substr(prefix.size())));
        }
    }
    return roundTrips;
}

TFetchTestRoute FetchTestServer::route(const std::vector<std::string>& servers, bool withCa,
                                       const TFetchLimits& limits) const {
    TFetchTestRoute route;
    route.Host = u"api.vk.ru";
    for (const std::string& server : servers) {
        route.Endpoints.push_back({u"127.0.0.1", port(server)});
    }
    // Without the CA the field keeps its default.
    if (withCa) {
        route.CaCertificatesPem = m_caPem;
    }
    route.Limits = limits;
    // The IPv6 literal in either spelling the fetch may ask for it.
    route.OtherHosts = {u"elsewhere.test", u"xn--e1aybc.xn--p1ai", u"::1", u"[::1]"};
    return route;
}

TFetchTestRoute FetchTestServer::routeOf(const TString& host, const std::string& server) const {
    TFetchTestRoute route;
    route.Host = host;
    route.Endpoints.push_back({u"127.0.0.1", port(server)});
    route.CaCertificatesPem = m_caPem;
    route.Limits = testLimits();
    return route;
}

std::string FetchTestServer::control(const std::string& command) const {
    const std::optional<std::string> reply = ExchangeOverLoopback(port("control"), command + "\n");
    // An empty reply is an error only for "reset"; for "log" it means that nothing has been
    // recorded yet.
    if (!reply || (reply->empty() && command == "reset")) {
        throw std::runtime_error("the test server does not answer");
    }
    return *reply;
}

void FetchTestServer::reset() const {
    control("reset");
}

FetchTestServer::Log FetchTestServer::log() const {
    Log log;
    std::istringstream lines(control("log"));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() >= 2 && fields[0] == "connect") {
            log.connections.push_back(std::stoi(fields[1]));
            // Pushed even when the version is absent, so that tlsVersions[i] belongs to
            // connections[i].
            log.tlsVersions.push_back(fields.size() > 2 ? fields[2] : "");
        } else if (fields.size() >= 1 && fields[0] == "hello") {
            log.serverNames.push_back(fields.size() > 1 ? fields[1] : "");
        } else if (fields.size() >= 3 && fields[0] == "proxy") {
            log.proxyConnects.push_back({fields[1], fields[2], fields.size() > 3 ? fields[3] : ""});
        } else if (fields.size() == 1 && fields[0] == "issuer-fetched") {
            ++log.issuerFetches;
        } else if (fields.size() >= 3 && fields[0] == "request") {
            // Connection and request line are required; later fields fall back to "" because
            // split() drops an empty last one.
            Request request;
            request.connection = std::stoi(fields[1]);
            request.line = fields[2];
            request.host = fields.size() > 3 ? fields[3] : "";
            request.userAgent = fields.size() > 4 ? fields[4] : "";
            request.acceptEncoding = fields.size() > 5 ? fields[5] : "";
            request.connectionField = fields.size() > 6 ? fields[6] : "";
            request.authorization = fields.size() > 7 ? fields[7] : "";
            request.contentType = fields.size() > 8 ? fields[8] : "";
            request.body = fields.size() > 9 ? fields[9] : "";
            log.requests.push_back(request);
        }
    }
    return log;
}
