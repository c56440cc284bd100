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

// What a strict reader of a text's encoding returns where no character is.
constexpr char32_t NotACodePoint = 0xFFFFFFFF;

// The character whose well-formed UTF-8 starts at `at`, and `at` stepped past it; NotACodePoint,
// `at` where it was, for an overlong form, a surrogate, anything past U+10FFFF or a sequence cut
// by `end`. For readers that refuse such text rather than mend it.
char32_t NextUtf8(const unsigned char*& at, const unsigned char* end);

// Writes the code point's one or two UTF-16 units at `to`; returns the end of what it wrote.
inline char16_t* WriteCodePoint(char16_t* to, char32_t code) {
    if (code < 0x10000) {
        *to++ = static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        *to++ = static_cast<char16_t>(0xD800 | (code >> 10));
        *to++ = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
    return to;
}

inline void AppendCodePoint(TString& text, char32_t code) {
    char16_t units[2];
    text.append(units, WriteCodePoint(units, code));
}

// The value of a hexadecimal digit in either case, -1 for any other character (a char's
// negative values included).
constexpr int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// A text of ASCII characters, as error messages and protocol words are.
TString TextOfAscii(std::string_view ascii);

// White space as Unicode has it: tab, line feed, vertical tab, form feed, carriage return, next
// line, and the space, line and paragraph separators.
bool IsSpace(char16_t unit);
