// SPDX-License-Identifier: MIT
// The system's part of the fetch against the loopback servers of fetch_test_server.py, which runs
// this program with --fixture=<its ports and its CA>.

#define DOCTEST_CONFIG_IMPLEMENT
#include "platform/core/Exceptions.h"
#include "platform/core/Thread.h"
#include "platform/fetch/BackgroundCall.h"
#include "platform/fetch/FetchDeadlines.h"
#include "platform/fetch/HostLookup.h"
#include "platform/fetch/TcpSocket.h"
#include "platform/fetch/TlsStream.h"
#include "tests/support/DoctestText.h"
#include "tests/support/LoopbackBlackhole.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <doctest.h>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "platform/fetch/linux/TlsSessions.h"
#endif

namespace {

using namespace std::chrono_literals;
using TClock = TFetchDeadlines::TClock;

const std::string OkBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><ok/></response>";

// The fixture names its files as Wine sees them (Z:\tmp\...); natively that is /tmp/...
std::string NativePath(std::string path) {
#ifndef _WIN32
    if (path.rfind("Z:", 0) == 0) {
        path.erase(0, 2);
        std::replace(path.begin(), path.end(), '\\', '/');
    }
#endif
    return path;
}

struct TServers {
    std::map<std::string, std::uint16_t> Ports;
    std::string CaPem;

    void Load(const std::string& fixturePath) {
        std::ifstream fixture(NativePath(fixturePath));
        std::string name, value;
        while (fixture >> name >> value) {
            if (name == "ca") {
                std::ifstream ca(NativePath(value), std::ios::binary);
                CaPem.assign(std::istreambuf_iterator<char>(ca), {});
            } else if (name != "hostile") {
                Ports[name] = static_cast<std::uint16_t>(std::stoi(value));
            }
        }
    }
    std::uint16_t Port(const std::string& name) const { return Ports.at(name); }
};
TServers Servers;

TFetchLimits Limits(std::chrono::milliseconds idle = 3000ms) {
    TFetchLimits limits;
    limits.IdleTimeout = idle;
    limits.TotalTimeout = 10000ms;
    return limits;
}

TIpAddress Loopback(std::uint16_t port) {
    const std::optional<TIpAddress> address = LiteralAddress(u"127.0.0.1", port);
    REQUIRE(address);
    return *address;
}

TTcpSocket Connect(std::uint16_t port, const TFetchDeadlines& deadlines) {
    TTcpSocket socket = TTcpSocket::StartConnect(Loopback(port));
    const auto done = TTcpSocket::WaitForConnect({&socket}, deadlines.End(), deadlines);
    REQUIRE(done == 0u);
    const std::optional<std::string> failure = socket.ConnectOutcome();
    REQUIRE_MESSAGE(!failure, *failure);
    return socket;
}

// api.vk.ru, as the test routes have it: on the named server, with the test CA or without.
TFetchTarget Target(const std::string& server, bool withCa = true) {
    TFetchTarget target;
    target.Host = u"api.vk.ru";
    target.ConnectHost = u"127.0.0.1";
    target.ConnectPort = Servers.Port(server);
    if (withCa) {
        target.ExtraCaPem = Servers.CaPem;
    }
    target.Limits = Limits();
    return target;
}

std::string Request(const char* path) {
    return std::string("GET ") + path + " HTTP/1.1\r\nHost: api.vk.ru\r\n\r\n";
}

// One answer with a Content-Length, head and body, or what came before the end.
std::string ReadAnswer(TTlsStream& stream, const TFetchDeadlines& deadlines) {
    std::string answer;
    for (;;) {
        const std::size_t headEnd = answer.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t field = answer.find("Content-Length: ");
            REQUIRE(field < headEnd);
            const std::size_t length = std::stoul(answer.substr(field + 16));
            if (answer.size() >= headEnd + 4 + length) {
                return answer;
            }
        }
        const std::optional<std::string> more = stream.Receive(deadlines);
        if (!more) {
            return answer;
        }
        answer += *more;
    }
}

