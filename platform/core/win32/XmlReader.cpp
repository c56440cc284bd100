// SPDX-License-Identifier: MIT
// Windows reads XML with a parser of its own: XmlLite refuses windows-1251, the encoding of
// some of VK's answers, and MSXML under Wine is libxml2 with different rules again.

#include "platform/core/XmlReader.h"

#include "platform/core/win32/XmlParser.h"

struct TXmlReader::TState {
    explicit TState(std::string_view data) : Parser(data) {}

    TXmlParser Parser;
};

TXmlReader::TXmlReader(std::string_view data) : FState(std::make_unique<TState>(data)) {}

TXmlReader::~TXmlReader() = default;

TXmlEvent TXmlReader::Next() {
    return FState->Parser.Next();
}
