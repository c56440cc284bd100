// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <vector>

inline const TString CopyTableMenuItem = u"Копировать таблицу";

// The lookups of a log as a table for a spreadsheet: a header row, then one row for each lookup
// with the text as given, the type word and the id (or VK's refusal, or «не существует»),
// separated by tabs, each row ended by CR LF. Lines that belong to no lookup are left out.
TString ResultTable(const std::vector<TString>& logLines);

// The lines of a log's text, separated by LF or CR LF.
std::vector<TString> LogLines(const TString& text);
