// SPDX-License-Identifier: MIT
#pragma once

// The XML reader under TXMLDocument, the same on every system. The document builds its tree and
// applies its limits over these events.

#include "platform/core/Text.h"

#include <cstddef>
#include <string_view>
#include <vector>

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

// A strict, non-validating XML 1.0 pull parser over a whole document in memory, without
// namespace processing, DTD or external entities. The encoding is found and decoded first
// (XmlEncoding.h); then every Next reads one event in time linear in its length, with no
// recursion on depth. Anything not well-formed
// raises ELoadError, from the constructor or from Next; a DOCTYPE ends the reading.
class TXmlParser {
public:
    explicit TXmlParser(std::string_view data);

    TXmlParser(const TXmlParser&) = delete;
    TXmlParser& operator=(const TXmlParser&) = delete;

    TXmlEvent Next();

private:
    enum class TPlace { Prolog, Content, Epilog, Finished, Refused };

    [[noreturn]] void FailAt(const char16_t* at, const char* message) const;

    TXmlEvent Markup();
    TXmlEvent StartTag();
    TXmlEvent EndTag();
    TXmlEvent ProcessingInstruction();
    TXmlEvent Comment();
    TXmlEvent CData();
    TXmlEvent CharacterData();
    void Reference(const char16_t*& at, TString* value) const;

    // The decoded document with its line ends normalised, ending in a NUL that no document
    // can hold: scanning stops there without a bounds check.
    TString FText;
    // Why decoding stopped before the end of the bytes; null when it did not.
    const char* FStopReason = nullptr;
    const char16_t* FAt = nullptr;
    TPlace FPlace = TPlace::Prolog;
    bool FPendingEnd = false; // an empty-element tag owes its EndElement
    std::vector<TStringView> FOpenElements;
    std::vector<TStringView> FAttributeNames; // of the current start tag, kept for its storage
};
