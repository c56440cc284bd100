// SPDX-License-Identifier: MIT

#include "platform/fetch/HttpsClient.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/ConnectionRace.h"
#include "platform/fetch/HttpsFetch.h"
#include "platform/fetch/ProxyTunnel.h"
#include "platform/fetch/SystemProxy.h"

#include <optional>

namespace {

// Servers close idle connections after about 75 s; one older than this may also have been
// dropped silently on the way, which would hold a request until the idle limit.
constexpr std::chrono::milliseconds MaxIdleReuse{60000};

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 204 and 205 carry no document, and a 206 answers a range that was never asked for.
bool IsSuccessWithBody(int status) {
    return status >= 200 && status <= 299 && status != 204 && status != 205 && status != 206;
}

// 413 Content Too Large, 414 URI Too Long.
bool IsTooLarge(int status) {
    return status == 413 || status == 414;
}

// A secret, since it may carry the key: wiped once sent.
TSecret RequestFor(const TFetchUrl& url, const std::optional<std::string>& form,
                   const std::optional<TSecret>& bearerToken) {
    TSecret request((form ? "POST " : "GET ") + url.Target +
                    " HTTP/1.1\r\nHost: " + url.HostHeader() +
                    "\r\nUser-Agent: Quorbel/" QUORBEL_VERSION
                    "\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n");
    if (form) {
        request.Append("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(form->size()) + "\r\n");
    }
    if (bearerToken) {
        request.Append("Authorization: Bearer ");
        request.Append(bearerToken->View());
        request.Append("\r\n");
    }
    request.Append("\r\n");
    if (form) {
        request.Append(*form);
    }
    return request;
}

// Both are https already; the host is held lower-cased.
bool SameOrigin(const TFetchUrl& one, const TFetchUrl& other) {
    return one.Host == other.Host && one.Port == other.Port;
}

} // namespace

std::optional<TFetchAddress> FetchAddressOf(const TString& address, TFetchTargetFor targetFor) {
    std::optional<TFetchUrl> url = ParseHttpsUrl(address);
    if (!url) {
        return std::nullopt;
    }
    TFetchTarget target = targetFor(TextOfAscii(url->Host), url->Port);
    return TFetchAddress{std::move(*url), std::move(target)};
}

TFetchTarget THttpsClient::TargetOf(const TFetchUrl& url) const {
    return FTargetFor(TextOfAscii(url.Host), url.Port);
}

bool THttpsClient::KeptConnectionUsable(const TFetchTarget& target) {
    if (!FConnection) {
        return false;
    }
    if (FConnection->Target.SameServer(target) &&
        TFetchDeadlines::TClock::now() - FConnection->IdleSince < MaxIdleReuse &&
        FConnection->Tls->Quiet()) {
        return true;
    }
    // An idle connection that talks, or has ended, is not one to send a request on.
    FConnection.reset();
    return false;
}

void THttpsClient::Open(const TFetchTarget& target, TFetchDeadlines& deadlines) {
    FConnection.reset();
    // A fetch that waited out its idle limit behind a warm-up to the same silent server has
    // nothing left to try with: a step's start renews the limit only while it still runs.
    if (deadlines.Passed()) {
        deadlines.FailWait();
    }
    TTcpSocket socket;
    if (const std::optional<TProxyServer> proxy =
            SystemProxyFor(Utf8Of(target.Host), target.Port, deadlines)) {
        socket =
            ConnectToAny(AddressesOf(TextOfAscii(proxy->Host), proxy->Port, deadlines), deadlines);
        deadlines.Progress();
        OpenTunnel(socket, *proxy, target, deadlines);
    } else {
        socket = ConnectToAny(AddressesOf(target, deadlines), deadlines);
    }
    deadlines.Progress();
    auto tls = std::make_unique<TTlsStream>(std::move(socket), FTls, target);
    tls->Handshake(deadlines);
    deadlines.Progress();
    FConnection = std::make_unique<TConnection>(
        TConnection{target, std::move(tls), TFetchDeadlines::TClock::now()});
}

void THttpsClient::SetUpConnection(const TFetchAddress& address) {
    const TFetchTarget& target = address.Target;
    if (KeptConnectionUsable(target)) {
        return;
    }
    TFetchDeadlines deadlines(target.Limits, FStop);
    try {
        Open(target, deadlines);
    } catch (const ELoadError&) {
        FConnection.reset(); // the fetch that follows tries for itself
    }
}

void THttpsClient::Exchange(std::string_view request, const TFetchTarget& target,
                            THttpResponseParser& parser, TFetchDeadlines& deadlines) {
    bool onKeptConnection = KeptConnectionUsable(target);
    if (!onKeptConnection) {
        Open(target, deadlines);
    }
    for (;;) {
        bool closed = false;
        try {
            closed = !FConnection->Tls->Send(request, deadlines);
            deadlines.Progress();
            while (!closed) {
                std::optional<std::string> bytes = FConnection->Tls->Receive(deadlines);
                if (!bytes) {
                    closed = true;
                } else {
                    deadlines.Progress();
                    if (parser.Feed(*bytes) != THttpResponseParser::TState::NeedMore) {
                        break;
                    }
                }
            }
        } catch (const ELoadError&) {
            // A kept connection may have gone bad while it waited (a reset, an alert): before a
            // byte of the answer, the request is safe to send once more. A deadline or the stop
            // ends the fetch as it is.
            if (!onKeptConnection || parser.AnyByteReceived() || deadlines.Passed() ||
                deadlines.Stop().Raised()) {
                throw;
            }
            closed = true;
        }
        if (!closed || parser.FinishOnClose() == THttpResponseParser::TState::Complete) {
            break;
        }
        if (onKeptConnection && !parser.AnyByteReceived()) {
            // The kept connection ended before the server answered the request: once more, on a
            // new connection, and never again.
            onKeptConnection = false;
            parser = THttpResponseParser(target.Limits.Response);
            Open(target, deadlines);
            continue;
        }
        FConnection.reset();
        FailLoad(parser.CurrentState() == THttpResponseParser::TState::Failed
                     ? parser.Error()
                     : "the server closed the connection before the answer was complete");
    }
    if (parser.CurrentState() == THttpResponseParser::TState::Complete && parser.Reusable()) {
        FConnection->IdleSince = TFetchDeadlines::TClock::now();
    } else {
        FConnection.reset();
    }
}

std::string THttpsClient::Get(const TString& address, const std::optional<TSecret>& bearerToken,
                              TFetchDeadlines::TClock::time_point askedAt) {
    const std::optional<TFetchAddress> parsed = FetchAddressOf(address, FTargetFor);
    if (!parsed) {
        FailLoad("not an https address");
    }
    return Get(*parsed, bearerToken, askedAt);
}

std::string THttpsClient::Get(const TFetchAddress& address, const std::optional<std::string>& form,
                              const std::optional<TSecret>& bearerToken,
                              TFetchDeadlines::TClock::time_point askedAt) {
    if (bearerToken && !IsSendableBearerToken(bearerToken->View())) {
        FailLoad("the access key cannot go into a request");
    }
    std::optional<TSecret> token = bearerToken; // dropped for good on leaving the origin
    std::optional<std::string> posted = form;   // dropped for good on a redirect to a GET
    std::optional<TFetchUrl> url = address.Url;
    TFetchTarget target = address.Target;
    TFetchDeadlines deadlines(target.Limits, FStop, askedAt);
    for (int redirects = 0;;) {
        THttpResponseParser parser(target.Limits.Response);
        try {
            Exchange(RequestFor(*url, posted, token).View(), target, parser, deadlines);
        } catch (const ELoadError&) {
            FConnection.reset(); // left in the middle of an exchange, it can carry no other
            throw;
        }
        if (parser.CurrentState() == THttpResponseParser::TState::Failed) {
            FailLoad(parser.Error());
        }
        const int status = parser.Status();
        if (IsRedirect(status)) {
            const std::string location = parser.Header("location");
            const std::optional<std::string> next = ResolveReference(*url, location);
            if (!next) {
                FailLoad("redirect without a target");
            }
            std::optional<TFetchUrl> nextUrl = ParseHttpsUrl(TextOfAscii(*next));
            if (!nextUrl) {
                FailLoad("redirect to an address that is not https or not valid");
            }
            if (!SameOrigin(*nextUrl, *url)) {
                token.reset();
            }
            if (status != 307 && status != 308) {
                posted.reset();
            }
            url = std::move(nextUrl);
            if (++redirects > target.Limits.MaxRedirects) {
                FailLoad("too many redirects");
            }
            target = TargetOf(*url);
            deadlines.SetIdle(target.Limits.IdleTimeout);
            continue;
        }
        if (IsTooLarge(status)) {
            throw ERequestTooLarge(u"HTTP status " + TextOfAscii(std::to_string(status)));
        }
        if (!IsSuccessWithBody(status)) {
            FailLoad("HTTP status " + std::to_string(status));
        }
        return parser.Body();
    }
}