std::string BodyOf(const std::string& answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : answer.substr(headEnd + 4);
}

// Calls check until it returns true or `within` passes; whether it did.
template <typename TCheck> bool WaitUntil(TCheck check, std::chrono::milliseconds within = 2s) {
    const auto end = TClock::now() + within;
    while (!check()) {
        if (TClock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Whether the threads and work counted as running come to `count` within ten seconds.
bool RunningCountSettlesAt(int count) {
    return WaitUntil([count] { return TThread::RunningCount() == count; }, 10s);
}

TString MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ELoadError& error) {
        return error.Message();
    }
    return u"(no failure)";
}

} // namespace

TEST_CASE("literal addresses are read without a lookup, and names are left to it") {
    struct TCase {
        const char16_t* Host;
        bool Literal;
        bool V6;
        std::vector<std::uint8_t> Leading; // the first bytes
        bool OverIpv4;
    };
    const TCase cases[] = {
        {u"127.0.0.1", true, false, {127, 0, 0, 1}, true},
        {u"::1", true, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {u"::ffff:127.0.0.1", true, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127}, true},
        {u"[::1]", false, false, {}, false}, // brackets are the address's, never passed here
        {u"api.vk.ru", false, false, {}, false},
        {u"localhost", false, false, {}, false},
        {u"", false, false, {}, false},
        // Read by one strict reader on every system, never by the resolver's looser rules.
        {u"127.1", false, false, {}, false},
        {u"0x7f.0.0.1", false, false, {}, false},
        {u"127.000.0.1", false, false, {}, false},
        {u"1.2.3.4%1", false, false, {}, false},
        {u"::1%", false, false, {}, false},
        {u"1:2:3:4:5:6:7:8:9", false, false, {}, false},
    };
    for (const TCase& each : cases) {
        CAPTURE(Utf8Of(each.Host));
        const std::optional<TIpAddress> address = LiteralAddress(each.Host, 8443);
        REQUIRE(address.has_value() == each.Literal);
        if (address) {
            CHECK(address->V6 == each.V6);
            CHECK(address->Port == 8443);
            CHECK(std::equal(each.Leading.begin(), each.Leading.end(), address->Bytes.begin()));
            CHECK(address->TravelsOverIpv4() == each.OverIpv4);
        }
    }
    // A NUL would cut the name short where the system reads it.
    CHECK_FALSE(LiteralAddress(TString(u"127.0.0.1\0.example", 19), 443));
    // A zone by its number, as both systems read it.
    const std::optional<TIpAddress> zoned = LiteralAddress(u"fe80::1%3", 443);
    REQUIRE(zoned);
    CHECK(zoned->ScopeId == 3);
    CHECK(zoned->Bytes[0] == 0xFE);
}

