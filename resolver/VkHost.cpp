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

constexpr std::array<THost, 4> Hosts = {{
    {u"vk.com", TVkSite::Pages, true},
    {u"vk.ru", TVkSite::Pages, true},
    {u"vk.me", TVkSite::Pages, true},
    {u"vkontakte.ru", TVkSite::Pages, true},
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
    const std::optional<TVkSite> site = SiteOfHost(rest.substr(0, hostEnd));
    if (!site) {
        return std::nullopt;
    }
    return TVkAddress{*site, text.substr(text.size() - rest.size() + hostEnd)};
}
