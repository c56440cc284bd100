// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <string_view>
#include <vector>

// One value of a JSON text (RFC 8259). Numbers are not converted: they keep their decimal text
// as written, as an id is shown as it came.
class TJsonValue {
public:
    enum class TKind { Null, False, True, Number, String, Array, Object };

    TKind Kind() const { return FKind; }

    // A string's text, or a number's as written; empty for the other kinds.
    const TString& Text() const { return FText; }

    // An array's items, or an object's member values in their order (duplicates included).
    const std::vector<TJsonValue>& Items() const { return FItems; }
    // An object's member names, one for each of Items().
    const std::vector<TString>& Names() const { return FNames; }

    // The first member of this name (case-sensitive), as the first child element with a name
    // is the one read; nullptr when there is none, and for any value that is not an object.
    const TJsonValue* Member(TStringView name) const;

private:
    friend class TJsonReader;

    explicit TJsonValue(TKind kind) : FKind(kind) {}

    TKind FKind;
    TString FText;
    std::vector<TJsonValue> FItems;
    std::vector<TString> FNames;
};

// Reads a whole JSON text of UTF-8, strictly by RFC 8259: nothing before or after the one value
// but white space, no comments, no trailing commas, no unescaped control characters, no invalid
// UTF-8, no unpaired surrogate in an escape. A UTF-8 byte order mark at the start is skipped,
// as RFC 8259 allows a reader to. Arrays and objects nest 256 deep at most, as elements do in
// the XML document, and a text is 64 KiB at most. Each failure raises EJsonLoadError.
TJsonValue ReadJson(std::string_view data);
