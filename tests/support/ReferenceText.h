// SPDX-License-Identifier: MIT
#pragma once

// The system library's own conversions, where the program meets them at its edge: Qt's on
// Linux. The Windows side converts with the program's own alone, so there is nothing to hold
// them against and each answers nullopt.

#include "platform/core/Text.h"

#include <optional>
#include <string>

std::optional<std::string> ReferenceUtf8Of(TStringView text);
std::optional<TString> ReferenceTextOfUtf8(std::string_view bytes);
std::optional<bool> ReferenceIsSpace(char16_t unit);
