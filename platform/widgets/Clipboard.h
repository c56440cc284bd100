// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

// Puts text on the system's clipboard, as a copy does; false when the clipboard refused it.
bool SetClipboardText(const TString& text); // system
