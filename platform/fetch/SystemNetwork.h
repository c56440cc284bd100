// SPDX-License-Identifier: MIT
#pragma once

// What the fetch takes from the system: host lookups, non-blocking TCP sockets whose every wait
// ends at the fetch's deadlines or at the network thread's stop, and TLS over a connected socket
// with the server's certificate checked by the system's own means. Everything above it (the
// request, redirects, keep-alive, racing, proxies, the deadlines themselves) is shared; each
// system's part lies in its own folder (linux/, win32/). Failures throw ELoadError.

#include "platform/core/Text.h"
#include "platform/fetch/FetchTarget.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A flag that, once raised, stays raised for every wait after: the system's waitable object (an
// eventfd on Linux, a manual-reset event on Windows). Throws EOutOfResources where the system
// gives none. The system's part.
class TSystemEvent {
public:
    TSystemEvent();
    ~TSystemEvent();
    TSystemEvent(const TSystemEvent&) = delete;
    TSystemEvent& operator=(const TSystemEvent&) = delete;

    void Raise();
    bool Raised() const;
    std::intptr_t Handle() const { return FHandle; }

private:
    std::intptr_t FHandle;
};

// What ended a WaitForEither: the first event, the second, or the time.
enum class TEventWait { First, Second, Timeout };

// Waits up to `milliseconds` for either event, the first preferred where both are raised. It
// may end early as a Timeout (an interrupted wait): a caller looks at its clock. Throws
// ELoadError where the system refuses the wait. The system's part.
TEventWait WaitForEither(const TSystemEvent& first, const TSystemEvent& second, int milliseconds);

// Raised once when the network thread is to end; every wait of the fetch then ends at once.
class TStopSignal {
public:
    void Raise() { FEvent.Raise(); }
    bool Raised() const { return FEvent.Raised(); }
    const TSystemEvent& Event() const { return FEvent; }
    std::intptr_t Handle() const { return FEvent.Handle(); }

private:
    TSystemEvent FEvent;
};

// The two deadlines of one fetch. The idle deadline starts again whenever something arrives or
// a new step of the fetch begins (the connection's set-up, the request); the total one never.
class TFetchDeadlines {
public:
    using TClock = std::chrono::steady_clock;

    // Both count from `start`: when the fetch was asked for.
    TFetchDeadlines(const TFetchLimits& limits, const TStopSignal& stop,
                    TClock::time_point start = TClock::now())
        : FTotalEnd(start + limits.TotalTimeout), FIdle(limits.IdleTimeout),
          FIdleEnd(start + FIdle), FStop(stop) {}

    void Progress() { FIdleEnd = TClock::now() + FIdle; }
    // A redirect to another server brings that server's idle limit.
    void SetIdle(std::chrono::milliseconds idle) {
        FIdle = idle;
        Progress();
    }

    TClock::time_point End() const { return std::min(FTotalEnd, FIdleEnd); }
    bool Passed() const { return TClock::now() >= End(); }
    const TStopSignal& Stop() const { return FStop; }

    // Milliseconds until `until` (at most the nearer deadline), rounded up, for the system's waits.
    int MillisecondsTo(TClock::time_point until) const;
    int MillisecondsLeft() const;

    // Throws the failure of a wait that ended without its event: the stop, or a deadline.
    [[noreturn]] void FailWait() const;

private:
    TClock::time_point FTotalEnd;
    std::chrono::milliseconds FIdle;
    TClock::time_point FIdleEnd;
    const TStopSignal& FStop;
};

// An IPv4 or IPv6 address with its port.
struct TIpAddress {
    bool V6 = false;
    std::array<std::uint8_t, 16> Bytes{}; // IPv4 in the first four
    std::uint32_t ScopeId = 0;            // of a link-local IPv6 address
    std::uint16_t Port = 0;

    // An IPv4-mapped IPv6 address travels over IPv4.
    bool TravelsOverIpv4() const;
    bool operator==(const TIpAddress&) const = default;
};

// The address a literal host stands for, read by the strict reader (AddressText.h) the same on
// every system: IPv4 in four decimal parts alone ("127.0.0.1", never "127.1"), IPv6 without
// brackets ("::1"), its zone after a `%` by number or by the interface's name; std::nullopt for
// a name.
std::optional<TIpAddress> LiteralAddress(TStringView host, std::uint16_t port);

// The addresses of a name, in the system's order, without duplicates. The lookup runs on a
// thread of its own that nothing waits for beyond the deadlines: a resolver that never answers
// holds neither the fetch nor the end of the program. Fails when the name has none, or is not
// an ASCII name the system's resolver could take whole.
std::vector<TIpAddress> LookUpHost(TStringView host, std::uint16_t port,
                                   const TFetchDeadlines& deadlines);

// What the system's resolver said of a name: its error (0 for none) and the addresses it gave,
// in its order, duplicates and all.
struct TResolvedHost {
    int Error = 0;
    std::vector<TIpAddress> Addresses;
};

