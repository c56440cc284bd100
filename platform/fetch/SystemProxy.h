// SPDX-License-Identifier: MIT
#pragma once

// The proxy the system's own network settings name for an https origin: on Windows the user's
// internet settings, on Linux the environment as curl reads it and the desktop's settings.
// These are the system's settings, read afresh for each new connection; the program has none.

#include "platform/fetch/SystemNetwork.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An HTTP proxy that tunnels with CONNECT.
struct TProxyServer {
    std::string Host; // a name or a literal address, without brackets
    std::uint16_t Port = 8080;
    // "user:password" as written in the proxy's address, percent-decoded; sent as Basic.
    std::optional<std::string> Credentials;

    bool operator==(const TProxyServer&) const = default;
};

// std::nullopt for a direct connection: no proxy set, the host on the bypass list, or settings
// that name no usable proxy. Waits at most to the deadlines for settings that must be worked
// out (a PAC script); thread-safe.
std::optional<TProxyServer> SystemProxyFor(std::string_view host, std::uint16_t port,
                                           const TFetchDeadlines& deadlines);
