// SPDX-License-Identifier: MIT
#pragma once

// The XML reader's first step, before any markup is read: the document's encoding, from its byte
// order mark and its declaration, and its text in UTF-16.

#include "platform/core/Text.h"

#include <string_view>

// XML 1.0's Char: what a document may hold, whether written or referred to.
constexpr bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// XML 1.0's white space, narrower than Unicode's.
constexpr bool IsXmlSpace(char32_t c) {
    return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

struct TXmlText {
    // After the byte order mark and the declaration, line ends normalised to LF as XML reads
    // them before parsing; no unpaired surrogate, no character XML does not allow.
    TString Text;
    // Why decoding stopped before the end of the bytes; null when it did not. The parser names
    // it only once it reaches that point, so that a fault in the markup before it comes first.
    const char* StopReason = nullptr;
};

// The encodings read, by tables of our own: UTF-8; UTF-16, with its byte order mark or declared
// with its byte order; windows-1251, KOI8-R, windows-1252, ISO-8859-1 and US-ASCII as declared.
// A malformed declaration, an encoding not read or one at odds with the bytes raises ELoadError.
TXmlText DecodeXml(std::string_view data);
