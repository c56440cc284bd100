// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <variant>
#include <vector>

// Whether a lookup carried the user's access key: VK's refusals then call for another hint. A key
// found in the store that breaks the rule for a typed one is not sent, and the hint says so.
enum class TKeyUse { WithoutKey, WithKey, StoredKeyUnusable };

// How a lookup ended.
enum class TLookupOutcome {
    Page,          // a page's type and id
    Nobody,        // the name belongs to no page
    ApiError,      // VK refused the request: its code and message
    NoRequest,     // the text names no page to ask for: NoRequestLine says why
    LineTooLong,   // a list's line too long to read
    TooLargeForVk, // VK's front end refused even the name alone as too large
    UnknownType,   // a type this program does not know, or a value after the name it cannot show
    Unreadable,    // an answer the lookup could not read, or that held what cannot be shown
    FailedLoad,    // no answer: the fetch or the document failed
    NotLookedUp,   // read and not yet asked, or left when a list stopped: no line
};

// One lookup as the resolver saw it; the log's lines and the table's row are renderings of it.
struct TLookupResult {
    TString Given;      // the text as the person gave it
    TString ScreenName; // the name asked for; empty when no request went
    TLookupOutcome Outcome = TLookupOutcome::FailedLoad;
    TString Type;         // "user", "group" or "application", for a page
    TString Id;           // for a page: digits as VK wrote them, checked as showable
    TString ErrorCode;    // VK's, as it came; also kept when reading the rest failed
    TString ErrorMessage; // VK's, as it came
    TKeyUse KeyUse = TKeyUse::WithoutKey;
    TString NoRequestLine; // for NoRequest
};

inline const TString LineTooLongLine = u"Строка длиннее 1024 знаков: не определялась";
// A name whose one request VK's front end refused as too large.
inline const TString TooLargeForVkLine = u"Имя слишком длинное для запроса к VK: не определялось";

// The two result lines of one lookup; an empty add1 means there is no second line.
struct TResolveLines {
    TString add;
    TString add1;
};

// The log's lines of a lookup, exactly as the log has always shown them.
TResolveLines ResultLines(const TLookupResult& result);

// The first result line: the text as the person gave it, in straight double quotes.
TString RequestLine(const TString& given);

// The line for an error VK reported, its code and message as given; for errors 5 and 8 with how
// to give or replace the access key.
TString ApiErrorLine(const TString& code, const TString& message, TKeyUse keyUse);

// The Russian word for a page's type, empty for a type this program does not know.
TString TypeWord(TStringView type);

// What the log shows, in order: a lookup, or a line of a list's own that is no lookup (why it
// stopped, say).
using TLogEntry = std::variant<TLookupResult, TString>;

// An entry's lines: none, one or two.
std::vector<TString> LogLinesOf(const TLogEntry& entry);
