// SPDX-License-Identifier: MIT
// system

#include "tests/support/SystemProxySetting.h"

#include <string>
#include <windows.h>

namespace {

constexpr wchar_t InternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void setString(HKEY key, const wchar_t* name, const std::string& ascii) {
    const std::wstring value(ascii.begin(), ascii.end());
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void clear(HKEY key) {
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"}) {
        // A missing value only makes this call fail, as with ProxyOverride after an empty bypass.
        RegDeleteValueW(key, name);
    }
}

} // namespace

SystemProxySetting::SystemProxySetting(std::uint16_t port, const std::string&,
                                       const std::string& bypass) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, InternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const DWORD enabled = 1;
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled),
                   sizeof enabled);
    setString(key, L"ProxyServer", "127.0.0.1:" + std::to_string(port));
    if (!bypass.empty()) {
        setString(key, L"ProxyOverride", bypass);
    }
    RegCloseKey(key);
}

SystemProxySetting::~SystemProxySetting() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, InternetSettings, 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
        clear(key);
        RegCloseKey(key);
    }
}

bool SystemProxySetting::carriesCredentials() {
    return false;
}
