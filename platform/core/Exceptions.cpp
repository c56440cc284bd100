// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"

void FailLoad(std::string_view reason) {
    // Exceptions carry a TString, so the ASCII reason is converted first.
    throw ELoadError(TextOfAscii(reason));
}
