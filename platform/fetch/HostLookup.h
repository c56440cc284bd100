// SPDX-License-Identifier: MIT
#pragma once

// A host's addresses, the same on both systems (HostLookup.cpp) over the system's resolver
// (SystemResolver.h). Failures throw ELoadError.

#include "platform/core/Text.h"
#include "platform/fetch/FetchDeadlines.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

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
