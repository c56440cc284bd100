// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"
#include "resolver/LookupResult.h"

#include <string_view>

class TJsonValue;
class TXMLDocument;

// Scheme and host of VK's web API, and the API version sent with every request made without an
// access key.
inline const TString ResolveEndpoint = u"https://api.vk.ru";
inline const TString ResolveApiVersion = u"5.18";
// The API version sent with a request made with an access key: VK's current one.
inline const TString KeyedResolveApiVersion = u"5.199";

// A query parameter's value: the unreserved characters as they are, every other UTF-8 byte
// percent-encoded, so that no text can add or change parameters.
TString PercentEncoded(TStringView text);

// The request address for a screen name, taken exactly as typed.
TString BuildResolveRequest(const TString& screenName);

// The request address for a lookup with an access key, VK's current JSON form. The key itself
// goes in the request's Authorization header alone (FetchHttps), never in the address.
TString BuildKeyedResolveRequest(const TString& screenName);

// Has the connection to VK's API made ready and the access key read, both in the background, so
// that the lookup about to be typed costs one round trip. Sends no request.
void PrepareResolver();

// Reads an answer into the result of the lookup that asked for it (its Given and KeyUse set): its
// outcome, and VK's error code where it gave one. A failure to read an element, or a value that
// cannot be shown (EContentError), ends the reading where it stands: before the name the result
// is Unreadable, after it UnknownType (the first line alone).
void ReadXmlAnswer(const TXMLDocument& document, TLookupResult& result);
// The same for a JSON answer: `response.object_id` and `response.type`, or an `error` object. An
// answer that is not an object is a failed load (EJsonLoadError).
void ReadJsonAnswer(const TJsonValue& answer, TLookupResult& result);
// One call's "response" member (none, null or empty: the name belongs to nobody).
void ReadJsonResponse(const TJsonValue* response, TLookupResult& result);
// Reads a fetched body by its content, as JSON or else into the document as XML; a body that is
// neither is a failed load (ELoadError).
void ReadBody(std::string_view body, TXMLDocument& document, TLookupResult& result);

// True when an answer's body is read as JSON: its first byte after a UTF-8 byte order mark and
// white space, where there are any, is "{". Its Content-Type plays no part.
bool IsJsonAnswer(std::string_view body);

// The same readings as the log's lines, for a reader of lines alone (the tests, the benchmarks,
// the fuzz targets): the lines are written as far as the reading went, and its failure rethrown.
void InterpretAnswer(const TXMLDocument& document, const TString& screenName, TResolveLines& lines,
                     TKeyUse keyUse = TKeyUse::WithoutKey);
void InterpretBody(std::string_view body, TXMLDocument& document, const TString& screenName,
                   TResolveLines& lines, TKeyUse keyUse);
