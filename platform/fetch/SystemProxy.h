// SPDX-License-Identifier: MIT
#pragma once

// The proxy the system's own network settings name for an https origin: on Windows the user's
// internet settings, on Linux the environment as curl reads it and the desktop's settings.
// These are the system's settings, read afresh for each new connection; the program has none.

#include "platform/fetch/FetchDeadlines.h"
#include "platform/fetch/ProxySettings.h"

#include <cstdint>
#include <optional>
#include <string_view>

// std::nullopt for a direct connection: no proxy set, or the host on the bypass list. Throws
// ELoadError where the settings name a proxy this fetch cannot use (ProxySettings.h), and at
// the deadlines or the stop while settings are still being worked out (a PAC script); a system
// that cannot tell its settings at all counts as none. Thread-safe.
std::optional<TProxyServer> SystemProxyFor(std::string_view host, std::uint16_t port,
                                           const TFetchDeadlines& deadlines);

// Starts what the first SystemProxyFor would load (libproxy and its factory on Linux, WinINet on
// Windows) on a thread of its own, so that a fetch can have it done while it prepares the rest
// of its connection. Never waits; calling it again, or never, changes no answer.
void PrepareSystemProxy();
