// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fetch/SystemNetwork.h"

#include <optional>
#include <string>

// What the PAC script at `scriptUrl` answers for `url`, through WinHTTP: its list of proxies as
// WinHTTP gives it ("host:port;host:port"), empty for DIRECT, or std::nullopt where the script
// could not be fetched or run. Waits at most to the deadlines (throwing there, or at the stop);
// the script runs on a thread of its own, which may outlive the wait.
std::optional<std::string> PacScriptProxies(const std::wstring& scriptUrl, const std::wstring& url,
                                            const TFetchDeadlines& deadlines);
