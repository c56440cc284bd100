// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/Clipboard.h"

#include "platform/core/WindowsApi.h"

#include <algorithm>

bool SetClipboardText(const TString& text) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (block == nullptr) {
        return false;
    }
    if (auto* units = static_cast<char16_t*>(GlobalLock(block))) {
        std::copy(text.begin(), text.end(), units);
        units[text.size()] = u'\0';
        GlobalUnlock(block);
    }
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    // Once set, the block is the clipboard's; otherwise it is still ours to free.
    const bool set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    if (!set) {
        GlobalFree(block);
    }
    return set;
}
