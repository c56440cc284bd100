// SPDX-License-Identifier: MIT
#pragma once

// What the system's resolver knows of names: each system's part beneath HostLookup.h, in
// linux/SystemResolver.cpp and win32/SystemResolver.cpp.

#include "platform/fetch/HostLookup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the system's resolver said of a name: its error (0 for none) and the addresses it gave,
// in its order, duplicates and all.
struct TResolvedHost {
    int Error = 0;
    std::vector<TIpAddress> Addresses;
};

// The system's resolver (getaddrinfo, GetAddrInfoW) for an ASCII name, blocking for as long as
// it takes. The system's part, beneath LookUpHost.
TResolvedHost ResolveHostName(const std::string& name, std::uint16_t port);

// The index of the network interface that an IPv6 zone names by name (fe80::1%eth0), where the
// system knows one. The system's part, beneath LiteralAddress.
std::optional<std::uint32_t> InterfaceIndexOf(const std::string& name);
