// SPDX-License-Identifier: MIT
// Our XML parser against two references, Qt's QXmlStreamReader and libxml2: for the same bytes
// each reference and ours both accept or both refuse, and an accepted document gives both the
// same events. Where a reference departs from XML 1.0 the difference is named below, with the
// rule ours follows, and tolerated for exactly that kind of document.

#include "platform/core/Exceptions.h"
#include "platform/core/XmlParser.h"
#include "platform/core/qt/QtText.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TKind = TXmlEvent::TKind;

struct TOutcome {
    bool Accepted = false;
    std::vector<TXmlEvent> Events; // those read before the end or the refusal
    std::string Error;
};

TOutcome ReadWithOurs(std::string_view data) {
    TOutcome outcome;
    try {
        TXmlParser parser(data);
        for (;;) {
            TXmlEvent event = parser.Next();
            if (event.Kind == TKind::EndOfDocument) {
                outcome.Accepted = true;
                return outcome;
            }
            if (event.Kind == TKind::DocumentType) {
                outcome.Error = "DOCTYPE";
                return outcome;
            }
            outcome.Events.push_back(std::move(event));
        }
    } catch (const ELoadError& error) {
        outcome.Error = error.what();
    }
    return outcome;
}

// Qt's reader without namespace processing, as the Linux build read answers before ours.
TOutcome ReadWithQt(std::string_view data) {
    QXmlStreamReader reader(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    reader.setNamespaceProcessing(false);
    TOutcome outcome;
    auto add = [&](TKind kind, QStringView name, QStringView value) {
        outcome.Events.push_back({kind, TextOf(name), TextOf(value)});
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            add(TKind::StartElement, reader.qualifiedName(), {});
            break;
        case QXmlStreamReader::EndElement:
            add(TKind::EndElement, reader.qualifiedName(), {});
            break;
        case QXmlStreamReader::Characters:
            add(reader.isCDATA() ? TKind::CData : TKind::Characters, {}, reader.text());
            break;
        case QXmlStreamReader::Comment:
            add(TKind::Comment, {}, reader.text());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            add(TKind::ProcessingInstruction, reader.processingInstructionTarget(),
                reader.processingInstructionData());
            break;
        case QXmlStreamReader::DTD:
            outcome.Error = "DOCTYPE";
            return outcome;
        case QXmlStreamReader::EntityReference:
            outcome.Error = "unresolved entity reference";
            return outcome;
        default:
            break; // the start and end of the document, and an error, which ends the loop
        }
    }
    outcome.Accepted = !reader.hasError();
    outcome.Error = reader.errorString().toStdString();
    return outcome;
}

// libxml2 through its SAX1 interface, which reads names without namespaces, as ours does; a
// DOCTYPE stops it as it stops ours. Its error is its code's number.
struct TLibxml2Reader {
    TOutcome Outcome;
    xmlParserCtxtPtr Context = nullptr;

    static TLibxml2Reader& Of(void* context) {
        return *static_cast<TLibxml2Reader*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }
    static TString Text(const xmlChar* text, int length = -1) {
        const auto* chars = reinterpret_cast<const char*>(text);
        return text ? TextOfUtf8(length < 0
                                     ? std::string_view(chars)
                                     : std::string_view(chars, static_cast<std::size_t>(length)))
                    : TString();
    }
    static void Add(void* context, TKind kind, TString name, TString value) {
        Of(context).Outcome.Events.push_back({kind, std::move(name), std::move(value)});
    }
    static void Silent(void*, const char*, ...) {}
};

