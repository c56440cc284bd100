// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/win32/PacScript.h"

#include "platform/core/Exceptions.h"
#include "platform/core/WindowsApi.h"
#include "platform/core/win32/SystemLibrary.h"
#include "platform/fetch/BackgroundCall.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <winhttp.h>

// WinHTTP is loaded with the first connection's settings, not with the program.
// WinINet and WinHTTP cannot share a translation unit (their headers define the same names), so
// the script's part of the settings lives here.

namespace {

struct TWinHttp {
    decltype(&WinHttpOpen) Open = nullptr;
    decltype(&WinHttpSetTimeouts) SetTimeouts = nullptr;
    decltype(&WinHttpGetProxyForUrl) GetProxyForUrl = nullptr;
    decltype(&WinHttpCloseHandle) CloseHandle = nullptr;
    decltype(&WinHttpGetIEProxyConfigForCurrentUser) GetUserConfig = nullptr;
};

template <class TFunction> void Find(const char* name, TFunction& function) {
    function = LoadSystemFunction<TFunction>(L"winhttp.dll", name);
}

// Null where the system has no WinHTTP. Never destroyed: a detection the fetch gave up on may
// still be inside WinHTTP while the program's static objects go, and calls through the table
// when it returns.
const TWinHttp* WinHttp() {
    static const TWinHttp* const library = []() -> const TWinHttp* {
        auto found = std::make_unique<TWinHttp>();
        Find("WinHttpOpen", found->Open);
        Find("WinHttpSetTimeouts", found->SetTimeouts);
        Find("WinHttpGetProxyForUrl", found->GetProxyForUrl);
        Find("WinHttpCloseHandle", found->CloseHandle);
        Find("WinHttpGetIEProxyConfigForCurrentUser", found->GetUserConfig);
        if (!found->Open || !found->SetTimeouts || !found->GetProxyForUrl || !found->CloseHandle ||
            !found->GetUserConfig) {
            return nullptr;
        }
        return found.release();
    }();
    return library;
}

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != L'\0'; ++text) {
        // A proxy's address is ASCII; anything else makes it unusable, as it is.
        narrow += *text < 0x80 ? static_cast<char>(*text) : '\x7F';
    }
    return narrow;
}

// Without a script's address, WinHTTP looks for one as Windows' "Automatically detect settings"
// does. WinHTTP's own limits (`timeout`) end the download; the caller's wait ends the rest.
std::optional<std::string> RunScript(const std::optional<std::wstring>& scriptUrl,
                                     const std::wstring& url, int timeout) {
    const TWinHttp& winHttp = *WinHttp();
    HINTERNET session = winHttp.Open(L"Quorbel", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return std::nullopt;
    }
    winHttp.SetTimeouts(session, timeout, timeout, timeout, timeout);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (scriptUrl) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl->c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    std::optional<std::string> proxies;
    WINHTTP_PROXY_INFO info{};
    if (winHttp.GetProxyForUrl(session, url.c_str(), &options, &info)) {
        proxies = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? Narrow(info.lpszProxy)
                                                                       : std::string();
        GlobalFree(info.lpszProxy);
        GlobalFree(info.lpszProxyBypass);
    }
    winHttp.CloseHandle(session);
    return proxies;
}

// Automatic detection gives up after this long, or half the time the fetch has left, and the
// next of the settings is asked, as Windows does when detection fails: a network without WPAD
// may take seconds to say so (DHCP, then DNS), which must not cost the lookup itself.
constexpr int MaxDetectionMilliseconds = 2000;

std::optional<std::string> WaitForScript(std::optional<std::wstring> scriptUrl,
                                         const std::wstring& url,
                                         const TFetchDeadlines& deadlines) {
    if (WinHttp() == nullptr) {
        return std::nullopt;
    }
    const bool detecting = !scriptUrl;
    const int left = deadlines.MillisecondsLeft();
    const auto until =
        detecting ? TFetchDeadlines::TClock::now() +
                        std::chrono::milliseconds(std::min(left / 2, MaxDetectionMilliseconds))
                  : TFetchDeadlines::TClock::time_point::max();
    // A detection that runs out of its time answers as one that found no script.
    const auto answer = CallInBackground(
        [scriptUrl = std::move(scriptUrl), url, timeout = std::max(left, 1)] {
            return RunScript(scriptUrl, url, timeout);
        },
        deadlines, until);
    return answer ? *answer : std::nullopt;
}

} // namespace

std::optional<std::string> PacScriptProxies(const std::wstring& scriptUrl, const std::wstring& url,
                                            const TFetchDeadlines& deadlines) {
    return WaitForScript(scriptUrl, url, deadlines);
}

bool AutoDetectionOn() {
    const TWinHttp* winHttp = WinHttp();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (winHttp == nullptr || !winHttp->GetUserConfig(&config)) {
        return false;
    }
    for (wchar_t* text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
        if (text != nullptr) {
            GlobalFree(text);
        }
    }
    return config.fAutoDetect != FALSE;
}

std::optional<std::string> DetectedScriptProxies(const std::wstring& url,
                                                 const TFetchDeadlines& deadlines) {
    return WaitForScript(std::nullopt, url, deadlines);
}
