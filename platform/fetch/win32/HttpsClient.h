// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchTarget.h"
#include "platform/core/HttpResponseParser.h"
#include "platform/fetch/win32/FetchDeadlines.h"
#include "platform/fetch/win32/FetchUrl.h"
#include "platform/fetch/win32/TlsConnection.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// A small strict HTTP/1.1 client over one kept-alive TLS connection: GET only, identity encoding
// only, one request at a time, on the thread that calls it, blocking. A GET goes out once more,
// on a new connection, only when a kept connection turns out closed before any byte of its
// answer came; nothing else is retried. Where each address goes, and how its server is checked,
// comes from FetchTargetFor.
class THttpsClient {
public:
    // `stop` ends every wait early: the network thread is to end.
    explicit THttpsClient(HANDLE stop) : FStop(stop) {}
    THttpsClient(const THttpsClient&) = delete;
    THttpsClient& operator=(const THttpsClient&) = delete;

    // The body of a 2xx answer, redirects followed; throws EXmlLoadError on any failure. The
    // bearer token goes only to the address's own origin: FetchHttps in
    // platform/core/HttpsFetch.h says how.
    std::string Get(const TString& address,
                    const std::optional<std::string>& bearerToken = std::nullopt);

    // Opens a connection to the address's server, TLS and all, without sending anything, unless
    // a fresh one is open. Failures only leave no connection behind.
    void Prepare(const TString& address);

    // Closes the kept connection.
    void Drop() { FConnection.reset(); }

private:
    struct TConnection {
        TFetchTarget Target;
        std::unique_ptr<TTlsConnection> Tls;
        std::chrono::steady_clock::time_point IdleSince;
    };

    bool KeptConnectionUsable(const TFetchTarget& target);
    void Open(const TFetchTarget& target, TFetchDeadlines& deadlines);
    // One request and its answer, on the kept connection or a new one.
    void Exchange(const std::string& request, const TFetchTarget& target,
                  THttpResponseParser& parser, TFetchDeadlines& deadlines);

    const HANDLE FStop;
    TTlsCredentials FCredentials;
    std::unique_ptr<TConnection> FConnection;
};
