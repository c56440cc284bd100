// SPDX-License-Identifier: MIT

#include "ui/ResultTable.h"

namespace {

// Rebuilds a table of lookups from the log's text. LogLines splits the text, and ResultTable pairs
// each request line with the line after it and passes the values through Cell. These constants
// must match the wording of the log exactly, or lookups are left out or land in the wrong column.
const TString RequestPrefix = u"Запрос - \"";
const TString TypePrefix = u"Тип: ";
const TString IdSeparator = u" | id: ";
const TString NoneLine = u"Пользователя/группы не существует";

bool StartsWith(const TString& text, const TString& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A tab or a line break inside a cell would move what follows into another cell or row.
TString Cell(TString text) {
    for (char16_t& unit : text) {
        if (unit == u'\t' || unit == u'\r' || unit == u'\n') {
            unit = u' ';
        }
    }
    return text;
}

} // namespace

TString ResultTable(const std::vector<TString>& logLines) {
    TString table = u"Запрос\tТип\tid\r\n";
    for (std::size_t at = 0; at < logLines.size(); ++at) {
        const TString& line = logLines[at];
        // The length check matters for a line that is the bare prefix: its opening quote would
        // pass for the closing one, and the length below would wrap around.
        if (!StartsWith(line, RequestPrefix) || line.size() <= RequestPrefix.size() ||
            line.back() != u'"') {
            continue;
        }
        const TString given =
            line.substr(RequestPrefix.size(), line.size() - RequestPrefix.size() - 1);
        TString type;
        TString id;
        const TString next = at + 1 < logLines.size() ? logLines[at + 1] : TString();
        // Another request right after this one leaves type and id empty and is not skipped, so it
        // gets its own row.
        if (!StartsWith(next, RequestPrefix)) {
            ++at;
            if (const std::size_t separator = next.find(IdSeparator);
                StartsWith(next, TypePrefix) && separator != TString::npos) {
                // "Тип: X | id: 5" gives the type X and the id 5.
                type = next.substr(TypePrefix.size(), separator - TypePrefix.size());
                id = next.substr(separator + IdSeparator.size());
            } else if (next == NoneLine) {
                id = u"не существует";
            } else {
                id = next; // VK's refusal, or why no request went
            }
        }
        table += Cell(given) + u'\t' + Cell(type) + u'\t' + Cell(id) + u"\r\n";
    }
    return table;
}

// The text after the last LF counts as a line even when empty: "a", CR LF, "b", LF gives "a", "b"
// and an empty line.
std::vector<TString> LogLines(const TString& text) {
    std::vector<TString> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', start);
        TString line = text.substr(start, end == TString::npos ? TString::npos : end - start);
        if (!line.empty() && line.back() == u'\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        if (end == TString::npos) {
            return lines;
        }
        start = end + 1;
    }
}
