// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Secret.h"
#include "platform/fetch/FetchDeadlines.h"
#include "platform/fetch/FetchTarget.h"
#include "platform/fetch/FetchUrl.h"
#include "platform/fetch/HttpResponseParser.h"
#include "platform/fetch/TlsContext.h"
#include "platform/fetch/TlsStream.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// One fetch's address as parsed, and where its requests go: made once, when the fetch is asked for.
struct TFetchAddress {
    TFetchUrl Url;
    TFetchTarget Target;
};

// std::nullopt for an address that is not one to fetch (ParseHttpsUrl).
std::optional<TFetchAddress> FetchAddressOf(const TString& address, TFetchTargetFor targetFor);

// A small strict HTTP/1.1 client over one kept-alive TLS connection: GET, or POST of a form that
// only asks (PostHttpsForm), identity encoding only, one request at a time, on the thread that
// calls it, blocking. A request goes out once more, on a new connection, only when a kept
// connection fails before any byte of its answer came; nothing else is retried. Where each address
// goes, and how its server is checked, comes from `targetFor`; the system's proxy, where it names
// one, is reached through a CONNECT tunnel.
class THttpsClient {
public:
    // `stop` ends every wait early: the network thread is to end.
    THttpsClient(TFetchTargetFor targetFor, const TStopSignal& stop)
        : FTargetFor(targetFor), FStop(stop) {}
    THttpsClient(const THttpsClient&) = delete;
    THttpsClient& operator=(const THttpsClient&) = delete;

    // The body of a 2xx answer, redirects followed; throws ELoadError on any failure. The
    // deadlines count from `askedAt`, when the fetch was asked for: time it spent waiting behind
    // a warm-up is its own. The bearer token goes only to the address's own origin: FetchHttps
    // in platform/fetch/HttpsFetch.h says how.
    std::string Get(const TFetchAddress& address, const std::optional<TSecret>& bearerToken,
                    TFetchDeadlines::TClock::time_point askedAt) {
        return Get(address, std::nullopt, bearerToken, askedAt);
    }
    // The same with a form to POST in place of the GET; ERequestTooLarge when the server refuses
    // the request as too large.
    std::string Get(const TFetchAddress& address, const std::optional<std::string>& form,
                    const std::optional<TSecret>& bearerToken,
                    TFetchDeadlines::TClock::time_point askedAt);
    // The same for an address not parsed yet.
    std::string Get(const TString& address, const std::optional<TSecret>& bearerToken,
                    TFetchDeadlines::TClock::time_point askedAt);

    // Opens a connection to the address's server, TLS and all, without sending anything, unless
    // a fresh one is open; on the calling thread, blocking. Failures only leave no connection
    // behind.
    void SetUpConnection(const TFetchAddress& address);

    // Closes the kept connection.
    void Drop() { FConnection.reset(); }

private:
    struct TConnection {
        TFetchTarget Target;
        std::unique_ptr<TTlsStream> Tls;
        TFetchDeadlines::TClock::time_point IdleSince;
    };

    TFetchTarget TargetOf(const TFetchUrl& url) const;
    bool KeptConnectionUsable(const TFetchTarget& target);
    void Open(const TFetchTarget& target, TFetchDeadlines& deadlines);
    // One request and its answer, on the kept connection or a new one.
    void Exchange(std::string_view request, const TFetchTarget& target, THttpResponseParser& parser,
                  TFetchDeadlines& deadlines);

    const TFetchTargetFor FTargetFor;
    const TStopSignal& FStop;
    TTlsContext FTls;
    std::unique_ptr<TConnection> FConnection;
};
