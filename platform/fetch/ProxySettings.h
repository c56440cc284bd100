// SPDX-License-Identifier: MIT
#pragma once

// The proxy settings of both systems as text, read the same way everywhere: a proxy's address as
// curl reads https_proxy, curl's no_proxy list, and WinINet's ProxyServer and bypass strings.
//
// A setting that names a proxy this fetch cannot speak to (TLS to the proxy, SOCKS, a malformed
// address) throws ELoadError rather than reading as no proxy: where the user asked for a
// proxy, a direct connection may leak past an office's gateway, and curl fails such a setting
// too. Only an empty setting, or a host on a bypass list, means a direct connection. No message
// repeats the address, which may carry a password.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An HTTP proxy that tunnels with CONNECT.
struct TProxyServer {
    std::string Host; // a name or a literal address, without brackets
    std::uint16_t Port = 8080;
    // "user:password" as written in the proxy's address, percent-decoded; sent as Basic.
    std::optional<std::string> Credentials;

    bool operator==(const TProxyServer&) const = default;
};

// curl's port for a proxy address that names none; WinINet's is HTTP's own.
constexpr std::uint16_t CurlDefaultProxyPort = 1080;
constexpr std::uint16_t WinInetDefaultProxyPort = 80;

// `[http://][user[:password]@]host[:port][/...]`, the scheme in any case, an IPv6 address in
// brackets; a path after the authority is ignored, as curl ignores it. User and password are
// percent-decoded; a user without a password is sent with an empty one, as curl sends it.
// std::nullopt for an empty setting (blanks alone).
std::optional<TProxyServer> ParseProxyAddress(std::string_view address,
                                              std::uint16_t defaultPort = CurlDefaultProxyPort);

// True when curl's no_proxy list exempts `host` (a name, or a literal address with or without
// brackets): entries separated by commas or blanks; `*` matches every host; a name matches
// itself and the names below it, a leading dot or not, in any case; an address matches the
// same address, or falls in a CIDR range (`10.0.0.0/8`, `fd00::/8`).
bool NoProxyExempts(std::string_view noProxy, std::string_view host);

// True when WinINet's bypass list (ProxyOverride) sends `host` direct: entries separated by `;`
// or blanks, each matched with its `*` wildcards against the host and against `host:port`;
// `<local>` stands for a name without a dot. Loopback (localhost, 127.0.0.0/8, ::1) is bypassed
// unless the list holds `<-loopback>`, as on Windows.
bool BypassListExempts(std::string_view bypassList, std::string_view host, std::uint16_t port);

// The proxy for https in WinINet's ProxyServer string (or in a PAC answer as WinHTTP gives
// it): `host:port`, which serves every scheme, or `http=…;https=…;socks=…`, of which https's
// entry serves. A list without one for https is a direct connection, unless it names a SOCKS
// proxy, which Windows would use for https and this fetch cannot. Of several, the first.
std::optional<TProxyServer> WinInetProxyForHttps(std::string_view proxyServer);

// The proxy to take from libproxy's answer, its entries in the order to try them: the first
// `http://` entry, or a direct connection where `direct://` comes first (or nothing is named).
// Throws when every entry is of a kind this fetch cannot use.
std::optional<TProxyServer> FirstUsableProxy(const std::vector<std::string>& proxies);
