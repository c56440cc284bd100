// SPDX-License-Identifier: MIT
// system

#include "tests/support/ReferenceText.h"

// Answers nullopt to each question, so a caller can tell that there is no reference here.
std::optional<std::string> ReferenceUtf8Of(TStringView) {
    return std::nullopt;
}

std::optional<TString> ReferenceTextOfUtf8(std::string_view) {
    return std::nullopt;
}

std::optional<bool> ReferenceIsSpace(char16_t) {
    return std::nullopt;
}
