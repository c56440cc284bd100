// SPDX-License-Identifier: MIT
#pragma once

#include "resolver/ResolveRequest.h"

#include <string>
#include <string_view>
#include <vector>

// VK runs up to 25 API calls in one request to its "execute" method.
inline constexpr std::size_t MaxNamesPerBatch = 25;

// An "execute" request's form is kept to this many bytes, so that a front end's bound on a
// request's body never meets it; a longer name goes alone.
inline constexpr std::size_t MaxBatchFormBytes = 16 * 1024;

// A text as a VKScript string literal, quotes included: every character that could end the
// literal or begin an escape is itself escaped, in a form that JavaScript and JSON both read, so
// that no name can change the code around it.
TString VkScriptStringLiteral(TStringView text);

// One "execute" request: a script that returns the results of utils.resolveScreenName for each
// name, in order. The script goes in a form by POST (PostHttpsForm), as VK asks of long requests;
// the key goes in the header, as for one name.
struct TBatchRequest {
    TString Address;
    std::string Form;
};
TBatchRequest BuildBatchResolveRequest(const std::vector<TString>& screenNames);

// The bytes one name adds to a batch's form.
std::size_t BatchFormBytesOf(const TString& screenName);

// What one "execute" request gave: the result of each name it answered, in order, or the error
// VK reported for the request as a whole (then Results is empty).
struct TBatchAnswer {
    std::vector<TLookupResult> Results;
    TString ErrorCode;
    TString ErrorMessage;
};

// Reads the answer of BuildBatchResolveRequest for the lookups it asked, one for each name sent
// (their Given set): a result as one lookup's answer would give it, a false entry the next of
// execute_errors as VK's refusal. An answer that is no JSON object, or whose response is no array
// of one entry for each name, is a failed load (EJsonLoadError).
TBatchAnswer InterpretBatchAnswer(std::string_view body, const std::vector<TLookupResult>& asked);
