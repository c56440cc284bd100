// SPDX-License-Identifier: MIT
// system
#pragma once

#include "platform/core/Text.h"

#include <string>

// The Win32 API's wide text is UTF-16, as TString is.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16, as TString is");

// The text itself, as the API reads a NUL-terminated string: for a call, while `text` lives.
inline const wchar_t* WideOf(const TString& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A copy of its own, for a view (which has no NUL) or text that outlives its source.
inline std::wstring WideCopyOf(TStringView text) {
    return std::wstring(text.begin(), text.end());
}
