// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class TXMLDocument;

// Scheme and host of VK's web API, and the API version sent with every request.
inline const QString ResolveEndpoint = QStringLiteral("https://api.vk.com");
inline const QString ResolveApiVersion = QStringLiteral("5.18");

// The two result lines of one lookup; an empty add1 means there is no second line.
struct TResolveLines {
    QString add;
    QString add1;
};

// The request address for a screen name, taken exactly as typed.
QString BuildResolveRequest(const QString& screenName);

// Has the connection to VK's API made ready in the background, so that the lookup about to be
// typed costs one round trip. Sends no request.
void WarmUpResolver();

// Writes the result lines for an answer. A failure to read an element (EXmlContentError) ends
// the interpretation; a line written before it stays written.
void InterpretAnswer(const TXMLDocument& document, const QString& screenName, TResolveLines& lines);
