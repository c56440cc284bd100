// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/win32/PacScript.h"

#include "platform/core/Exceptions.h"
#include "platform/core/WindowsApi.h"
#include "platform/core/win32/SystemLibrary.h"

#include <algorithm>
#include <memory>
#include <thread>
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

// Null where the system has no WinHTTP.
const TWinHttp* WinHttp() {
    static const std::unique_ptr<const TWinHttp> library = []() -> std::unique_ptr<const TWinHttp> {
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
        return found;
    }();
    return library.get();
}

class TEvent {
public:
    TEvent() : FHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (FHandle == nullptr) {
            throw ELoadError(u"the system refused an event for the proxy's script");
        }
    }
    ~TEvent() { CloseHandle(FHandle); }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    HANDLE Handle() const { return FHandle; }

private:
    HANDLE FHandle;
};

// One script's run, shared by the waiting fetch and the thread that runs it. Without a script's
// address, WinHTTP looks for one as Windows' "Automatically detect settings" does.
struct TScriptRun {
    std::optional<std::wstring> ScriptUrl;
    std::wstring Url;
    int TimeoutMilliseconds = 0;
    TEvent Done;
    std::optional<std::string> Proxies;
};

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != L'\0'; ++text) {
        // A proxy's address is ASCII; anything else makes it unusable, as it is.
        narrow += *text < 0x80 ? static_cast<char>(*text) : '\x7F';
    }
    return narrow;
}

void Run(TScriptRun& run) {
    const TWinHttp& winHttp = *WinHttp();
    if (HINTERNET session = winHttp.Open(L"Quorbel", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
        const int timeout = run.TimeoutMilliseconds;
        winHttp.SetTimeouts(session, timeout, timeout, timeout, timeout);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (run.ScriptUrl) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = run.ScriptUrl->c_str();
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        WINHTTP_PROXY_INFO info{};
        if (winHttp.GetProxyForUrl(session, run.Url.c_str(), &options, &info)) {
            run.Proxies = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                              ? Narrow(info.lpszProxy)
                              : std::string();
            GlobalFree(info.lpszProxy);
            GlobalFree(info.lpszProxyBypass);
        }
        winHttp.CloseHandle(session);
    }
    SetEvent(run.Done.Handle());
}

} // namespace

namespace {

// Automatic detection gives up after this long, or half the time the fetch has left, and the
// next of the settings is asked, as Windows does when detection fails: a network without WPAD
// may take seconds to say so (DHCP, then DNS), which must not cost the lookup itself.
constexpr int MaxDetectionMilliseconds = 2000;

std::optional<std::string> RunScript(std::optional<std::wstring> scriptUrl, const std::wstring& url,
                                     const TFetchDeadlines& deadlines) {
    if (WinHttp() == nullptr) {
        return std::nullopt;
    }
    auto run = std::make_shared<TScriptRun>();
    run->ScriptUrl = std::move(scriptUrl);
    run->Url = url;
    // WinHTTP's own limits end the download by the deadline; the wait below ends the rest.
    run->TimeoutMilliseconds = std::max(deadlines.MillisecondsLeft(), 1);
    std::thread([run] { Run(*run); }).detach();

    const bool detecting = !run->ScriptUrl;
    const int left = deadlines.MillisecondsLeft();
    const int wait = detecting ? std::min(left / 2, MaxDetectionMilliseconds) : left;
    const HANDLE waits[2] = {run->Done.Handle(),
                             reinterpret_cast<HANDLE>(deadlines.Stop().Handle())};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(wait));
    if (woke == WAIT_TIMEOUT && detecting) {
        return std::nullopt;
    }
    if (woke != WAIT_OBJECT_0) {
        if (woke == WAIT_FAILED) {
            throw ELoadError(u"the system refused to wait for the proxy's script");
        }
        deadlines.FailWait();
    }
    return run->Proxies;
}

} // namespace

std::optional<std::string> PacScriptProxies(const std::wstring& scriptUrl, const std::wstring& url,
                                            const TFetchDeadlines& deadlines) {
    return RunScript(scriptUrl, url, deadlines);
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
    return RunScript(std::nullopt, url, deadlines);
}
