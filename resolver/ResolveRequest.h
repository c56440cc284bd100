// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

class TXMLDocument;

// Scheme and host of VK's web API, and the API version sent with every request.
inline const TString ResolveEndpoint = u"https://api.vk.ru";
inline const TString ResolveApiVersion = u"5.18";

// The two result lines of one lookup; an empty add1 means there is no second line.
struct TResolveLines {
    TString add;
    TString add1;
};

// The request address for a screen name, taken exactly as typed.
TString BuildResolveRequest(const TString& screenName);

// Has the connection to VK's API made ready in the background, so that the lookup about to be
// typed costs one round trip. Sends no request.
void WarmUpResolver();

// Writes the result lines for an answer. A failure to read an element (EXmlContentError) ends
// the interpretation; a line written before it stays written.
void InterpretAnswer(const TXMLDocument& document, const TString& screenName, TResolveLines& lines);
