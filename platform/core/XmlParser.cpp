// SPDX-License-Identifier: MIT

#include "platform/core/XmlParser.h"

#include "platform/core/Exceptions.h"
#include "platform/core/XmlEncoding.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

using TKind = TXmlEvent::TKind;

// Takes whole code points: surrogate values fall between the ranges, so a caller must join a pair
// first. The colon counts as a name character, so "a:b" is one name and is never split.
constexpr bool IsNameStartChar(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// What each ASCII character may be in a Name: 2 its first character or any other, 1 any other
// but the first, 0 neither. Names are ASCII in nearly every document.
constexpr std::array<unsigned char, 0x80> AsciiNameClass = [] {
    std::array<unsigned char, 0x80> classes{};
    for (char32_t c = 0; c < 0x80; ++c) {
        // The start test comes first because IsNameChar also accepts every start character, and
        // the other order would never yield 2.
        classes[c] = IsNameStartChar(c) ? 2 : IsNameChar(c) ? 1 : 0;
    }
    return classes;
}();

// The end of the Name that starts at `at`; `at` itself when none does.
const char16_t* NameEnd(const char16_t* at) {
    // The closing NUL has class 0, so the loop stops there without knowing the text's length.
    for (const char16_t* p = at;;) {
        char32_t c = *p;
        if (c < 0x80) {
            // The first character needs class 2, later ones at least 1: "a-1" is taken whole,
            // while "-a" returns `at`, which callers read as no name.
            if (AsciiNameClass[c] < (p == at ? 2 : 1)) {
                return p;
            }
            ++p;
            continue;
        }
        std::size_t width = 1;
        // The name ranges are in code points, so a pair is joined first: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the scan then steps over both units.
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Decoding left no surrogate unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            width = 2;
        }
        if (!(p == at ? IsNameStartChar(c) : IsNameChar(c))) {
            return p;
        }
        p += width;
    }
}

// Tells whether it moved, because StartTag and ProcessingInstruction have places where white space
// is required, not just allowed.
bool SkipSpace(const char16_t*& at) {
    const char16_t* from = at;
    while (IsXmlSpace(*at)) {
        ++at;
    }
    return at != from;
}

// Stops at the first difference, so a literal without a NUL in it never carries the comparison
// past the text's closing NUL.
bool StartsWith(const char16_t* at, std::string_view ascii) {
    for (const char c : ascii) {
        if (*at++ != static_cast<char16_t>(c)) {
            return false;
        }
    }
    return true;
}

TXmlEvent Event(TKind kind, TStringView name = {}, TString value = {}) {
    return TXmlEvent{kind, TString(name), std::move(value)};
}

} // namespace

TXmlParser::TXmlParser(std::string_view data) {
    TXmlText decoded = DecodeXml(data);
    FText = std::move(decoded.Text);
    // Appended before FAt is taken, since growing the string may move its buffer. From then on
    // FText must stay unchanged: FAt and the views in FOpenElements and FAttributeNames point into
    // it.
    FText += u'\0';
    FStopReason = decoded.StopReason;
    FAt = FText.data();
}

void TXmlParser::FailAt(const char16_t* at, const char* message) const {
    // Text that stops early stops where decoding did: that is the fault to name.
    FailLoad(*at == 0 && FStopReason ? FStopReason : message);
}

