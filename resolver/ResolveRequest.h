// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <string_view>

class TJsonValue;
class TXMLDocument;

// Scheme and host of VK's web API, and the API version sent with every request made without an
// access key.
inline const TString ResolveEndpoint = u"https://api.vk.ru";
inline const TString ResolveApiVersion = u"5.18";
// The API version sent with a request made with an access key: VK's current one.
inline const TString KeyedResolveApiVersion = u"5.199";

// Whether a lookup carried the user's access key: VK's refusals then call for another hint. A key
// found in the store that breaks the rule for a typed one is not sent, and the hint says so.
enum class TKeyUse { WithoutKey, WithKey, StoredKeyUnusable };

// The two result lines of one lookup; an empty add1 means there is no second line.
struct TResolveLines {
    TString add;
    TString add1;
};

// A query parameter's value: the unreserved characters as they are, every other UTF-8 byte
// percent-encoded, so that no text can add or change parameters.
TString PercentEncoded(TStringView text);

// The first result line: the text as the person gave it, in straight double quotes.
TString RequestLine(const TString& given);

// The request address for a screen name, taken exactly as typed.
TString BuildResolveRequest(const TString& screenName);

// The request address for a lookup with an access key, VK's current JSON form. The key itself
// goes in the request's Authorization header alone (FetchHttps), never in the address.
TString BuildKeyedResolveRequest(const TString& screenName);

// Has the connection to VK's API made ready and the access key read, both in the background, so
// that the lookup about to be typed costs one round trip. Sends no request.
void PrepareResolver();

// Writes the result lines for an answer. A failure to read an element, or a value that cannot be
// shown (EContentError), ends the interpretation; a line written before it stays written.
void InterpretAnswer(const TXMLDocument& document, const TString& screenName, TResolveLines& lines,
                     TKeyUse keyUse = TKeyUse::WithoutKey);

// The same for a JSON answer, read under the same rule: `response.object_id` and
// `response.type`, or an `error` object. An answer that is not an object is a failed load
// (EJsonLoadError); a member of the wrong kind is a content error (EJsonContentError), which
// leaves the lines written before it.
void InterpretJsonAnswer(const TJsonValue& answer, const TString& screenName, TResolveLines& lines,
                         TKeyUse keyUse = TKeyUse::WithoutKey);

// The second line of one call's result, a JSON "response" member as InterpretJsonAnswer reads it
// (none, null or empty: the name belongs to nobody); writes the first line too.
void InterpretJsonResponse(const TJsonValue* response, const TString& screenName,
                           TResolveLines& lines);

// The line for an error VK reported, its code and message as given; for errors 5 and 8 with how
// to give or replace the access key.
TString ApiErrorLine(const TString& code, const TString& message, TKeyUse keyUse);

// True when an answer's body is read as JSON: its first byte after a UTF-8 byte order mark and
// white space, where there are any, is "{". Its Content-Type plays no part.
bool IsJsonAnswer(std::string_view body);

// Reads a fetched body by its content, as JSON or else into the document as XML, and writes the
// result lines; a body that is neither is a failed load (ELoadError).
void InterpretBody(std::string_view body, TXMLDocument& document, const TString& screenName,
                   TResolveLines& lines, TKeyUse keyUse);