TEST_CASE("a background call answers, or is given up at the deadline or the stop") {
    // A job that returns only once the case lets it, as a resolver that never answers would not.
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    const auto held = [released] {
        released.wait();
        return 1;
    };

    SUBCASE("its answer") {
        TStopSignal stop;
        const TFetchDeadlines deadlines(Limits(), stop);
        CHECK(CallInBackground([] { return 42; }, deadlines) == 42);
        CHECK(MessageOf([&] {
                  CallInBackground([]() -> int { FailLoad("refused"); }, deadlines);
              }) == u"refused");
    }
    SUBCASE("the idle deadline") {
        TStopSignal stop;
        const TFetchDeadlines deadlines(Limits(200ms), stop);
        CHECK(MessageOf([&] { CallInBackground(held, deadlines); }) == u"no answer in time");
        CHECK(deadlines.Passed());
    }
    SUBCASE("the stop, raised while it waits") {
        TStopSignal stop;
        const TFetchDeadlines deadlines(Limits(5000ms), stop);
        std::jthread raiser([&stop] {
            std::this_thread::sleep_for(100ms);
            stop.Raise();
        });
        const auto start = TClock::now();
        CHECK(MessageOf([&] { CallInBackground(held, deadlines); }) ==
              u"the network thread is stopping");
        CHECK(TClock::now() - start < 2s);
    }
    SUBCASE("its own time, before the deadlines") {
        TStopSignal stop;
        const TFetchDeadlines deadlines(Limits(), stop);
        CHECK_FALSE(CallInBackground(held, deadlines, TClock::now() + 100ms));
        CHECK_FALSE(deadlines.Passed());
    }
    SUBCASE("on a kept thread, in turn") {
        // Never destroyed, as the product's own: its thread runs to the end of the program.
        static TBackgroundQueue* const queue = new TBackgroundQueue;
        const auto thread = [] { return std::this_thread::get_id(); };
        TStopSignal stop;
        const TFetchDeadlines deadlines(Limits(200ms), stop);
        const auto never = TClock::time_point::max();
        const auto first = CallInBackground(thread, deadlines, never, queue);
        CHECK(CallInBackground(thread, deadlines, never, queue) == first);
        CHECK(first != std::this_thread::get_id());
        // Behind a call held on it, the next one waits no longer than its deadlines.
        CHECK_FALSE(CallInBackground(held, deadlines, TClock::now() + 50ms, queue));
        CHECK(MessageOf([&] { CallInBackground(thread, deadlines, never, queue); }) ==
              u"no answer in time");
    }
    release->set_value();
}

TEST_CASE("a background call given up on counts as running until it has ended") {
    // So that the program's end, meanwhile, destroys nothing the call may still be using.
    // The calls the cases before held end once they are let go.
    REQUIRE(RunningCountSettlesAt(0));
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    TStopSignal stop;
    const TFetchDeadlines deadlines(Limits(), stop);
    CHECK_FALSE(CallInBackground(
        [released] {
            released.wait();
            return 1;
        },
        deadlines, TClock::now() + 50ms));
    CHECK(TThread::RunningCount() == 1);
    release.set_value();
    CHECK(RunningCountSettlesAt(0));
}

TEST_CASE("a detached job counts as running until it has ended") {
    // Windows' proxy settings are read so at the first key, and the program may end meanwhile.
    REQUIRE(RunningCountSettlesAt(0));
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    REQUIRE(RunDetached([released] { released.wait(); }));
    CHECK(TThread::RunningCount() == 1);
    release.set_value();
    CHECK(RunningCountSettlesAt(0));
}

TEST_CASE("localhost is looked up to loopback addresses, each once, with the port") {
    TStopSignal stop;
    const TFetchDeadlines deadlines(Limits(), stop);
    const std::vector<TIpAddress> addresses = LookUpHost(u"localhost", 8443, deadlines);
    REQUIRE_FALSE(addresses.empty());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        CHECK(addresses[i].Port == 8443);
        CHECK(std::count(addresses.begin(), addresses.end(), addresses[i]) == 1);
    }
    const bool hasLoopback =
        std::find(addresses.begin(), addresses.end(), Loopback(8443)) != addresses.end() ||
        std::find(addresses.begin(), addresses.end(), *LiteralAddress(u"::1", 8443)) !=
            addresses.end();
    CHECK(hasLoopback);
}

TEST_CASE("a refused connect fails with its reason") {
    TStopSignal stop;
    const TFetchDeadlines deadlines(Limits(), stop);
    std::optional<std::string> reason;
    try {
        TTcpSocket socket = TTcpSocket::StartConnect(Loopback(Servers.Port("refused")));
        REQUIRE(TTcpSocket::WaitForConnect({&socket}, deadlines.End(), deadlines) == 0u);
        reason = socket.ConnectOutcome();
    } catch (const ELoadError& error) {
        reason = Utf8Of(error.Message()); // the system may refuse at once
    }
    REQUIRE(reason);
    CHECK(reason->find("could not connect") != std::string::npos);
}

