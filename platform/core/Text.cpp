// SPDX-License-Identifier: MIT

#include "platform/core/Text.h"

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

struct TUtf8Sequence {
    char32_t Code;      // NotACodePoint when ill-formed
    std::size_t Length; // of the sequence; when ill-formed, of its longest well-formed start
};

// Reads the sequence at `at` by the table of well-formed UTF-8 (Unicode, table 3-7): the second
// byte's range after E0, ED, F0 and F4 leaves out overlong forms, surrogates and anything past
// U+10FFFF.
TUtf8Sequence Utf8SequenceAt(const unsigned char* at, const unsigned char* end) {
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

} // namespace

std::string Utf8Of(TStringView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, ReplacementCharacter);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

char32_t NextUtf8(const unsigned char*& at, const unsigned char* end) {
    const TUtf8Sequence sequence = Utf8SequenceAt(at, end);
    if (sequence.Code != NotACodePoint) {
        at += sequence.Length;
    }
    return sequence.Code;
}

TString TextOfUtf8(std::string_view bytes) {
    TString out;
    out.reserve(bytes.size());
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    while (at < end) {
        // The longest well-formed start of a sequence counts as one error, as the Unicode
        // standard recommends; a lone lead or continuation byte is one error too.
        const TUtf8Sequence sequence = Utf8SequenceAt(at, end);
        AppendCodePoint(out, sequence.Code == NotACodePoint ? ReplacementCharacter : sequence.Code);
        at += sequence.Length;
    }
    return out;
}

TString TextOfAscii(std::string_view ascii) {
    return TString(ascii.begin(), ascii.end());
}

bool IsSpace(char16_t unit) {
    if (unit == u' ' || (unit >= u'\t' && unit <= u'\r') || unit == 0x85 || unit == 0xA0) {
        return true;
    }
    return unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 ||
           unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}