TOutcome ReadWithLibxml2(std::string_view data) {
    using R = TLibxml2Reader;
    xmlSAXHandler sax{};
    sax.initialized = 1; // SAX1
    sax.startElement = [](void* c, const xmlChar* name, const xmlChar**) {
        R::Add(c, TKind::StartElement, R::Text(name), {});
    };
    sax.endElement = [](void* c, const xmlChar* name) {
        R::Add(c, TKind::EndElement, R::Text(name), {});
    };
    sax.characters = [](void* c, const xmlChar* text, int length) {
        R::Add(c, TKind::Characters, {}, R::Text(text, length));
    };
    sax.ignorableWhitespace = sax.characters;
    sax.cdataBlock = [](void* c, const xmlChar* text, int length) {
        R::Add(c, TKind::CData, {}, R::Text(text, length));
    };
    sax.comment = [](void* c, const xmlChar* text) {
        R::Add(c, TKind::Comment, {}, R::Text(text));
    };
    sax.processingInstruction = [](void* c, const xmlChar* target, const xmlChar* value) {
        R::Add(c, TKind::ProcessingInstruction, R::Text(target), R::Text(value));
    };
    sax.internalSubset = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
        R::Of(c).Outcome.Error = "DOCTYPE";
        xmlStopParser(static_cast<xmlParserCtxtPtr>(c));
    };
    sax.warning = R::Silent;
    sax.error = R::Silent;
    sax.fatalError = R::Silent;

    TLibxml2Reader reader;
    // The document's size is capped far below int's range.
    reader.Context = xmlCreateMemoryParserCtxt(data.data(), static_cast<int>(data.size()));
    if (!reader.Context) {
        reader.Outcome.Error = "no context";
        return reader.Outcome;
    }
    xmlCtxtUseOptions(reader.Context, XML_PARSE_NONET | XML_PARSE_HUGE);
    *reader.Context->sax = sax;
    reader.Context->_private = &reader;
    reader.Context->userData = reader.Context;
    xmlParseDocument(reader.Context);
    if (reader.Outcome.Error.empty()) {
        reader.Outcome.Accepted = reader.Context->wellFormed != 0;
        reader.Outcome.Error = reader.Outcome.Accepted ? "" : std::to_string(reader.Context->errNo);
    }
    // Entity declarations after a DOCTYPE leave a document of libxml2's own behind.
    xmlFreeDoc(reader.Context->myDoc);
    xmlFreeParserCtxt(reader.Context);
    return reader.Outcome;
}

