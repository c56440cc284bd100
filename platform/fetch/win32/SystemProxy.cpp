// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/SystemProxy.h"

#include "platform/core/Exceptions.h"
#include "platform/core/WindowsApi.h"
#include "platform/core/win32/SystemLibrary.h"
#include "platform/core/win32/WideText.h"
#include "platform/fetch/BackgroundCall.h"
#include "platform/fetch/FetchUrl.h"
#include "platform/fetch/win32/PacScript.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <wininet.h>

// The user's internet settings as WinINet reports them (under Wine, WinHTTP's own reading of
// them sees nothing). WinINet loads with the first connection, not with the program: it brings
// a dozen DLLs the window has no use for.

namespace {

using TQueryOption = decltype(&InternetQueryOptionW);

// Null where the system has no WinINet.
TQueryOption QueryOption() {
    static const TQueryOption function =
        LoadSystemFunction<TQueryOption>(L"wininet.dll", "InternetQueryOptionW");
    return function;
}

struct TGlobalFree {
    void operator()(wchar_t* text) const { GlobalFree(text); }
};
using TGlobalText = std::unique_ptr<wchar_t, TGlobalFree>;

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != L'\0'; ++text) {
        // The settings' names and addresses are ASCII; anything else makes them unusable, as it is.
        narrow += *text < 0x80 ? static_cast<char>(*text) : '\x7F';
    }
    return narrow;
}

struct TInternetSettings {
    DWORD Flags = PROXY_TYPE_DIRECT;
    bool AutoDetect = false;
    std::string ProxyServer;
    std::string Bypass;
    std::wstring ScriptUrl;
};

// The settings of the LAN connection, std::nullopt where WinINet cannot tell them.
std::optional<TInternetSettings> InternetSettings() {
    const TQueryOption queryOption = QueryOption();
    if (queryOption == nullptr) {
        return std::nullopt;
    }
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof list;
    list.pszConnection = nullptr;
    list.dwOptionCount = 4;
    list.pOptions = options;
    DWORD size = sizeof list;
    if (!queryOption(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
        return std::nullopt;
    }
    const TGlobalText server(options[1].Value.pszValue);
    const TGlobalText bypass(options[2].Value.pszValue);
    const TGlobalText scriptUrl(options[3].Value.pszValue);
    TInternetSettings settings;
    settings.Flags = options[0].Value.dwValue;
    // WinINet leaves the flag out once a detection has failed; WinHTTP reports the user's choice.
    settings.AutoDetect = (settings.Flags & PROXY_TYPE_AUTO_DETECT) != 0 || AutoDetectionOn();
    settings.ProxyServer = Narrow(server.get());
    settings.Bypass = Narrow(bypass.get());
    settings.ScriptUrl = scriptUrl ? scriptUrl.get() : L"";
    return settings;
}

// WinINet's answer, kept until the registry under the settings changes. Under Wine every query
// costs some 20 ms (it looks for a WPAD address each time), and settings change rarely; a change
// made through the control panel, InternetSetOption or a policy is written there.
class TSettingsCache {
public:
    static TSettingsCache& Instance() {
        // Never destroyed: a thread that prepares it may still be inside WinINet at the end.
        static TSettingsCache* const instance = new TSettingsCache;
        return *instance;
    }

    std::optional<TInternetSettings> Settings() {
        if (QueryOption() == nullptr) {
            return std::nullopt;
        }
        const std::lock_guard lock(FLock);
        if (!FSettings || !FWatching || Changed()) {
            // Watching again before the query, so that a change during it is seen next time.
            FWatching = Watch();
            FSettings = InternetSettings();
            FNoScriptUntil = {};
        }
        return FSettings;
    }

    // A detection that found no script is not tried again for a while, nor until the settings
    // change: on a network without WPAD each costs DHCP and DNS queries (some 50 ms under Wine;
    // Windows' own service keeps such an answer too).
    bool DetectionWorthTrying() {
        const std::lock_guard lock(FLock);
        return std::chrono::steady_clock::now() >= FNoScriptUntil;
    }
    void NoScriptDetected() {
        const std::lock_guard lock(FLock);
        FNoScriptUntil = std::chrono::steady_clock::now() + NoScriptMemory;
    }

private:
    struct TWatch {
        HKEY Key = nullptr;
        HANDLE Changed = nullptr;
    };

    TSettingsCache() {
        constexpr wchar_t Path[] =
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
        const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
        for (std::size_t i = 0; i < 2; ++i) {
            if (RegOpenKeyExW(roots[i], Path, 0, KEY_NOTIFY, &FWatches[i].Key) != ERROR_SUCCESS) {
                FWatches[i].Key = nullptr;
            }
            FWatches[i].Changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
    }

    // False where a key cannot be watched: the settings are then read for every connection.
    bool Watch() {
        for (TWatch& watch : FWatches) {
            if (watch.Key == nullptr || watch.Changed == nullptr) {
                return false;
            }
            ResetEvent(watch.Changed);
            constexpr DWORD Changes = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
            // Without the flag (before Windows 8), the watch also ends, signalled, with the
            // thread that set it, which costs one more query.
            if (RegNotifyChangeKeyValue(watch.Key, TRUE, Changes | REG_NOTIFY_THREAD_AGNOSTIC,
                                        watch.Changed, TRUE) != ERROR_SUCCESS &&
                RegNotifyChangeKeyValue(watch.Key, TRUE, Changes, watch.Changed, TRUE) !=
                    ERROR_SUCCESS) {
                return false;
            }
        }
        return true;
    }

    bool Changed() const {
        for (const TWatch& watch : FWatches) {
            if (WaitForSingleObject(watch.Changed, 0) != WAIT_TIMEOUT) {
                return true;
            }
        }
        return false;
    }

    static constexpr auto NoScriptMemory = std::chrono::minutes(5);

    std::mutex FLock;
    std::chrono::steady_clock::time_point FNoScriptUntil;
    TWatch FWatches[2];
    bool FWatching = false;
    std::optional<TInternetSettings> FSettings;
};

} // namespace

void PrepareSystemProxy() {
    RunDetached([] { TSettingsCache::Instance().Settings(); });
}

std::optional<TProxyServer> SystemProxyFor(std::string_view host, std::uint16_t port,
                                           const TFetchDeadlines& deadlines) {
    TSettingsCache& cache = TSettingsCache::Instance();
    const auto settings = cache.Settings();
    if (!settings) {
        return std::nullopt;
    }
    // Windows' order: a script that automatic detection finds, then the script's address, then
    // the fixed proxy; a script that cannot be had leaves the next, as it does on Windows.
    const std::wstring url = WideCopyOf(TextOfAscii("https://" + AuthorityOf(host, port) + "/"));
    if (settings->AutoDetect && cache.DetectionWorthTrying()) {
        if (const auto proxies = DetectedScriptProxies(url, deadlines)) {
            return WinInetProxyForHttps(*proxies);
        }
        cache.NoScriptDetected();
    }
    if ((settings->Flags & PROXY_TYPE_AUTO_PROXY_URL) != 0 && !settings->ScriptUrl.empty()) {
        if (const auto proxies = PacScriptProxies(settings->ScriptUrl, url, deadlines)) {
            return WinInetProxyForHttps(*proxies);
        }
    }
    if ((settings->Flags & PROXY_TYPE_PROXY) == 0 ||
        BypassListExempts(settings->Bypass, host, port)) {
        return std::nullopt;
    }
    return WinInetProxyForHttps(settings->ProxyServer);
}
