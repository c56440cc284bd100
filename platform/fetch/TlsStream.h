// SPDX-License-Identifier: MIT
#pragma once

// TLS over a connected socket, with the server's certificate checked by the system's own means:
// each system's part, in linux/TlsStream.cpp and win32/TlsStream.cpp, which also define the
// state of TTlsContext (TlsContext.h). Failures throw ELoadError.

#include "platform/fetch/FetchDeadlines.h"
#include "platform/fetch/FetchTarget.h"
#include "platform/fetch/TcpSocket.h"
#include "platform/fetch/TlsContext.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The system's TLS made ready for a first connection: its libraries loaded, whatever its first
// context reads done once. It waits for nothing of the network. The system's part.
void SetUpTls();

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