// A Name as XML 1.0 (fifth edition) has it; written apart from the parser, to judge Qt.
bool IsXmlName(QStringView name) {
    static constexpr char32_t Start[][2] = {
        {':', ':'},       {'A', 'Z'},       {'_', '_'},       {'a', 'z'},
        {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
        {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
        {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
    static constexpr char32_t More[][2] = {{'-', '-'},   {'.', '.'},     {'0', '9'},
                                           {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};
    auto in = [](const auto& ranges, char32_t c) {
        return std::any_of(std::begin(ranges), std::end(ranges),
                           [&](const auto& range) { return c >= range[0] && c <= range[1]; });
    };
    const QList<uint> codes = name.toUcs4();
    if (codes.isEmpty() || !in(Start, codes.front())) {
        return false;
    }
    return std::all_of(codes.begin() + 1, codes.end(),
                       [&](uint c) { return in(Start, c) || in(More, c); });
}

// Whether Qt, reading the document, lets through a name that is not an XML Name: it checks
// some loosely (an attribute may be named "^" or start with U+3001, an instruction's target may
// hold a NUL). The reader does not show attributes, so Qt's own is asked directly.
bool QtTakesABadName(std::string_view data) {
    QXmlStreamReader reader(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!IsXmlName(reader.qualifiedName()) ||
                std::any_of(attributes.begin(), attributes.end(), [](const auto& attribute) {
                    return !IsXmlName(attribute.qualifiedName());
                })) {
                return true;
            }
            break;
        }
        case QXmlStreamReader::ProcessingInstruction:
            if (!IsXmlName(reader.processingInstructionTarget())) {
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

// The events as the document sees them: character data joined, none outside the root element.
std::vector<TXmlEvent> Normalised(const std::vector<TXmlEvent>& events) {
    std::vector<TXmlEvent> out;
    std::size_t depth = 0;
    for (const TXmlEvent& event : events) {
        if (event.Kind == TKind::Characters) {
            if (depth == 0 || event.Value.empty()) {
                continue;
            }
            if (!out.empty() && out.back().Kind == TKind::Characters) {
                out.back().Value += event.Value;
                continue;
            }
        }
        depth += event.Kind == TKind::StartElement;
        depth -= event.Kind == TKind::EndElement && depth > 0;
        out.push_back(event);
    }
    return out;
}

bool SameEvents(const std::vector<TXmlEvent>& a, const std::vector<TXmlEvent>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
               return x.Kind == y.Kind && x.Name == y.Name && x.Value == y.Value;
           });
}

bool IsPrefix(const std::vector<TXmlEvent>& prefix, const std::vector<TXmlEvent>& whole) {
    return prefix.size() <= whole.size() &&
           SameEvents(prefix, std::vector<TXmlEvent>(
                                  whole.begin(),
                                  whole.begin() + static_cast<std::ptrdiff_t>(prefix.size())));
}

bool StartsWith(std::string_view data, std::string_view prefix) {
    return data.substr(0, prefix.size()) == prefix;
}

bool IsUtf16(std::string_view data) {
    return StartsWith(data, "\xFF\xFE") || StartsWith(data, "\xFE\xFF") ||
           StartsWith(data, std::string_view("<\0?\0", 4)) ||
           StartsWith(data, std::string_view("\0<\0?", 4));
}

// The document after its byte order mark, where it has one.
std::string_view AfterByteOrderMark(std::string_view data) {
    for (const std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        if (StartsWith(data, mark)) {
            return data.substr(mark.size());
        }
    }
    return data;
}

// ASCII text as the document's code units hold it: bytes, or UTF-16 units in its byte order.
std::string InUnitsOf(std::string_view data, std::string_view ascii) {
    if (!IsUtf16(data)) {
        return std::string(ascii);
    }
    const bool bigEndian = data[0] == '\xFE' || data[0] == '\0';
    std::string units;
    for (const char c : ascii) {
        units += bigEndian ? '\0' : c;
        units += bigEndian ? c : '\0';
    }
    return units;
}

// The encoding a declaration in an 8-bit document names, lower-cased; empty without one.
std::string DeclaredEncoding(std::string_view data) {
    const std::size_t end = data.find("?>");
    const std::size_t at = data.substr(0, end).find("encoding");
    const bool declared = StartsWith(data, "<?xml") && data.size() > 5 &&
                          std::string_view(" \t\r\n").find(data[5]) != std::string_view::npos;
    if (!declared || at == std::string_view::npos) {
        return {};
    }
    const std::size_t open = data.find_first_of("'\"", at);
    const std::size_t close =
        open == std::string_view::npos ? open : data.find(data[open], open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    std::string name(data.substr(open + 1, close - open - 1));
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

bool AgreeWithQt(std::string_view data);

// The length of the document without a UTF-8 sequence cut short at its end.
std::size_t WithoutCutSequence(std::string_view data) {
    std::size_t lead = data.size();
    while (lead > 0 && data.size() - lead < 4 && (data[lead - 1] & 0xC0) == 0x80) {
        --lead;
    }
    if (lead == 0) {
        return data.size();
    }
    const auto byte = static_cast<unsigned char>(data[lead - 1]);
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return data.size() - lead + 1 < length ? lead - 1 : data.size();
}

// UTF-16 begins with its byte order mark (XML 1.0, 4.3.3); without one, ours reads it only where
// the declaration names its byte order. Both references read "UTF-16" unmarked as well.
bool WithoutByteOrderMark(const TOutcome& ours) {
    return ours.Error == "UTF-16 without a byte order mark";
}

// Whether the document is UTF-16 with a last odd byte, which no UTF-16 text holds; both
// references drop it, and then the rest must read alike.
bool HasOddUtf16Byte(std::string_view data) {
    const std::size_t start = StartsWith(data, "\xFF\xFE") || StartsWith(data, "\xFE\xFF") ? 2 : 0;
    return IsUtf16(data) && (data.size() - start) % 2 != 0;
}

// Documents that Qt accepts against XML 1.0 and ours refuses.
bool QtAcceptsWrongly(std::string_view data, const TOutcome& ours) {
    if (WithoutByteOrderMark(ours)) {
        return true;
    }
    if (QtTakesABadName(data)) {
        return true;
    }
    // Encodings ICU knows and we do not read: Qt reads any of them.
    if (ours.Error == "unsupported encoding") {
        return true;
    }
    // A hexadecimal character reference whose digits begin with "0x", which CharRef ('&#x'
    // [0-9a-fA-F]+ ';', 4.1) does not allow: Qt reads the digits after it. Without the "0x" the
    // readers must agree.
    if (ours.Error == "malformed character reference") {
        std::string written(data);
        bool found = false;
        for (const std::string_view prefix : {"&#x0x", "&#x0X"}) {
            const std::string pattern = InUnitsOf(data, prefix);
            const std::string_view kept =
                std::string_view(pattern).substr(0, pattern.size() * 3 / 5);
            for (std::size_t at = written.find(pattern); at != std::string::npos;
                 at = written.find(pattern, at)) {
                written.replace(at, pattern.size(), kept);
                found = true;
            }
        }
        if (found) {
            return AgreeWithQt(written);
        }
    }
    // A declaration that names one of its pseudo-attributes twice, which its grammar does not
    // allow: Qt reads the declaration as it reads attributes, and takes the last. A byte order
    // mark may come before it.
    const std::string_view text = AfterByteOrderMark(data);
    if (ours.Error == "malformed XML declaration" && StartsWith(text, InUnitsOf(text, "<?xml"))) {
        const std::string_view declaration = text.substr(0, text.find(InUnitsOf(text, "?>")));
        for (const std::string_view name : {"version", "encoding", "standalone"}) {
            const std::string units = InUnitsOf(text, name);
            const std::size_t first = declaration.find(units);
            if (first != std::string_view::npos &&
                declaration.find(units, first + units.size()) != std::string_view::npos) {
                return true;
            }
        }
    }
    // A NUL in an 8-bit document, which no XML 1.0 document may hold: Qt lets some through.
    if (ours.Error == "character not allowed in XML" && !IsUtf16(data) &&
        data.find('\0') != std::string_view::npos) {
        return true;
    }
    // A declaration that names another family of encoding than the document's bytes show (an
    // 8-bit document declared UTF-16, say), which XML 1.0 makes a fatal error: Qt switches its
    // decoder to the declared encoding after the declaration and reads on.
    if (ours.Error == "declared encoding does not match the document") {
        return true;
    }
    // UTF-16 without a byte order mark needs a declaration to show it ("<?"); Qt guesses it
    // from a "<" beside a NUL.
    if ((StartsWith(data, std::string_view("<\0", 2)) ||
         StartsWith(data, std::string_view("\0<", 2))) &&
        !IsUtf16(data)) {
        return true;
    }
    if (IsUtf16(data)) {
        const std::size_t start =
            StartsWith(data, "\xFF\xFE") || StartsWith(data, "\xFE\xFF") ? 2 : 0;
        const bool bigEndian = data[0] == '\xFE' || data[0] == '\0';
        // Qt drops a last odd byte: the rest must read alike.
        if ((data.size() - start) % 2 != 0) {
            return AgreeWithQt(data.substr(0, data.size() - 1));
        }
        bool high = false;
        for (std::size_t at = start; at + 1 < data.size(); at += 2) {
            const auto first = static_cast<unsigned char>(data[at + (bigEndian ? 0 : 1)]);
            const bool isHigh = first >= 0xD8 && first <= 0xDB;
            const bool isLow = first >= 0xDC && first <= 0xDF;
            // Qt passes unpaired surrogates through as text.
            if (high != isLow) {
                return true;
            }
            high = isHigh;
        }
        return high;
    }
    // US-ASCII: Qt reads a byte above 0x7F as U+FFFD.
    const std::string encoding = DeclaredEncoding(data);
    if (encoding == "us-ascii" || encoding == "ascii") {
        return std::any_of(data.begin(), data.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    // UTF-8: Qt's decoder keeps a sequence cut short at the end for more input that never
    // comes, and says nothing.
    if (encoding.empty() || encoding == "utf-8") {
        const std::size_t whole = WithoutCutSequence(data);
        return whole < data.size() && AgreeWithQt(data.substr(0, whole));
    }
    return false;
}

// The same document with every colon a letter: Qt's reader still checks names as namespaces
// would, and without namespace processing refuses a colon that is not one of prefix:local,
// which XML 1.0 allows in any name. The letter is one the document does not hold, so that no
// two names that differ become one.
std::string WithoutColons(std::string_view data) {
    std::string out(data);
    const std::string_view letters = "cqzjxkCQZJXKvwyVWY";
    const std::size_t unused = letters.find_first_not_of(data);
    const char letter = unused == std::string_view::npos ? 'c' : letters[unused];
    if (IsUtf16(data)) {
        const bool bigEndian = data[0] == '\xFE' || data[0] == '\0';
        for (std::size_t at = 0; at + 1 < out.size(); at += 2) {
            char& low = out[at + (bigEndian ? 1 : 0)];
            if (low == ':' && out[at + (bigEndian ? 0 : 1)] == '\0') {
                low = letter;
            }
        }
    } else {
        std::replace(out.begin(), out.end(), ':', letter);
    }
    return out;
}

// Whether the document holds a run of at least `length` UTF-16 units, Qt's measure of a name,
// none of which ends a name (whitespace or markup), as a name too long for Qt would be.
bool HasLongNameRun(std::string_view data, std::size_t length) {
    const bool utf16 = IsUtf16(data);
    const bool bigEndian = utf16 && (data[0] == '\xFE' || data[0] == '\0');
    const std::size_t width = utf16 ? 2 : 1;
    const std::string_view ends = " \t\r\n<>/=\"'&?!;[]";
    std::size_t run = 0;
    for (std::size_t at = 0; at + width <= data.size(); at += width) {
        const char low = data[at + (bigEndian ? 1 : 0)];
        const bool ascii = !utf16 || data[at + (bigEndian ? 0 : 1)] == '\0';
        if (ascii && ends.find(low) != std::string_view::npos) {
            run = 0;
        } else if (utf16) {
            ++run;
        } else if (const auto byte = static_cast<unsigned char>(low); (byte & 0xC0) != 0x80) {
            // A character's first byte; one beyond U+FFFF (four bytes) is two UTF-16 units.
            run += byte >= 0xF0 ? 2 : 1;
        }
        if (run >= length) {
            return true;
        }
    }
    return false;
}

bool AgreeWithQt(std::string_view data, const TOutcome& qt, const TOutcome& ours) {
    // XML 1.0 sets no length to a Name; Qt cuts one of more than 4096 characters into pieces,
    // checks less of it, then reads on or refuses by where the cut fell. Such a document has
    // no reference in Qt.
    if (HasLongNameRun(data, 4097)) {
        return true;
    }
    if (qt.Accepted && ours.Accepted) {
        return SameEvents(Normalised(qt.Events), Normalised(ours.Events));
    }
    if (qt.Accepted == ours.Accepted) {
        return true;
    }
    if (qt.Accepted) {
        return QtAcceptsWrongly(data, ours);
    }
    // XML 1.0 (fifth edition, 2.8) reads a document of any 1.x version as 1.0; Qt refuses it.
    if (qt.Error == "Unsupported XML version.") {
        return true;
    }
    // Both of Qt's words for a colon where a name of prefix:local has none: a second colon
    // ("but got ':'") or a name that begins with one ("Unexpected ':'.").
    if (qt.Error.find("but got ':'") != std::string::npos || qt.Error == "Unexpected ':'.") {
        const std::string lettered = WithoutColons(data);
        const TOutcome oursLettered = ReadWithOurs(lettered);
        return oursLettered.Accepted && AgreeWithQt(lettered, ReadWithQt(lettered), oursLettered);
    }
    // Qt reads names by the tables of XML 1.0 before its fifth edition, which refuse letters
    // the fifth allows (U+10000 and above, U+3001, U+200C...); up to that name the events agree.
    const bool nameRefused =
        qt.Error == "Invalid XML name." ||
        qt.Error.find(" is an invalid processing instruction name.") != std::string::npos;
    return nameRefused && IsPrefix(Normalised(qt.Events), Normalised(ours.Events));
}

bool AgreeWithQt(std::string_view data) {
    return AgreeWithQt(data, ReadWithQt(data), ReadWithOurs(data));
}

// Documents that libxml2 accepts against XML 1.0 and ours refuses.
bool AgreeWithLibxml2(std::string_view data);

bool Libxml2AcceptsWrongly(std::string_view data, const TOutcome& libxml2, const TOutcome& ours) {
    // Encodings iconv knows and we do not read: libxml2 reads any of them.
    if (WithoutByteOrderMark(ours) || ours.Error == "unsupported encoding") {
        return true;
    }
    // A byte order mark of one encoding before a declaration of another, a fatal error of XML
    // 1.0 (4.3.3): libxml2 drops the mark and reads the document as declared.
    if (ours.Error == "declared encoding does not match the document") {
        return true;
    }
    // A NUL, which no XML 1.0 document holds (2.2), or bytes its encoding does not define
    // (4.3.3), a byte above 0x7F in US-ASCII or an unpaired surrogate in UTF-16: after the root
    // element libxml2 takes the first one for the end of its input. Up to there the events agree.
    const bool nul =
        ours.Error == "character not allowed in XML" && data.find('\0') != std::string_view::npos;
    if (nul || ours.Error == "byte outside US-ASCII" || ours.Error == "malformed UTF-16") {
        return SameEvents(Normalised(libxml2.Events), Normalised(ours.Events));
    }
    if (HasOddUtf16Byte(data)) {
        return AgreeWithLibxml2(data.substr(0, data.size() - 1));
    }
    // A version of "1." without its minor number, which VersionNum ('1.' [0-9]+, 2.8) does not
    // allow: libxml2 takes it for 1.0. With the 0 written, the readers must agree.
    if (ours.Error == "unsupported XML version") {
        const std::size_t declarationEnd = data.find(InUnitsOf(data, "?>"));
        for (const std::string_view version : {"version=\"1.\"", "version='1.'"}) {
            const std::string pattern = InUnitsOf(data, version);
            const std::size_t at = data.substr(0, declarationEnd).find(pattern);
            if (at != std::string_view::npos) {
                std::string written(data);
                written.insert(at + pattern.size() - pattern.size() / version.size(),
                               InUnitsOf(data, "0"));
                return AgreeWithLibxml2(written);
            }
        }
    }
    return false;
}

// The bytes a code page leaves unassigned, which ours reads as the C1 controls of their values
// as Windows and ICU (so Qt) do; empty for a document in any other encoding.
std::string_view UnassignedBytes(std::string_view data) {
    if (IsUtf16(data)) {
        return {};
    }
    const std::string encoding = DeclaredEncoding(data);
    if (encoding == "windows-1251" || encoding == "cp1251") {
        return "\x98";
    }
    if (encoding == "windows-1252" || encoding == "cp1252") {
        return "\x81\x8D\x8F\x90\x9D";
    }
    return {};
}

// The document with each byte its code page leaves unassigned a no-break space, which reads
// alike in every place (a Char, not a NameChar); empty when it holds none.
std::string WithAssignedBytes(std::string_view data) {
    const std::string_view unassigned = UnassignedBytes(data);
    if (unassigned.empty() || data.find_first_of(unassigned) == std::string_view::npos) {
        return {};
    }
    std::string assigned(data);
    std::replace_if(
        assigned.begin(), assigned.end(),
        [&](char c) { return unassigned.find(c) != std::string_view::npos; }, '\xA0');
    return assigned;
}

bool AgreeWithLibxml2(std::string_view data, const TOutcome& libxml2, const TOutcome& ours) {
    if (libxml2.Accepted && ours.Accepted) {
        return SameEvents(Normalised(libxml2.Events), Normalised(ours.Events));
    }
    if (libxml2.Accepted == ours.Accepted) {
        return true;
    }
    // iconv stops at a byte the code page leaves unassigned: inside the root element libxml2
    // then refuses the document, after it takes the byte for the end of its input.
    if (const std::string assigned = WithAssignedBytes(data); !assigned.empty()) {
        return AgreeWithLibxml2(assigned);
    }
    return libxml2.Accepted && Libxml2AcceptsWrongly(data, libxml2, ours);
}

bool AgreeWithLibxml2(std::string_view data) {
    return AgreeWithLibxml2(data, ReadWithLibxml2(data), ReadWithOurs(data));
}

std::string Described(const TOutcome& outcome) {
    return std::string(outcome.Accepted ? "accepts" : "refuses") + " (" + outcome.Error + ", " +
           std::to_string(outcome.Events.size()) + " events)";
}

// The input as a C string, to paste into a test or a seed.
void PrintInput(std::string_view data) {
    std::fputs("input: \"", stderr);
    for (std::size_t at = 0; at < data.size(); ++at) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte == '"' || byte == '\\') {
            std::fprintf(stderr, "\\%c", byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            std::fputc(byte, stderr);
        } else {
            // A hex digit after the escape would join it: the literal breaks there.
            const bool hexNext =
                at + 1 < data.size() && std::isxdigit(static_cast<unsigned char>(data[at + 1]));
            std::fprintf(stderr, hexNext ? "\\x%02X\"\"" : "\\x%02X", byte);
        }
    }
    std::fputs("\"\n", stderr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const TOutcome ours = ReadWithOurs(data);
    const TOutcome qt = ReadWithQt(data);
    const TOutcome libxml2 = ReadWithLibxml2(data);
    const bool qtAgrees = AgreeWithQt(data, qt, ours);
    const bool libxml2Agrees = AgreeWithLibxml2(data, libxml2, ours);
    if (!qtAgrees || !libxml2Agrees) {
        std::fprintf(stderr, "readers disagree: ours %s, Qt %s%s, libxml2 %s%s\n",
                     Described(ours).c_str(), Described(qt).c_str(), qtAgrees ? "" : " (differs)",
                     Described(libxml2).c_str(), libxml2Agrees ? "" : " (differs)");
        PrintInput(data);
        std::abort();
    }
    return 0;
}
