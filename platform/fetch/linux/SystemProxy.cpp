// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/SystemProxy.h"

std::optional<TProxyServer> SystemProxyFor(std::string_view, std::uint16_t,
                                           const TFetchDeadlines&) {
    return std::nullopt;
}
