// SPDX-License-Identifier: MIT
#pragma once

// doctest's printing of the program's text and bytes. Text is shown as UTF-8, but an unpaired
// surrogate or a control character as \uXXXX, so that a failure shows which units differ rather
// than two strings that look the same; bytes outside printable ASCII are shown as \xNN.

#include "platform/core/Text.h"

#include <cstdio>
#include <doctest.h>
#include <string>

namespace doctest {

template <> struct StringMaker<std::u16string> {
    static String convert(const std::u16string& text) {
        std::string shown = "u\"";
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char16_t unit = text[at];
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool pairs =
                high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
            if (pairs) {
                shown += Utf8Of(text.substr(at, 2));
                ++at;
            } else if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF)) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
                shown += escaped;
            } else {
                shown += Utf8Of(text.substr(at, 1));
            }
        }
        shown += '"';
        return String(shown.c_str(), static_cast<String::size_type>(shown.size()));
    }
};

template <> struct StringMaker<std::string> {
    static String convert(const std::string& bytes) {
        std::string shown = "\"";
        for (const char byte : bytes) {
            const auto code = static_cast<unsigned char>(byte);
            if (code < 0x20 || code >= 0x7F || byte == '\\') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
                shown += escaped;
            } else {
                shown += byte;
            }
        }
        shown += '"';
        return String(shown.c_str(), static_cast<String::size_type>(shown.size()));
    }
};

} // namespace doctest