// FAt rests at the start of the next unread construct, and FPlace says what may stand there. The
// methods called from here scan with a local pointer and move FAt only once their construct has
// been accepted.
TXmlEvent TXmlParser::Next() {
    // The second half of an empty-element tag: "<a/>" gives StartElement from one call and
    // EndElement from the next, with no text read in between. For a root element this is also
    // where the content ends.
    if (FPendingEnd) {
        FPendingEnd = false;
        // The view refers to FText, not to the vector, so it outlives the pop below.
        const TStringView name = FOpenElements.back();
        FOpenElements.pop_back();
        if (FOpenElements.empty()) {
            FPlace = TPlace::Epilog;
        }
        return Event(TKind::EndElement, name);
    }
    switch (FPlace) {
    case TPlace::Finished:
        // Stays in this place, so further calls give the same event again.
        return Event(TKind::EndOfDocument);
    case TPlace::Refused:
        FailLoad("document type declarations are not read");
    case TPlace::Prolog:
    case TPlace::Epilog:
        // Whitespace around the root element is no content.
        SkipSpace(FAt);
        break;
    // White space inside an element is content and is left for CharacterData to report.
    case TPlace::Content:
        break;
    }
    if (*FAt == u'<') {
        return Markup();
    }
    if (*FAt == 0) {
        if (FPlace == TPlace::Content) {
            FailAt(FAt, "unclosed element");
        }
        // Comes before the two outcomes below: text cut short after the root element must not pass
        // as a complete document, and a missing root may only be a result of the cut.
        if (FStopReason) {
            FailLoad(FStopReason);
        }
        if (FPlace == TPlace::Prolog) {
            FailLoad("no root element");
        }
        FPlace = TPlace::Finished;
        return Event(TKind::EndOfDocument);
    }
    // White space was skipped above, so whatever is left here is text, even a reference to a
    // space.
    if (FPlace != TPlace::Content) {
        FailLoad("text outside the root element");
    }
    return CharacterData();
}

// Chooses by what follows "<" and leaves FAt on it; each method called adds the length of its own
// opening. Whatever is not "/", "?" or "!" goes to StartTag, which refuses "< a" for want of a
// name.
TXmlEvent TXmlParser::Markup() {
    const char16_t* at = FAt + 1;
    if (*at == u'/') {
        return EndTag();
    }
    if (*at == u'?') {
        return ProcessingInstruction();
    }
    if (*at != u'!') {
        return StartTag();
    }
    if (StartsWith(at, "!--")) {
        return Comment();
    }
    if (StartsWith(at, "![CDATA[")) {
        if (FPlace != TPlace::Content) {
            FailLoad("CDATA section outside the root element");
        }
        return CData();
    }
    if (StartsWith(at, "!DOCTYPE")) {
        if (FPlace != TPlace::Prolog) {
            FailLoad("document type declaration after the root element started");
        }
        // Reported before a byte of it is read: its internal subset could be large or hostile.
        FPlace = TPlace::Refused;
        return Event(TKind::DocumentType);
    }
    FailAt(at + 1, "malformed markup");
}

TXmlEvent TXmlParser::StartTag() {
    if (FPlace == TPlace::Epilog) {
        FailLoad("a second root element");
    }
    const char16_t* at = FAt + 1;
    const char16_t* nameEnd = NameEnd(at);
    if (nameEnd == at) {
        FailAt(at, "malformed start tag");
    }
    const TStringView name(at, static_cast<std::size_t>(nameEnd - at));
    at = nameEnd;
    FAttributeNames.clear();
    bool empty = false;
    for (;;) {
        // Space is required before an attribute but not before the tag's end: `<a b="1"/>` passes,
        // `<a b="1"c="2">` fails at "c".
        const bool space = SkipSpace(at);
        if (*at == u'>') {
            ++at;
            break;
        }
        if (at[0] == u'/' && at[1] == u'>') {
            at += 2;
            empty = true;
            break;
        }
        const char16_t* attributeEnd = NameEnd(at);
        if (!space || attributeEnd == at) {
            FailAt(at, "malformed start tag");
        }
        FAttributeNames.emplace_back(at, static_cast<std::size_t>(attributeEnd - at));
        at = attributeEnd;
        SkipSpace(at);
        if (*at != u'=') {
            FailAt(at, "malformed attribute");
        }
        ++at;
        SkipSpace(at);
        // Only the same quote closes the value, so the other kind may appear inside it.
        const char16_t quote = *at;
        if (quote != u'"' && quote != u'\'') {
            FailAt(at, "malformed attribute");
        }
        // The document keeps no attributes: their values are checked, not built.
        for (++at; *at != quote;) {
            // Reference moves past the ";" itself, so a quote written as "&quot;" does not end the
            // value.
            if (*at == u'&') {
                Reference(at, nullptr);
            } else if (*at == u'<') {
                FailLoad("\"<\" in an attribute value");
            } else if (*at == 0) {
                FailAt(at, "unterminated attribute value");
            } else {
                ++at;
            }
        }
        ++at;
    }
    // Sorted rather than compared pairwise, so that a tag with many attributes stays linear-ish.
    if (FAttributeNames.size() > 1) {
        // Sorting brings equal names together: b, a, b becomes a, b, b. The order as written is
        // lost, but nothing reads it afterwards.
        std::sort(FAttributeNames.begin(), FAttributeNames.end());
        if (std::adjacent_find(FAttributeNames.begin(), FAttributeNames.end()) !=
            FAttributeNames.end()) {
            FailLoad("attribute given twice");
        }
    }
    FAt = at;
    // Set for an empty root element too; Next moves on to the epilog when it delivers the owed
    // end.
    FPlace = TPlace::Content;
    FOpenElements.push_back(name);
    FPendingEnd = empty;
    return Event(TKind::StartElement, name);
}

