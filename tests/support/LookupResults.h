// SPDX-License-Identifier: MIT
#pragma once

// Lookup results as the tests of the shown table build them.

#include "resolver/LookupResult.h"

// Builds results from the given text and the outcome kind; the other helpers start from this one
// and fill in the fields that belong to their kind, leaving the rest at their defaults.
inline TLookupResult outcome(const TString& given, TLookupOutcome kind) {
    TLookupResult result;
    result.Given = given;
    result.Outcome = kind;
    return result;
}

inline TLookupResult page(const TString& given, const TString& type, const TString& id) {
    TLookupResult result = outcome(given, TLookupOutcome::Page);
    result.Type = type;
    result.Id = id;
    return result;
}

// The code is passed as text, like the message.
inline TLookupResult refusal(const TString& given, const TString& code, const TString& message) {
    TLookupResult result = outcome(given, TLookupOutcome::ApiError);
    result.ErrorCode = code;
    result.ErrorMessage = message;
    return result;
}

// Sets no error fields, unlike refusal().
inline TLookupResult noRequest(const TString& given, const TString& line) {
    TLookupResult result = outcome(given, TLookupOutcome::NoRequest);
    result.NoRequestLine = line;
    return result;
}
