// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"
#include "resolver/LookupResult.h"

#include <vector>

inline const TString CopyTableMenuItem = u"Копировать таблицу";

// The lookups as a table for a spreadsheet: a header row, then one row for each lookup whose log
// names its request, with the text as given, the type word and the id (or VK's refusal, «не
// существует», or why no request went), separated by tabs, each row ended by CR LF.
TString ResultTable(const std::vector<TLookupResult>& lookups);

// A cell as a spreadsheet takes it, as text: nothing the log could not show (ShownText); a text
// that a spreadsheet would read as a formula led by an apostrophe, its mark for text; one that
// begins with a quote quoted.
TString TableCell(TStringView text);
