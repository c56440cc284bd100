// SPDX-License-Identifier: MIT
#pragma once

// The system's XML pull reader under TXMLDocument, one implementation per system. The document
// builds its tree and applies its limits over these events, the same on every system.

#include "platform/core/Text.h"

#include <memory>
#include <string_view>

struct TXmlEvent {
    enum class TKind {
        StartElement,          // Name: the qualified name, as written
        EndElement,            // Name
        Characters,            // Value: character data, references resolved; may come in pieces
        CData,                 // Value: one CDATA section
        Comment,               // Value
        ProcessingInstruction, // Name: the target, Value: the data
        DocumentType,          // a DOCTYPE: the document is refused
        EndOfDocument,         // the document was well-formed and is complete
    };
    TKind Kind;
    TString Name;
    TString Value;
};

// Reads one document from its bytes, in the encoding they declare (UTF-8, UTF-16 with its byte
// order mark, or windows-1251 among others), without namespace processing, DTD or external
// entities. Next raises EXmlLoadError for anything not well-formed.
class TXmlReader {
public:
    explicit TXmlReader(std::string_view data);
    ~TXmlReader();

    TXmlReader(const TXmlReader&) = delete;
    TXmlReader& operator=(const TXmlReader&) = delete;

    TXmlEvent Next();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
