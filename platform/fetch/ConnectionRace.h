// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fetch/FetchTarget.h"
#include "platform/fetch/HostLookup.h"
#include "platform/fetch/TcpSocket.h"

#include <chrono>
#include <cstddef>
#include <vector>

// A name may have many addresses; this many get their turn within the limits.
constexpr std::size_t MaxAddressesTried = 4;
// An address whose packets vanish costs this much before the next one is tried beside it.
constexpr std::chrono::milliseconds AttemptDelay{250};

// The order in which a server's addresses are tried: the two families alternate, beginning with
// the family of the first address, each keeping its own order; at most `max` are kept, counted
// after the interleaving so that both families get a turn. An IPv4-mapped IPv6 address counts
// as IPv4.
std::vector<TIpAddress> InterleaveFamilies(const std::vector<TIpAddress>& addresses,
                                           std::size_t max);

// The addresses to try for a host and port: a literal as it is, a name through the system's
// lookup; interleaved.
std::vector<TIpAddress> AddressesOf(TStringView host, std::uint16_t port,
                                    const TFetchDeadlines& deadlines);
// The addresses of the target's server: its endpoints, where a test route gives them.
std::vector<TIpAddress> AddressesOf(const TFetchTarget& target, const TFetchDeadlines& deadlines);

// A TCP connection to one of the addresses, tried in their order, each AttemptDelay after the
// one before or at once whenever an attempt fails: an address whose packets vanish then costs
// one delay instead of holding the connection until a deadline. The first to connect wins and
// every other attempt is closed; when all fail, the reason is the last one's.
TTcpSocket ConnectToAny(const std::vector<TIpAddress>& addresses, const TFetchDeadlines& deadlines);
