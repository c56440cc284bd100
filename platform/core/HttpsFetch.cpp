// SPDX-License-Identifier: MIT

#include "platform/core/HttpsFetch.h"

#include <algorithm>

// Accepts only a non-empty token of bytes 0x21 to 0x7E, so spaces and line breaks fail.
bool IsSendableBearerToken(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(),
                                         [](char byte) { return byte > ' ' && byte < '\x7F'; });
}
