// SPDX-License-Identifier: MIT
#pragma once

// The XML reader of the Windows build, in portable C++ so that Linux builds it too: there it is
// tested, and compared with Qt's reader, under its own name beside the TXmlReader of that system.

#include "platform/core/XmlReader.h"

#include <cstddef>
#include <string_view>
#include <vector>

// A strict, non-validating XML 1.0 pull parser over a whole document in memory: the encoding
// is found and decoded first (UTF-8, UTF-16, windows-1251, US-ASCII, ISO-8859-1), then every
// Next reads one event in time linear in its length, with no recursion on depth. The events
// and errors are those TXmlReader documents; a DOCTYPE ends the reading.
class TXmlParser {
public:
    explicit TXmlParser(std::string_view data);

    TXmlParser(const TXmlParser&) = delete;
    TXmlParser& operator=(const TXmlParser&) = delete;

    TXmlEvent Next();

private:
    enum class TPlace { Prolog, Content, Epilog, Finished, Refused };

    void Decode(std::string_view data);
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
