// SPDX-License-Identifier: MIT

#include "platform/core/Text.h"

namespace {

// Converts text between UTF-16 and UTF-8, putting U+FFFD for what is ill-formed instead of
// failing, and adds small ASCII and white-space helpers. Utf8Of joins surrogate pairs itself and
// has AppendUtf8 write the bytes; TextOfUtf8 leaves the reading to Utf8SequenceAt and the writing
// to AppendCodePoint. No state is kept between calls.
constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The lead byte's high bits give the sequence's length and each later byte carries six bits:
// U+20AC becomes E2 82 AC. Surrogates are not checked for here, so the caller must have replaced
// them.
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

} // namespace

std::string Utf8Of(TStringView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The low half must then be
            // stepped over, or it would be read again as unpaired.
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
        // Length is at least 1 even for an ill-formed sequence, so the loop ends: E2 82 41 gives
        // one U+FFFD, then "A".
        at += sequence.Length;
    }
    return out;
}

TString TextOfAscii(std::string_view ascii) {
    return TString(ascii.begin(), ascii.end());
}

std::string LoweredAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = LowerAscii(c);
    }
    return lowered;
}

bool IsSpace(char16_t unit) {
    if (unit == u' ' || (unit >= u'\t' && unit <= u'\r') || unit == 0x85 || unit == 0xA0) {
        return true;
    }
    // Unicode's white space all lies below 0x10000, so a single unit decides.
    return unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 ||
           unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}
