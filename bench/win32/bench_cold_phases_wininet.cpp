// SPDX-License-Identifier: MIT

// The user's proxy settings as a minimal program asks WinINet for them (WinINet's header cannot
// share a translation unit with WinHTTP's).

#include "platform/core/WindowsApi.h"

#include <wininet.h>

bool queryInternetSettings() {
    const HMODULE wininet = LoadLibraryW(L"wininet.dll");
    const auto queryOption = reinterpret_cast<decltype(&InternetQueryOptionW)>(
        reinterpret_cast<void (*)()>(GetProcAddress(wininet, "InternetQueryOptionW")));
    if (queryOption == nullptr) {
        return false;
    }
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof list;
    list.dwOptionCount = 4;
    list.pOptions = options;
    DWORD size = sizeof list;
    if (!queryOption(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
        return false;
    }
    for (int i = 1; i < 4; ++i) {
        GlobalFree(options[i].Value.pszValue);
    }
    return true;
}
