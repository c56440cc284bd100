// SPDX-License-Identifier: MIT
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// Winsock before <windows.h>: in the other order the old winsock.h comes in with it and clashes.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "platform/core/Text.h"

#include <string>

// The Win32 API's wide strings are UTF-16, as TString is.
inline std::wstring WideOf(TStringView text) {
    return std::wstring(text.begin(), text.end());
}
