// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/SystemResolver.h"

#include "platform/fetch/win32/Winsock.h"

#include <cstring>

TResolvedHost ResolveHostName(const std::string& name, std::uint16_t port) {
    StartWinsock();
    ADDRINFOW hints{};
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    TResolvedHost resolved;
    resolved.Error = GetAddrInfoW(WideCopyOf(TextOfAscii(name)).c_str(),
                                  std::to_wstring(port).c_str(), &hints, &found);
    for (const ADDRINFOW* info = found; resolved.Error == 0 && info != nullptr;
         info = info->ai_next) {
        TIpAddress address;
        if (info->ai_family == AF_INET6 && info->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto& v6 = *reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
            address.V6 = true;
            std::memcpy(address.Bytes.data(), &v6.sin6_addr, 16);
            address.ScopeId = v6.sin6_scope_id;
            address.Port = SwappedPort(v6.sin6_port);
        } else if (info->ai_family == AF_INET && info->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto& v4 = *reinterpret_cast<const sockaddr_in*>(info->ai_addr);
            std::memcpy(address.Bytes.data(), &v4.sin_addr, 4);
            address.Port = SwappedPort(v4.sin_port);
        } else {
            continue;
        }
        resolved.Addresses.push_back(address);
    }
    if (found != nullptr) {
        FreeAddrInfoW(found);
    }
    return resolved;
}

// Windows reads a zone by its number alone, which the shared reader takes.
std::optional<std::uint32_t> InterfaceIndexOf(const std::string&) {
    return std::nullopt;
}