TEST_CASE("a send to a server that has gone is a false, and the program goes on") {
    TStopSignal stop;
    const TFetchDeadlines deadlines(Limits(), stop);
    TTcpSocket socket = Connect(Servers.Port("good"), deadlines);
    // No TLS: the server gives up on it and closes. The first sends may still go out before its
    // reset comes back; after it, a send must fail without the signal that would end us.
    CHECK(WaitUntil([&] { return !socket.SendAll("no handshake\r\n", deadlines); }));
    CHECK_FALSE(socket.SendAll("still none\r\n", deadlines)); // where the signal would come
    char buffer[16];
    CHECK(socket.ReceiveSome(buffer, sizeof buffer) == 0);
}

TEST_CASE("a connect that hangs is given up at its own time, or at the deadline") {
    const LoopbackBlackhole blackhole;
    REQUIRE(blackhole.port() != 0);
    TStopSignal stop;
    const TFetchDeadlines deadlines(Limits(300ms), stop);
    TTcpSocket socket = TTcpSocket::StartConnect(Loopback(blackhole.port()));
    TTcpSocket closed; // left out of the wait
    const auto start = TClock::now();
    CHECK_FALSE(TTcpSocket::WaitForConnect({&closed, &socket}, start + 100ms, deadlines));
    CHECK(TClock::now() - start >= 100ms);
    CHECK(MessageOf([&] {
              TTcpSocket::WaitForConnect({&socket}, TClock::now() + 10s, deadlines);
          }) == u"no answer in time");
    CHECK(deadlines.Passed());
}

TEST_CASE("a wait on a server that never speaks ends at the stop at once, or at the deadline") {
    struct TCase {
        const char* Name;
        std::chrono::milliseconds Idle;
        bool Raise; // from another thread, while the wait goes on
        const char16_t* Failure;
    };
    const TCase cases[] = {
        {"the stop", 5000ms, true, u"the network thread is stopping"},
        {"the idle deadline", 200ms, false, u"no answer in time"},
    };
    for (const TCase& each : cases) {
        CAPTURE(each.Name);
        TStopSignal stop;
        TFetchDeadlines deadlines(Limits(each.Idle), stop);
        TTcpSocket socket = Connect(Servers.Port("silent"), deadlines);
        std::jthread raiser; // joined however the case ends
        if (each.Raise) {
            raiser = std::jthread([&stop] {
                std::this_thread::sleep_for(100ms);
                stop.Raise();
            });
        }
        const auto start = TClock::now();
        // As a caller reads: a wait may end with nothing to read, and the read comes again.
        CHECK(MessageOf([&] {
                  char byte;
                  while (socket.ReceiveSome(&byte, 1) == TTcpSocket::WouldBlock) {
                      socket.WaitReadable(deadlines);
                  }
              }) == each.Failure);
        const auto waited = TClock::now() - start;
        if (raiser.joinable()) {
            raiser.join();
        }
        CHECK(waited < std::min<TClock::duration>(each.Idle, 1s) + 500ms);
        CHECK(stop.Raised() == each.Raise);
        // A TLS handshake waits the same way.
        TTlsContext context;
        TTlsStream stream(std::move(socket), context, Target("silent"));
        CHECK(MessageOf([&] { stream.Handshake(deadlines); }) == each.Failure);
    }
}

TEST_CASE("a GET over TLS to a server the test CA vouches for") {
    TStopSignal stop;
    TFetchDeadlines deadlines(Limits(), stop);
    TTlsContext context;
    TTlsStream stream(Connect(Servers.Port("good"), deadlines), context, Target("good"));
    stream.Handshake(deadlines);
    REQUIRE(stream.Send(Request("/ok"), deadlines));
    const std::string answer = ReadAnswer(stream, deadlines);
    CHECK(answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0);
    CHECK(BodyOf(answer) == OkBody);
}

