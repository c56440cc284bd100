// SPDX-License-Identifier: MIT

#include "resolver/ShownText.h"

bool IsBidiControl(char16_t unit) {
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

bool BreaksTheLine(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit == 0x2028 || unit == 0x2029;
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
