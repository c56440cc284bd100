// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <optional>

// What an address on one of VK's hosts leads to, by its host.
enum class TVkSite {
    Pages,     // vk.com under any of its names: users, groups and applications by name
    Video,     // VK Video: videos and clips by their owner, no page by a name alone
    ShortLink, // vk.cc: a short link to some other address
    VkId,      // id.vk.com: signing in and the account's settings
};

struct TVkAddress {
    TVkSite Site;
    // The path, the query and the fragment as given, each perhaps empty.
    TStringView AfterHost;
};

// The text as an address on one of VK's hosts: a scheme of http or https or none, then the host
// in any case, perhaps with a final dot and a port. None for any other text.
std::optional<TVkAddress> ReadVkAddress(TStringView text);
