// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <cstddef>

// What an answer or a pasted text may put where a person reads it, the log or a table's cell: the
// one rule for both. A character that Qt's QTextDocument or Windows' EDIT control draws as a
// line or paragraph break, or that reorders the text around it, is never shown as it came.

// A bidi control: an embedding, an override, an isolate or a mark (LRM, RLM, ALM).
bool IsBidiControl(char16_t unit);

// A character that breaks a line or a paragraph, or stands for something else, in either text
// widget: C0 and C1 controls, the line and paragraph separators, Qt's frame markers and the rest
// of the noncharacters U+FDD0-U+FDEF, U+FFFE and U+FFFF, the object replacement character.
bool BreaksTheLine(char16_t unit);

// True when the text holds a character of either kind above.
bool HoldsUnshowable(TStringView text);

// The text as it may be shown: bidi controls left out, every other character above a space; cut
// at maxLength units with an ellipsis, never in the middle of a surrogate pair.
TString ShownText(TStringView text, std::size_t maxLength = TString::npos);
