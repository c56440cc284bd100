// SPDX-License-Identifier: MIT

#include "resolver/VkHost.h"

#include <algorithm>
#include <array>

namespace {

struct THost {
    TStringView Name;
    TVkSite Site;
    bool TakesSubHost; // "www." or "m." before it names it too
};

constexpr std::array<THost, 8> Hosts = {{
    {u"vk.com", TVkSite::Pages, true},
    {u"vk.ru", TVkSite::Pages, true},
    {u"vk.me", TVkSite::Pages, true},
    {u"vkontakte.ru", TVkSite::Pages, true},
    {u"new.vk.com", TVkSite::Pages, false}, // the host of VK's redesign, still in old links
    {u"vkvideo.ru", TVkSite::Video, true},
    {u"vk.cc", TVkSite::ShortLink, false},
    {u"id.vk.com", TVkSite::VkId, false},
}};

std::optional<TVkSite> SiteOfHost(TStringView host) {
    for (const THost& known : Hosts) {
        if (host == known.Name) {
            return known.Site;
        }
    }
    for (const TStringView sub : {TStringView(u"www."), TStringView(u"m.")}) {
        if (!host.starts_with(sub)) {
            continue;
        }
        for (const THost& known : Hosts) {
            if (known.TakesSubHost && host.substr(sub.size()) == known.Name) {
                return known.Site;
            }
        }
    }
    return std::nullopt;
}

// A port as a URL gives it: digits up to 65535, or none at all for the scheme's own.
bool IsPort(TStringView port) {
    if (port.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (const char16_t unit : port) {
        if (unit < u'0' || unit > u'9') {
            return false;
        }
        value = value * 10 + (unit - u'0');
    }
    return value <= 65535;
}

} // namespace

std::optional<TVkAddress> ReadVkAddress(TStringView text) {
    // Schemes and hosts compare in any case; what follows the host is returned as given.
    TString lowered(text);
    for (char16_t& unit : lowered) {
        unit = LowerAscii(unit);
    }
    TStringView rest = lowered;
    for (const TStringView scheme : {TStringView(u"https://"), TStringView(u"http://")}) {
        if (rest.starts_with(scheme)) {
            rest.remove_prefix(scheme.size());
            break;
        }
    }
    const std::size_t hostEnd = std::min(rest.find_first_of(u"/?#"), rest.size());
    TStringView host = rest.substr(0, hostEnd);
    if (const std::size_t colon = host.find(u':'); colon != TStringView::npos) {
        if (!IsPort(host.substr(colon + 1))) {
            return std::nullopt;
        }
        host = host.substr(0, colon);
    }
    // A final dot names the same host, as a name from the root of the DNS.
    if (host.ends_with(u'.')) {
        host.remove_suffix(1);
    }
    const std::optional<TVkSite> site = SiteOfHost(host);
    if (!site) {
        return std::nullopt;
    }
    return TVkAddress{*site, text.substr(text.size() - rest.size() + hostEnd)};
}
