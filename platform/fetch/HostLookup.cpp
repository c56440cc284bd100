// SPDX-License-Identifier: MIT

// The host lookup as both systems do it: the host read as an address literal by the strict
// reader, or checked as a name and handed to the system's resolver on a background call, its
// answer without duplicates. The system's part is the resolver's call alone.

#include "platform/fetch/HostLookup.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/AddressText.h"
#include "platform/fetch/BackgroundCall.h"
#include "platform/fetch/SystemResolver.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace {

// The host as the system's resolver takes it; std::nullopt when it could name something else
// there (a NUL would end it early) or is no ASCII name at all.
std::optional<std::string> AsciiHost(TStringView host) {
    if (host.empty() || std::any_of(host.begin(), host.end(),
                                    [](char16_t unit) { return unit == 0 || unit > 0x7F; })) {
        return std::nullopt;
    }
    return std::string(host.begin(), host.end());
}

// An IPv6 zone: the interface's index, or its name.
std::optional<std::uint32_t> ZoneIndex(const std::string& zone) {
    std::uint32_t index = 0;
    const char* end = zone.data() + zone.size();
    if (const auto read = std::from_chars(zone.data(), end, index);
        read.ec == std::errc() && read.ptr == end && !zone.empty()) {
        return index;
    }
    return zone.empty() ? std::nullopt : InterfaceIndexOf(zone);
}

} // namespace

bool TIpAddress::TravelsOverIpv4() const {
    if (!V6) {
        return true;
    }
    constexpr std::uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::equal(std::begin(MappedPrefix), std::end(MappedPrefix), Bytes.begin());
}

std::optional<TIpAddress> LiteralAddress(TStringView host, std::uint16_t port) {
    const std::optional<std::string> ascii = AsciiHost(host);
    if (!ascii) {
        return std::nullopt;
    }
    TIpAddress address;
    address.Port = port;
    const std::string_view text = *ascii;
    if (text.find(':') == std::string_view::npos) {
        return ReadIpv4(text, address.Bytes.data()) ? std::optional(address) : std::nullopt;
    }
    address.V6 = true;
    // A zone (fe80::1%eth0) goes into the scope id.
    const auto percent = text.find('%');
    if (!ReadIpv6(text.substr(0, percent), address.Bytes)) {
        return std::nullopt;
    }
    if (percent != std::string_view::npos) {
        const std::optional<std::uint32_t> zone = ZoneIndex(ascii->substr(percent + 1));
        if (!zone) {
            return std::nullopt;
        }
        address.ScopeId = *zone;
    }
    return address;
}

std::vector<TIpAddress> LookUpHost(TStringView host, std::uint16_t port,
                                   const TFetchDeadlines& deadlines) {
    const std::optional<std::string> ascii = AsciiHost(host);
    if (!ascii) {
        FailLoad("could not look up the server: its name is not in ASCII");
    }
    const std::optional<TResolvedHost> found =
        CallInBackground([name = *ascii, port] { return ResolveHostName(name, port); }, deadlines);
    std::vector<TIpAddress> addresses;
    for (const TIpAddress& address : found->Addresses) {
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    if (found->Error != 0 || addresses.empty()) {
        FailLoad("could not look up the server (error " + std::to_string(found->Error) + ")");
    }
    return addresses;
}
