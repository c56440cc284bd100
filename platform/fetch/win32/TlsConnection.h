// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchTarget.h"
#include "platform/fetch/win32/FetchDeadlines.h"
#include "platform/fetch/win32/Schannel.h"
#include "platform/fetch/win32/Socket.h"

#include <optional>
#include <string>
#include <string_view>

// Schannel's client credentials, kept for the life of the network thread: Schannel caches TLS
// sessions per credentials handle, so a new connection to the same server resumes the last
// session and saves a round trip.
class TTlsCredentials {
public:
    TTlsCredentials() = default;
    ~TTlsCredentials();
    TTlsCredentials(const TTlsCredentials&) = delete;
    TTlsCredentials& operator=(const TTlsCredentials&) = delete;

    // Acquired on first use; throws EXmlLoadError when Schannel refuses.
    CredHandle& Handle();

private:
    CredHandle FHandle{};
    bool FAcquired = false;
};

// One TLS client connection over Schannel on a connected socket.
class TTlsConnection {
public:
    TTlsConnection(TSocket socket, TTlsCredentials& credentials, const TFetchTarget& target);
    // Says close_notify when there is room for it, and closes the socket.
    ~TTlsConnection();
    TTlsConnection(const TTlsConnection&) = delete;
    TTlsConnection& operator=(const TTlsConnection&) = delete;

    // The handshake, with the target's host as the server name, then the check of the server's
    // certificate (CheckServerCertificate). Throws EXmlLoadError on any failure.
    void Handshake(TFetchDeadlines& deadlines);

    // False when the connection was gone before all of it went out.
    bool Send(std::string_view bytes, TFetchDeadlines& deadlines);

    // The next decrypted bytes, waiting for them; std::nullopt once the server has closed the
    // connection (close_notify, or the TCP end). Throws EXmlLoadError on a deadline or on bytes
    // that are no TLS.
    std::optional<std::string> Receive(TFetchDeadlines& deadlines);

    // For a connection that waited unused: true while nothing has come on it, not even its end.
    bool Quiet();

private:
    // Reads more of the server's bytes into FReceived; false once the connection has ended.
    bool ReadMore(TFetchDeadlines& deadlines);
    // The handshake's rounds, from the start or, after a renegotiation, from FReceived.
    void RunHandshake(TFetchDeadlines& deadlines, bool initial);

    TSocket FSocket;
    TTlsCredentials& FCredentials;
    std::wstring FServerName;
    const TFetchTarget FTarget;
    CtxtHandle FContext{};
    bool FHaveContext = false;
    SecPkgContext_StreamSizes FSizes{};
    std::string FReceived; // the server's bytes not yet decrypted
    bool FEnded = false;   // the server closed its side
};