// The system's resolver (getaddrinfo, GetAddrInfoW) for an ASCII name, blocking for as long as
// it takes. The system's part, beneath LookUpHost.
TResolvedHost ResolveHostName(const std::string& name, std::uint16_t port);

// The index of the network interface that an IPv6 zone names by name (fe80::1%eth0), where the
// system knows one. The system's part, beneath LiteralAddress.
std::optional<std::uint32_t> InterfaceIndexOf(const std::string& name);

// A non-blocking TCP socket.
class TTcpSocket {
public:
    TTcpSocket();
    ~TTcpSocket();
    TTcpSocket(TTcpSocket&& other) noexcept;
    TTcpSocket& operator=(TTcpSocket&& other) noexcept;
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // Starts connecting, with TCP_NODELAY set. Fails when the system refuses at once.
    static TTcpSocket StartConnect(const TIpAddress& address);

    // Waits until one of the connecting sockets has its outcome, or until `until`. Returns the
    // index of that socket, or std::nullopt at `until`; throws at the deadlines or the stop.
    static std::optional<std::size_t> WaitForConnect(const std::vector<TTcpSocket*>& attempts,
                                                     TFetchDeadlines::TClock::time_point until,
                                                     const TFetchDeadlines& deadlines);
    // After WaitForConnect named this socket: std::nullopt once connected, else the reason.
    std::optional<std::string> ConnectOutcome();

    bool IsOpen() const;

    // Reads what is there without waiting: the count of bytes read, 0 once the peer has closed
    // or reset the connection, or WouldBlock.
    static constexpr int WouldBlock = -1;
    int ReceiveSome(char* buffer, std::size_t size);
    // Waits until there is something to read (or the end); throws at the deadlines or the stop.
    // It may also return with nothing there (on Windows, the socket's one event tells of room to
    // send too): a caller tries its read again.
    void WaitReadable(const TFetchDeadlines& deadlines);

    // False when the connection is gone before all of it was taken.
    bool SendAll(std::string_view bytes, const TFetchDeadlines& deadlines);
    // One attempt that never waits, for a farewell nobody waits for.
    void SendIfRoom(std::string_view bytes);

    void Close();

private:
    struct TState; // the system's handle and whatever it waits with
    std::unique_ptr<TState> FState;
};

// Across the fetch, Prepare… starts a thing in the background and returns at once; SetUp… does it
// now, on the caller's thread.
//
// The system's TLS made ready for a first connection: its libraries loaded, whatever its first
// context reads done once. It waits for nothing of the network. The system's part.
void SetUpTls();
// Runs SetUpTls on a thread of its own, once, so that it goes by beside the proxy's settings,
// the lookup and the connect.
void PrepareTls();
// Waits for PrepareTls's set-up, if one runs: a TTlsContext does before its first connection,
// and before it goes, so that the set-up does not run on into the end of the program.
void WaitForTlsSetUp();

// What TLS keeps for the life of the network thread: the system's context and its session
// cache, so that a new connection to the same server resumes the last session.
class TTlsContext {
public:
    TTlsContext();
    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    // The system's context and cache, made on first use once the set-up has run: throws
    // ELoadError when the system refuses, and tries again on the next call.
    struct TState;
    TState& State();

private:
    // The system's: TState is complete there alone.
    static TState* NewState();
    struct TStateFree {
        void operator()(TState* state) const;
    };
    std::unique_ptr<TState, TStateFree> FState;
};

// One TLS client connection on a connected socket: TLS 1.2 or 1.3, ALPN http/1.1, the peer as
// TlsPeerOf (TlsPeer.h) makes it of the target: a name sent as SNI, an address as none.
class TTlsStream {
public:
    TTlsStream(TTcpSocket socket, TTlsContext& context, const TFetchTarget& target);
    // Says close_notify when there is room for it, and closes the socket.
    ~TTlsStream();
    TTlsStream(const TTlsStream&) = delete;
    TTlsStream& operator=(const TTlsStream&) = delete;

    // The handshake, then the check of the server's certificate: a chain to a root the system
    // trusts (or, where the target carries them, exactly to one of its extra CA certificates),
    // valid now, for server authentication, holding the peer's name, or its address as an
    // address. Nothing is fetched from elsewhere to build the chain: a server that leaves out an
    // intermediate is refused.
    void Handshake(TFetchDeadlines& deadlines);

    // False when the connection was gone before all of it went out.
    bool Send(std::string_view bytes, const TFetchDeadlines& deadlines);

    // The next decrypted bytes, waiting for them; std::nullopt once the server has closed the
    // connection (close_notify, or the TCP end). Throws on a deadline or on bytes that are no TLS.
    std::optional<std::string> Receive(const TFetchDeadlines& deadlines);

    // For a connection that waited unused: true while no application data and no end came on
    // it. TLS records that carry neither (a TLS 1.3 session ticket, say) are taken in and leave
    // it quiet. Never waits.
    bool Quiet();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
