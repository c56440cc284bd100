// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// The program's text: UTF-16, as the original platform's strings are. Each system converts at
// its own edge (Qt's QString, the wide strings of the Win32 API).
using TString = std::u16string;
using TStringView = std::u16string_view;

// The UTF-8 form of a text; an unpaired surrogate becomes U+FFFD, so the result is always valid.
std::string Utf8Of(TStringView text);

// A text from UTF-8; every invalid or truncated sequence becomes one U+FFFD.
TString TextOfUtf8(std::string_view bytes);

// A text of ASCII characters, as error messages and protocol words are.
TString TextOfAscii(std::string_view ascii);

// White space as Unicode has it: tab, line feed, vertical tab, form feed, carriage return, next
// line, and the space, line and paragraph separators.
bool IsSpace(char16_t unit);