TXmlEvent TXmlParser::EndTag() {
    if (FPlace != TPlace::Content) {
        FailLoad("end tag outside the root element");
    }
    const char16_t* at = FAt + 2;
    const char16_t* nameEnd = NameEnd(at);
    const TStringView name(at, static_cast<std::size_t>(nameEnd - at));
    at = nameEnd;
    SkipSpace(at);
    if (name.empty() || *at != u'>') {
        FailAt(at, "malformed end tag");
    }
    // The stack cannot be empty here: Content begins with a push, and the pop that empties the
    // stack sets Epilog.
    if (name != FOpenElements.back()) {
        FailLoad("end tag does not match the start tag");
    }
    FAt = at + 1;
    FOpenElements.pop_back();
    if (FOpenElements.empty()) {
        FPlace = TPlace::Epilog;
    }
    return Event(TKind::EndElement, name);
}

// The reserved name is compared as a whole target, so "xml-stylesheet" is an ordinary instruction.
TXmlEvent TXmlParser::ProcessingInstruction() {
    const char16_t* at = FAt + 2;
    const char16_t* targetEnd = NameEnd(at);
    const TStringView target(at, static_cast<std::size_t>(targetEnd - at));
    if (target.empty()) {
        FailAt(at, "malformed processing instruction");
    }
    // "xml" in any case is reserved; the declaration itself was read before parsing began.
    if (target.size() == 3 && LowerAscii(target[0]) == u'x' && LowerAscii(target[1]) == u'm' &&
        LowerAscii(target[2]) == u'l') {
        FailLoad("XML declaration not at the start of the document");
    }
    at = targetEnd;
    // "<?a?>" needs no space and has empty data. Otherwise the space after the target is dropped,
    // while space before "?>" stays: "<?a  b ?>" gives "b ".
    if (!SkipSpace(at) && !StartsWith(at, "?>")) {
        FailAt(at, "malformed processing instruction");
    }
    const char16_t* data = at;
    while (!StartsWith(at, "?>")) {
        if (*at == 0) {
            FailAt(at, "unterminated processing instruction");
        }
        ++at;
    }
    FAt = at + 2;
    return Event(TKind::ProcessingInstruction, target,
                 TString(data, static_cast<std::size_t>(at - data)));
}

