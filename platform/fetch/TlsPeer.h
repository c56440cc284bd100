// SPDX-License-Identifier: MIT
#pragma once

// What both systems' TLS take from a fetch target, decided once: the name the server's
// certificate must hold, whether it goes out as SNI, and the key its sessions are kept by.

#include "platform/fetch/FetchTarget.h"
#include "platform/fetch/HostLookup.h"

#include <optional>
#include <string>
#include <string_view>

struct TTlsPeer {
    // The host as checked: an IPv6 address without its brackets, a name as the address has it.
    std::string Name;
    // For an address literal: the certificate must hold it as an address (an iPAddress entry),
    // and no SNI is sent, since SNI carries names alone (RFC 6066, 3).
    std::optional<TIpAddress> Address;
    // The host and port, as sessions are kept by: one server's are not offered to another.
    std::string SessionKey;

    bool SendsServerName() const { return !Address.has_value(); }
    // The address's bytes as an iPAddress entry holds them: 4 for IPv4, 16 for IPv6.
    std::string_view AddressBytes() const;
    // Whether an iPAddress entry of a certificate names this peer's address.
    bool IsAddress(std::string_view entry) const;
};

// Throws ELoadError for a host that cannot be checked: an empty one would turn the name check
// off, one with a NUL would be cut short by the system's check.
TTlsPeer TlsPeerOf(const TFetchTarget& target);
