// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

class TForm;

// The window's command for the VK access key, and the dialog it opens. The key is optional: a
// user who never opens the dialog never has the credential store asked.
inline constexpr char16_t AccessKeyCommandCaption[] = u"Ключ доступа VK…";

void AddAccessKeyCommand(TForm& form);
void ShowAccessKeyDialog(TForm& form);
