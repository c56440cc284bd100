// SPDX-License-Identifier: MIT
// system
#pragma once

#include "platform/fetch/FetchDeadlines.h"

#include <optional>
#include <string>

// What the PAC script at `scriptUrl` answers for `url`, through WinHTTP: its list of proxies as
// WinHTTP gives it ("host:port;host:port"), empty for DIRECT, or std::nullopt where the script
// could not be fetched or run. Waits at most to the deadlines (throwing there, or at the stop);
// the script runs on a thread of its own, which may outlive the wait.
std::optional<std::string> PacScriptProxies(const std::wstring& scriptUrl, const std::wstring& url,
                                            const TFetchDeadlines& deadlines);

// Whether the user's settings have "Automatically detect settings" on, as WinHTTP reads them
// (under Wine WinINet's flags never show it).
bool AutoDetectionOn();

// What the script that WinHTTP's automatic detection (WPAD, by DHCP and DNS) finds answers, as
// PacScriptProxies does; std::nullopt also where it finds none, or none within two seconds or
// half the time the fetch has left, after which the next of the settings is asked.
std::optional<std::string> DetectedScriptProxies(const std::wstring& url,
                                                 const TFetchDeadlines& deadlines);
