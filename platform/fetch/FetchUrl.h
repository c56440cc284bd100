// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An https address as the fetch sends it. Strict: ASCII only (a host in its xn-- form), no user
// information, no port 0, no spaces or controls, a percent sign only before two hex digits; the
// fragment is dropped. The first address and every redirect's go through the same parse.
struct TFetchUrl {
    std::string Host; // lower-cased; an IPv6 address without its brackets
    std::uint16_t Port = 443;
    std::string Target = "/"; // the path and the query, as sent in the request line

    // The Host header's value: the port only where it is not the default.
    std::string HostHeader() const;
};

std::optional<TFetchUrl> ParseHttpsUrl(TStringView address);

// "host:port", an IPv6 address in brackets ("[::1]:443"): as a request line, a proxy and a URL
// name a server.
std::string AuthorityOf(std::string_view host, std::uint16_t port);

// Where a redirect's Location leads from `base`: an absolute address, one without a scheme,
// an absolute path or a relative reference (RFC 3986, section 5). Returns the address in full,
// or std::nullopt when the reference is not one.
std::optional<std::string> ResolveReference(const TFetchUrl& base, std::string_view location);
