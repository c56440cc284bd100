// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/SystemResolver.h"

#include <cstring>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Turns a host name into numeric addresses and an interface name into its index, both through the
// system's own lookups. The address list that getaddrinfo allocates is owned by a unique_ptr until
// its entries are copied into the result. Failure is returned, not thrown: as a nonzero Error or
// an empty optional.
struct TAddressInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using TAddressInfo = std::unique_ptr<addrinfo, TAddressInfoFree>;

} // namespace

TResolvedHost ResolveHostName(const std::string& name, std::uint16_t port) {
    addrinfo hints{}; // AF_UNSPEC: either family
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    TResolvedHost resolved;
    resolved.Error = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
    const TAddressInfo list(found);
    // Keeps the order getaddrinfo chose. Entries of other families are skipped, so Error can be 0
    // with no addresses.
    for (const addrinfo* info = found; resolved.Error == 0 && info != nullptr;
         info = info->ai_next) {
        TIpAddress address;
        address.Port = port;
        if (info->ai_family == AF_INET && info->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto& v4 = *reinterpret_cast<const sockaddr_in*>(info->ai_addr);
            std::memcpy(address.Bytes.data(), &v4.sin_addr, 4);
        } else if (info->ai_family == AF_INET6 && info->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto& v6 = *reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
            address.V6 = true;
            std::memcpy(address.Bytes.data(), &v6.sin6_addr, 16);
            address.ScopeId = v6.sin6_scope_id;
        } else {
            continue;
        }
        resolved.Addresses.push_back(address);
    }
    return resolved;
}

std::optional<std::uint32_t> InterfaceIndexOf(const std::string& name) {
    const unsigned index = if_nametoindex(name.c_str());
    // Real interface indexes start at 1; if_nametoindex returns 0 when it finds none.
    return index != 0 ? std::optional<std::uint32_t>(index) : std::nullopt;
}
