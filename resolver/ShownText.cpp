// SPDX-License-Identifier: MIT

#include "resolver/ShownText.h"

bool IsBidiControl(char16_t unit) {
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) ||
           unit == 0x200E || unit == 0x200F || unit == 0x061C;
}

bool BreaksTheLine(char16_t unit) {
    // QTextCursor::insertText makes a new block of CR, LF, U+2029 and the frame markers U+FDD0
    // and U+FDD1; a layout breaks the line at U+2028; U+FFFC holds an inline object's place.
    // Windows' EDIT control breaks at CR and LF, and Uniscribe draws other controls as it pleases.
    return unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit == 0x2028 || unit == 0x2029 ||
           (unit >= 0xFDD0 && unit <= 0xFDEF) || unit == 0xFFFC || unit == 0xFFFE || unit == 0xFFFF;
}

bool HoldsUnshowable(TStringView text) {
    for (const char16_t unit : text) {
        if (BreaksTheLine(unit) || IsBidiControl(unit)) {
            return true;
        }
    }
    return false;
}

TString ShownText(TStringView text, std::size_t maxLength) {
    TString shown;
    for (const char16_t unit : text) {
        if (IsBidiControl(unit)) {
            continue;
        }
        if (shown.size() == maxLength) {
            if (shown.back() >= 0xD800 && shown.back() < 0xDC00) {
                shown.pop_back();
            }
            return shown + u'…';
        }
        shown += BreaksTheLine(unit) ? u' ' : unit;
    }
    return shown;
}
