// SPDX-License-Identifier: MIT
#pragma once

// The strict reading of addresses as text, shared by the proxy's settings and the host lookup:
// an address literal is read here alone, the same on every system, never by the system's
// resolver (which takes 127.1 or 0x7f.0.0.1 for addresses too).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The entries of a list, split at any of `separators`, empty ones left out.
std::vector<std::string_view> SplitEntries(std::string_view list, std::string_view separators);

// A decimal number of at most `max`, without sign or leading zero.
std::optional<unsigned> ReadDecimal(std::string_view digits, unsigned max);

// Dotted decimal, four parts, as inet_pton reads it.
bool ReadIpv4(std::string_view text, std::uint8_t* bytes);

// RFC 4291's text forms: groups of up to four hex digits, one `::`, an IPv4 tail. No zone.
bool ReadIpv6(std::string_view text, std::array<std::uint8_t, 16>& bytes);