TXmlEvent TXmlParser::Comment() {
    const char16_t* start = FAt + 4;
    const char16_t* at = start;
    while (!StartsWith(at, "--")) {
        if (*at == 0) {
            FailAt(at, "unterminated comment");
        }
        ++at;
    }
    // The first "--" must belong to "-->", so "<!--a--->" is refused while "<!---->" is an empty
    // comment.
    if (at[2] != u'>') {
        FailLoad("\"--\" inside a comment");
    }
    FAt = at + 3;
    return Event(TKind::Comment, {}, TString(start, static_cast<std::size_t>(at - start)));
}

TXmlEvent TXmlParser::CData() {
    const char16_t* start = FAt + 9;
    const char16_t* at = start;
    // The first "]]>" closes the section, and "<" and "&" are plain text until then. "]]]>" leaves
    // one "]" in the value.
    while (!StartsWith(at, "]]>")) {
        if (*at == 0) {
            FailAt(at, "unterminated CDATA section");
        }
        ++at;
    }
    FAt = at + 3;
    return Event(TKind::CData, {}, TString(start, static_cast<std::size_t>(at - start)));
}

TXmlEvent TXmlParser::CharacterData() {
    TString value;
    const char16_t* at = FAt;
    // Start of the literal text not yet copied. "a&lt;b" appends "a", then the resolved "<", then
    // "b", all in one event.
    const char16_t* run = at;
    while (*at != u'<' && *at != 0) {
        if (*at == u'&') {
            value.append(run, at);
            Reference(at, &value);
            run = at;
        } else if (StartsWith(at, "]]>")) {
            // Refused although no section is open; "]]&gt;" is the accepted spelling.
            FailLoad("\"]]>\" in character data");
        } else {
            ++at;
        }
    }
    value.append(run, at);
    FAt = at;
    return Event(TKind::Characters, {}, std::move(value));
}

// Enters with `at` on the "&" and leaves it after the ";". A null `value` means check only, with
// the same errors raised.
void TXmlParser::Reference(const char16_t*& at, TString* value) const {
    ++at;
    if (*at == u'#') {
        ++at;
        // Only a small "x" marks hexadecimal: "&#X41;" finds no digit and is malformed.
        const bool hex = *at == u'x';
        if (hex) {
            ++at;
        }
        // Capped at 0x110000 on each step, so the product cannot overflow: 0x110000 * 16 + 15
        // still fits 32 bits. Without the cap "&#4294967361;" would wrap round to 65, an "A"; with
        // it the value stays out of range and is refused below.
        char32_t code = 0;
        const char16_t* digits = at;
        for (;; ++at) {
            const int digit = hex ? HexValue(*at) : *at >= u'0' && *at <= u'9' ? *at - u'0' : -1;
            if (digit < 0) {
                break;
            }
            // Past the last code point the exact value no longer matters.
            code =
                std::min<char32_t>(code * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
        }
        if (at == digits || *at != u';') {
            FailAt(at, "malformed character reference");
        }
        ++at;
        // Holds references to the same rule as written text, so "&#0;" and "&#xD800;" fail and no
        // NUL or lone surrogate enters a value.
        if (!IsXmlChar(code)) {
            FailLoad("character reference to a character not allowed in XML");
        }
        if (value) {
            AppendCodePoint(*value, code);
        }
        return;
    }
    const char16_t* nameEnd = NameEnd(at);
    const TStringView name(at, static_cast<std::size_t>(nameEnd - at));
    if (name.empty() || *nameEnd != u';') {
        FailAt(at, "malformed entity reference");
    }
    char16_t replacement = 0;
    if (name == u"lt") {
        replacement = u'<';
    } else if (name == u"gt") {
        replacement = u'>';
    } else if (name == u"amp") {
        replacement = u'&';
    } else if (name == u"apos") {
        replacement = u'\'';
    } else if (name == u"quot") {
        replacement = u'"';
    } else {
        // Without a DTD no other entity is declared.
        FailLoad("reference to an undeclared entity");
    }
    at = nameEnd + 1;
    // The replacement is not scanned again: "&amp;lt;" yields the text "&lt;", not "<".
    if (value) {
        *value += replacement;
    }
}
