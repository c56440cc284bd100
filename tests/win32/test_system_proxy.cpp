// SPDX-License-Identifier: MIT
// The user's internet settings as the registry holds them, in a scratch prefix of this test's own,
// read back through WinINet; a PAC address, served from loopback, through WinHTTP.

#include "platform/core/Exceptions.h"
#include "platform/core/WindowsApi.h"
#include "platform/fetch/SystemProxy.h"
#include "platform/fetch/win32/PacScript.h"

#include <chrono>
#include <doctest.h>
#include <optional>
#include <string>
#include <thread>
#include <wininet.h>
#include <winsock2.h>

namespace {

constexpr wchar_t InternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The test's settings, written for one case and taken away after it, so that no other test in
// the prefix meets them.
class TInternetSettings {
public:
    TInternetSettings() {
        REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, InternetSettings, 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &FKey,
                                nullptr) == ERROR_SUCCESS);
        Clear();
    }
    ~TInternetSettings() {
        Clear();
        RegCloseKey(FKey);
    }
    TInternetSettings(const TInternetSettings&) = delete;
    TInternetSettings& operator=(const TInternetSettings&) = delete;

    void setEnabled(bool enabled) {
        const DWORD value = enabled ? 1 : 0;
        REQUIRE(RegSetValueExW(FKey, L"ProxyEnable", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&value),
                               sizeof value) == ERROR_SUCCESS);
    }
    void set(const wchar_t* name, const std::wstring& value) {
        REQUIRE(RegSetValueExW(FKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
                ERROR_SUCCESS);
    }

private:
    void Clear() {
        for (const wchar_t* name :
             {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"}) {
            RegDeleteValueW(FKey, name);
        }
    }

    HKEY FKey = nullptr;
};

std::string outcomeFor(const char* host, std::uint16_t port = 443) {
    const TStopSignal stop;
    const TFetchDeadlines deadlines(TFetchLimits{}, stop);
    try {
        const auto server = SystemProxyFor(host, port, deadlines);
        return server ? server->Host + ":" + std::to_string(server->Port) : "direct";
    } catch (const ELoadError&) {
        return "refused";
    }
}

// A loopback HTTP server that answers every request with one PAC script, on a thread of its own;
// or, Silent, one that takes connections and never answers.
class TScriptServer {
public:
    static constexpr const char* Silent = nullptr;

    explicit TScriptServer(const char* script)
        : FSilent(script == Silent), FScript(script ? script : "") {
        WSADATA data;
        REQUIRE(WSAStartup(MAKEWORD(2, 2), &data) == 0);
        FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        REQUIRE(bind(FListener, reinterpret_cast<sockaddr*>(&address), size) == 0);
        REQUIRE(listen(FListener, 8) == 0);
        REQUIRE(getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size) == 0);
        FPort = ntohs(address.sin_port);
        if (!FSilent) {
            FThread = std::thread([this] { Serve(); });
        }
    }
    ~TScriptServer() {
        closesocket(FListener); // ends the accept
        if (FThread.joinable()) {
            FThread.join();
        }
        WSACleanup();
    }
    TScriptServer(const TScriptServer&) = delete;
    TScriptServer& operator=(const TScriptServer&) = delete;

    std::wstring address() const {
        return L"http://127.0.0.1:" + std::to_wstring(FPort) + L"/proxy.pac";
    }

private:
    void Serve() {
        for (;;) {
            const SOCKET client = accept(FListener, nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                return;
            }
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                "Content-Length: " +
                std::to_string(FScript.size()) + "\r\nConnection: close\r\n\r\n" + FScript;
            send(client, answer.data(), static_cast<int>(answer.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    bool FSilent;
    std::string FScript;
    SOCKET FListener = INVALID_SOCKET;
    int FPort = 0;
    std::thread FThread;
};

} // namespace

// A per-scheme ProxyServer comes back from Wine's WinINet as its http= entry alone, so https's own
// entry is shown on the string itself, in test_proxy_settings.
TEST_CASE("the user's fixed proxy and its bypass list") {
    struct TRow {
        const char* name;
        bool enabled;
        const wchar_t* server;
        const wchar_t* bypass;
        const char* host;
        const char* expected;
    };
    const TRow rows[] = {
        {"nothing set", false, nullptr, nullptr, "api.vk.ru", "direct"},
        {"a fixed proxy", true, L"127.0.0.1:3128", nullptr, "api.vk.ru", "127.0.0.1:3128"},
        {"disabled", false, L"127.0.0.1:3128", nullptr, "api.vk.ru", "direct"},
        {"SOCKS alone fails the connection", true, L"socks=socks.example:1080", nullptr,
         "api.vk.ru", "refused"},
        {"<local> bypasses a name without a dot", true, L"127.0.0.1:3128", L"<local>", "intranet",
         "direct"},
        {"<local> leaves a name with one", true, L"127.0.0.1:3128", L"<local>", "api.vk.ru",
         "127.0.0.1:3128"},
        {"a wildcard entry", true, L"127.0.0.1:3128", L"*.example.org;*.vk.ru", "api.vk.ru",
         "direct"},
        {"loopback goes direct", true, L"127.0.0.1:3128", nullptr, "127.0.0.1", "direct"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            TInternetSettings settings;
            settings.setEnabled(row.enabled);
            if (row.server) {
                settings.set(L"ProxyServer", row.server);
            }
            if (row.bypass) {
                settings.set(L"ProxyOverride", row.bypass);
            }
            CHECK(outcomeFor(row.host) == std::string(row.expected));
        }
    }
}

// Wine's WinINet neither keeps nor reports an autoconfig URL (its flags stay "direct"), so the
// script's part is tried here on its own, as SystemProxyFor calls it.
TEST_CASE("a PAC script through WinHTTP") {
    const std::wstring url = L"https://api.vk.ru:443/";
    SUBCASE("its answer") {
        TScriptServer server("function FindProxyForURL(url, host) {\n"
                             "  if (host == \"api.vk.ru\") return \"PROXY 127.0.0.1:3128\";\n"
                             "  return \"DIRECT\";\n"
                             "}\n");
        const TStopSignal stop;
        const TFetchDeadlines deadlines(TFetchLimits{}, stop);
        CHECK(PacScriptProxies(server.address(), url, deadlines) == "127.0.0.1:3128");
        CHECK(PacScriptProxies(server.address(), L"https://example.org:443/", deadlines) == "");
    }
    SUBCASE("a script that cannot be had") {
        const TStopSignal stop;
        const TFetchDeadlines deadlines(TFetchLimits{}, stop);
        CHECK(PacScriptProxies(L"http://127.0.0.1:9/proxy.pac", url, deadlines) == std::nullopt);
    }
    SUBCASE("a server that never answers, to the deadline") {
        TScriptServer server(TScriptServer::Silent);
        const TStopSignal stop;
        TFetchLimits limits;
        limits.IdleTimeout = std::chrono::milliseconds(300);
        const TFetchDeadlines deadlines(limits, stop);
        CHECK_THROWS_WITH_AS(PacScriptProxies(server.address(), url, deadlines),
                             "no answer in time", ELoadError);
    }
}

namespace {

// Windows' "Automatically detect settings", as the control panel writes it: the flags of the
// connection's settings block, whose first DWORD is its version and the second a counter.
class TAutoDetectSetting {
public:
    explicit TAutoDetectSetting(bool on) {
        REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, Connections, 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &FKey,
                                nullptr) == ERROR_SUCCESS);
        const DWORD flags = PROXY_TYPE_DIRECT | (on ? PROXY_TYPE_AUTO_DETECT : 0);
        // Version, counter, flags, then empty proxy, bypass and script strings (a length each).
        const DWORD block[] = {0x46, 1, flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        REQUIRE(RegSetValueExW(FKey, L"DefaultConnectionSettings", 0, REG_BINARY,
                               reinterpret_cast<const BYTE*>(block),
                               sizeof block) == ERROR_SUCCESS);
    }
    ~TAutoDetectSetting() {
        RegDeleteValueW(FKey, L"DefaultConnectionSettings");
        RegCloseKey(FKey);
    }
    TAutoDetectSetting(const TAutoDetectSetting&) = delete;
    TAutoDetectSetting& operator=(const TAutoDetectSetting&) = delete;

private:
    static constexpr wchar_t Connections[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    HKEY FKey = nullptr;
};

} // namespace

TEST_CASE("automatic detection, before a script's address and the fixed proxy") {
    // Wine's WinINet never reports the setting in its flags; WinHTTP's reading does.
    SUBCASE("the setting, as WinHTTP reads it") {
        {
            const TAutoDetectSetting setting(true);
            CHECK(AutoDetectionOn());
        }
        const TAutoDetectSetting setting(false);
        CHECK_FALSE(AutoDetectionOn());
    }
    SUBCASE("no script found: the fixed proxy, within the deadlines") {
        const TAutoDetectSetting setting(true);
        TInternetSettings settings;
        settings.setEnabled(true);
        settings.set(L"ProxyServer", L"127.0.0.1:3128");
        CHECK(outcomeFor("api.vk.ru") == "127.0.0.1:3128");
    }
    SUBCASE("WinHTTP's detection ends by the deadline") {
        const TStopSignal stop;
        TFetchLimits limits;
        limits.IdleTimeout = std::chrono::milliseconds(300);
        const TFetchDeadlines deadlines(limits, stop);
        const auto began = std::chrono::steady_clock::now();
        std::optional<std::string> found;
        try {
            found = DetectedScriptProxies(L"https://api.vk.ru:443/", deadlines);
        } catch (const ELoadError&) {
            found = "to the deadline";
        }
        // No network here has a script to find.
        MESSAGE("WinHTTP's detection: ", found.value_or("no script"));
        CHECK(std::chrono::steady_clock::now() - began <
              limits.IdleTimeout + std::chrono::milliseconds(700));
    }
}
