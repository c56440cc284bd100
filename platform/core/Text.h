// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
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

struct TUtf8Sequence {
    char32_t Code;      // NotACodePoint when ill-formed
    std::size_t Length; // of the sequence; when ill-formed, of its longest well-formed start
};

// The sequence at `at` (before `end`) read by the table of well-formed UTF-8 (Unicode, table
// 3-7): the second byte's range after E0, ED, F0 and F4 leaves out overlong forms, surrogates and
// anything past U+10FFFF. Inline, as the XML reader calls it for each character past ASCII.
inline TUtf8Sequence Utf8SequenceAt(const unsigned char* at, const unsigned char* end) {
    const unsigned char lead = *at;
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
    } else {
        return {NotACodePoint, 1};
    }
    const unsigned char secondLeast = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char secondMost = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t taken = 1; taken < length; ++taken) {
        if (at + taken >= end) {
            return {NotACodePoint, taken};
        }
        const unsigned char next = at[taken];
        if (next < (taken == 1 ? secondLeast : 0x80) || next > (taken == 1 ? secondMost : 0xBF)) {
            return {NotACodePoint, taken};
        }
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

// The character whose well-formed UTF-8 starts at `at`, and `at` stepped past it; NotACodePoint,
// `at` where it was, for an ill-formed or cut sequence. For readers that refuse such text rather
// than mend it.
inline char32_t NextUtf8(const unsigned char*& at, const unsigned char* end) {
    const TUtf8Sequence sequence = Utf8SequenceAt(at, end);
    if (sequence.Code != NotACodePoint) {
        at += sequence.Length;
    }
    return sequence.Code;
}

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

// A-Z lowered, everything else as it is: protocol words and host names compare so, whatever the
// user's locale.
template <typename TUnit> constexpr TUnit LowerAscii(TUnit unit) {
    return unit >= TUnit('A') && unit <= TUnit('Z') ? static_cast<TUnit>(unit - 'A' + 'a') : unit;
}
std::string LoweredAscii(std::string_view text);

// White space as Unicode has it: tab, line feed, vertical tab, form feed, carriage return, next
// line, and the space, line and paragraph separators.
bool IsSpace(char16_t unit);
