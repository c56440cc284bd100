// SPDX-License-Identifier: MIT
#pragma once

class TForm;

// The window's command for the VK access key (AccessKeyMenuItem, resolver/AccessKeyTexts.h), and
// the dialog it opens.

void AddAccessKeyCommand(TForm& form);
void ShowAccessKeyDialog(TForm& form);
