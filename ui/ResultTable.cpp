// SPDX-License-Identifier: MIT

#include "ui/ResultTable.h"

#include "resolver/ShownText.h"

namespace {

struct TRow {
    TString Type;
    TString Id;
};

TRow RowOf(const TLookupResult& result) {
    switch (result.Outcome) {
    case TLookupOutcome::Page:
        return {TypeWord(result.Type), result.Id};
    case TLookupOutcome::Nobody:
        return {{}, u"не существует"};
    case TLookupOutcome::NoRequest:
    case TLookupOutcome::TooLargeForVk:
    case TLookupOutcome::ApiError:
        // The log's second line says it: VK's refusal, or why no request went.
        return {{}, ResultLines(result).add1};
    case TLookupOutcome::UnknownType:
    case TLookupOutcome::LineTooLong:
    case TLookupOutcome::Unreadable:
    case TLookupOutcome::FailedLoad:
    case TLookupOutcome::NotLookedUp:
        break;
    }
    return {};
}

// A lookup whose log shows no request line (a failed load, a line too long to read) has no row,
// as the log names no text for its first cell.
bool NamesItsRequest(TLookupOutcome outcome) {
    return outcome != TLookupOutcome::FailedLoad && outcome != TLookupOutcome::Unreadable &&
           outcome != TLookupOutcome::LineTooLong && outcome != TLookupOutcome::NotLookedUp;
}

// What Excel and LibreOffice Calc read as the start of a formula, behind any spaces (an import
// that trims them reads what follows); a tab or a line break has become a space already.
bool BeginsAFormula(TStringView text) {
    const std::size_t first = text.find_first_not_of(u' ');
    return first != TStringView::npos && (text[first] == u'=' || text[first] == u'+' ||
                                          text[first] == u'-' || text[first] == u'@');
}

} // namespace

TString TableCell(TStringView text) {
    TString cell = ShownText(text);
    if (BeginsAFormula(cell)) {
        // OWASP's rule for CSV injection: Excel takes the apostrophe as its mark for text and
        // hides it; LibreOffice shows it, and runs the formula without it.
        cell.insert(cell.begin(), u'\'');
    } else if (!cell.empty() && cell[0] == u'"') {
        // A spreadsheet reads a cell that begins with a quote as quoted: it is, so that its
        // quotes stay.
        TString quoted = u"\"";
        for (const char16_t unit : cell) {
            quoted += unit == u'"' ? TString(u"\"\"") : TString(1, unit);
        }
        return quoted + u'"';
    }
    return cell;
}

TString ResultTable(const std::vector<TLookupResult>& lookups) {
    TString table = u"Запрос\tТип\tid\r\n";
    for (const TLookupResult& result : lookups) {
        if (!NamesItsRequest(result.Outcome)) {
            continue;
        }
        const TRow row = RowOf(result);
        table += TableCell(result.Given) + u'\t' + TableCell(row.Type) + u'\t' + TableCell(row.Id) +
                 u"\r\n";
    }
    return table;
}