TEST_CASE("a server whose certificate does not hold up is refused in the handshake") {
    struct TCase {
        const char* Server;
        bool WithCa;
        const char16_t* Host;
    };
    const TCase cases[] = {
        {"good", false, u"api.vk.ru"},      // a root the system does not trust
        {"wrong-name", true, u"api.vk.ru"}, // for other.test
        {"foreign-ca", true, u"api.vk.ru"}, // by a CA nobody handed over
        {"good", true, u"vk.ru"},           // the certificate's name, but for another host
        {"good", true, u""},                // no name to check is no pass
    };
    TTlsContext context; // shared, as the network thread's is: a kept session changes nothing
    for (const TCase& each : cases) {
        CAPTURE(each.Server);
        CAPTURE(each.WithCa);
        CAPTURE(Utf8Of(each.Host));
        TStopSignal stop;
        TFetchDeadlines deadlines(Limits(), stop);
        TFetchTarget target = Target(each.Server, each.WithCa);
        target.Host = each.Host;
        CHECK_THROWS_AS(TTlsStream(Connect(Servers.Port(each.Server), deadlines), context, target)
                            .Handshake(deadlines),
                        ELoadError);
    }
}

TEST_CASE("an idle connection is quiet through the session tickets, and not after data or end") {
    TStopSignal stop;
    TFetchDeadlines deadlines(Limits(), stop);
    TTlsContext context;

    TTlsStream idle(Connect(Servers.Port("good"), deadlines), context, Target("good"));
    idle.Handshake(deadlines);
    CHECK(idle.Quiet());
#ifndef _WIN32
    // The server's TLS 1.3 tickets come after the handshake; a quiet check takes them in.
    bool quietThroughout = true;
    CHECK(WaitUntil([&] {
        quietThroughout = idle.Quiet() && quietThroughout;
        return TlsSessionCounts(context).Received > 0;
    }));
    CHECK(quietThroughout);
#endif

    SUBCASE("an answer that came unasked is no quiet, and stays to be read") {
        REQUIRE(idle.Send(Request("/ok"), deadlines));
        CHECK(WaitUntil([&] { return !idle.Quiet(); }));
        const std::string answer = ReadAnswer(idle, deadlines);
        CHECK(answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0);
        CHECK(BodyOf(answer) == OkBody);
    }
    SUBCASE("a server that has closed is no quiet") {
        REQUIRE(idle.Send(Request("/close-after"), deadlines));
        CHECK(BodyOf(ReadAnswer(idle, deadlines)) == OkBody);
        CHECK(WaitUntil([&] { return !idle.Quiet(); }));
        CHECK_FALSE(idle.Receive(deadlines));
        CHECK_FALSE(idle.Send(Request("/ok"), deadlines));
    }
}

TEST_CASE("a second connection to the same server resumes the session") {
    TStopSignal stop;
    TFetchDeadlines deadlines(Limits(), stop);
    TTlsContext context;
    for (int connection = 0; connection < 2; ++connection) {
        CAPTURE(connection);
        TTlsStream stream(Connect(Servers.Port("good"), deadlines), context, Target("good"));
        stream.Handshake(deadlines);
        REQUIRE(stream.Send(Request("/ok"), deadlines));
        CHECK(BodyOf(ReadAnswer(stream, deadlines)) == OkBody);
    }
#ifndef _WIN32
    CHECK(TlsSessionCounts(context).Resumed == 1);
#endif
}

int main(int argc, char** argv) {
    const std::string option = "--fixture=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(option, 0) == 0) {
            Servers.Load(std::string(argv[i]).substr(option.size()));
        }
    }
    if (Servers.CaPem.empty() || !Servers.Ports.count("good")) {
        std::fprintf(stderr, "test_system_network: run it through fetch_test_server.py\n");
        return 2;
    }
    doctest::Context context(argc, argv);
    return context.run();
}
