// SPDX-License-Identifier: MIT
// The XML parser: what it accepts, in which encodings, and what it refuses.

#include "platform/core/Exceptions.h"
#include "platform/core/XmlParser.h"

#include <doctest.h>
#include <string>
#include <string_view>

namespace {

using Kind = TXmlEvent::TKind;

// The events in short: <a> and </a> for tags, 'text' (pieces joined), [cdata], {comment} and
// ?target:data?, up to the end of the document or a DOCTYPE (shown as !DOCTYPE).
std::string eventsOf(std::string_view xml) {
    TXmlParser reader(xml);
    std::string out;
    // True while a quote has been opened in out and not yet closed.
    bool inText = false;
    for (;;) {
        // If Next throws, the string built so far is lost and the exception reaches the caller. A
        // refusal test therefore passes wherever in the document the error lies.
        const TXmlEvent event = reader.Next();
        // A quote is written just when the reader moves into or out of character data. Text
        // delivered as "a" and then "b" thus comes out as 'ab', however the parser splits it. The
        // end of the document and a DOCTYPE are not character data either, so an open quote is
        // closed before either return.
        if ((event.Kind == Kind::Characters) != inText) {
            out += '\'';
            inText = !inText;
        }
        const std::string name = Utf8Of(event.Name);
        const std::string value = Utf8Of(event.Value);
        switch (event.Kind) {
        // Attributes are left out of the result. Rows about attributes therefore show that they
        // are accepted, not what values they were given.
        case Kind::StartElement:
            out += "<" + name + ">";
            break;
        case Kind::EndElement:
            out += "</" + name + ">";
            break;
        case Kind::Characters:
            out += value;
            break;
        case Kind::CData:
            out += "[" + value + "]";
            break;
        case Kind::Comment:
            out += "{" + value + "}";
            break;
        case Kind::ProcessingInstruction:
            out += "?" + name + ":" + value + "?";
            break;
        // Returns at once, because asking for another event after a DOCTYPE throws.
        case Kind::DocumentType:
            return out + "!DOCTYPE";
        case Kind::EndOfDocument:
            return out;
        }
    }
}

// Writes each code unit as two bytes and adds no byte order mark, so callers put one in front
// where they want it. U+0416 becomes 16 04 in little-endian order and 04 16 in big-endian.
// Surrogates are not checked, which lets a refusal row build an unpaired one.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string out;
    for (const char16_t unit : text) {
        // Shifting and masking work on the value of the unit, so the output does not depend on the
        // byte order of the machine running the test.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// The xml is a std::string because UTF-16 rows contain zero bytes, at which a plain C string would
// end. The events use the notation of eventsOf and are in UTF-8 whatever the encoding of the
// input.
struct Case {
    const char* what;
    std::string xml;
    std::string events;
};

} // namespace

TEST_CASE("well-formed documents read as their events") {
    // The XML declaration and whitespace outside the root produce no event, while whitespace
    // inside the root is text. In the line-end row "\r\n" becomes one "\n" and a lone "\r" becomes
    // "\n", but the CR from "&#13;" stays and is not merged with what follows it. In the CDATA row
    // "]]]]>" is two brackets of content and then the terminator. "<!--->-->" is a comment holding
    // "->", since "<!--" has to be complete before an end is looked for.
    const Case cases[] = {
        {"a VK answer",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>\n <type>user</type>\n"
         " <object_id>1</object_id>\n</response>\n",
         "<response>'\n '<type>'user'</type>'\n '<object_id>'1'</object_id>'\n'</response>"},
        {"an empty-element tag", "<r/>", "<r></r>"},
        {"spaces inside tags", "<r a = \"1\"\tb='2' ></r >", "<r></r>"},
        {"predefined entities and character references",
         "<r>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x10FFFF;</r>",
         "<r>'<>&'\"AB\xF4\x8F\xBF\xBF'</r>"},
        {"references in attribute values", "<r a='&lt;&#x3C;&quot;\"' b=\"'>\"/>", "<r></r>"},
        {"line ends read as LF; a referenced CR stays", "<r>a\r\nb\rc&#13;\r</r>",
         "<r>'a\nb\nc\r\n'</r>"},
        {"CDATA apart from the text beside it", "<r>a<![CDATA[<b>&amp;]]]]>c<![CDATA[]]></r>",
         "<r>'a'[<b>&amp;]]]'c'[]</r>"},
        {"comments and instructions around the root",
         "<?xml version='1.0' standalone='yes'?><!--a--><?p d?>\n<r/> <!--b--><?q?>",
         "{a}?p:d?<r></r>{b}?q:?"},
        {"instruction data from its first non-space", "<r><?p \t x y ?></r>", "<r>?p:x y ?</r>"},
        {"XML 1.1 read as 1.0", "<?xml version='1.1'?><r>\xC2\x85</r>", "<r>'\xC2\x85'</r>"},
        {"a target that merely starts with xml", "<?xml-stylesheet href='s'?><r/>",
         "?xml-stylesheet:href='s'?<r></r>"},
        {"comments at their edges", "<r><!----><!--->--><!-- - --></r>", "<r>{}{->}{ - }</r>"},
        {"brackets and > alone in text", "<r>]] ] > ]]</r>", "<r>']] ] > ]]'</r>"},
        {"whitespace inside the root is text", "<r> <c/>\t</r>", "<r>' '<c></c>'\t'</r>"},
        {"names as XML 1.0 has them: colons, Cyrillic, a middle dot, U+10000",
         "<a:b:c \xD0\x96\xD1\x8B\xC2\xB7-.1='x' _:='y'><\xF0\x90\x80\x80/></a:b:c>",
         "<a:b:c><\xF0\x90\x80\x80></\xF0\x90\x80\x80></a:b:c>"},
        {"a C1 control, which XML 1.0 allows", "<r>\xC2\x85</r>", "<r>'\xC2\x85'</r>"},
    };
    for (const Case& c : cases) {
        // The label is printed if a check in this pass fails. CHECK does not stop the test, so one
        // run reports all the rows that differ.
        CAPTURE(c.what);
        CHECK(eventsOf(c.xml) == c.events);
    }
}

TEST_CASE("each encoding is read as declared or as its byte order mark shows") {
    // The encoding is copied into a string because + does not join a literal with a view. The
    // result is still UTF-16 code units, to be turned into bytes by utf16.
    auto declaration = [](std::u16string_view encoding) {
        return u"<?xml version=\"1.0\" encoding=\"" + std::u16string(encoding) + u"\"?>";
    };
    // The body is appended byte for byte, so it must already be in the encoding named. Naming a
    // different one changes how the same bytes are read, not the bytes.
    auto declared = [](std::string_view encoding, std::string_view body) {
        return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>" +
               std::string(body);
    };
    // Encoding names are matched without regard to case, as "utf-16le" and "Windows-1252" show.
    // With a byte order mark "UTF-16" is enough; without one the declaration has to name the byte
    // order. The windows-1251 and KOI8-R rows hold the same word in different bytes, \xC3 against
    // \xE7 for its first letter, and both must give \xD0\x93. U+1F600 takes two UTF-16 units and
    // must come out as one four-byte UTF-8 sequence.
    const Case cases[] = {
        {"UTF-8 without a declaration", "<r>\xD0\x96</r>", "<r>'\xD0\x96'</r>"},
        {"UTF-8 with its byte order mark", "\xEF\xBB\xBF<r>\xD0\x96</r>", "<r>'\xD0\x96'</r>"},
        {"UTF-8 declared beside its byte order mark", "\xEF\xBB\xBF" + declared("UTF-8", "<r/>"),
         "<r></r>"},
        {"UTF-16LE with its byte order mark", "\xFF\xFE" + utf16(u"<r>\u0416</r>", false),
         "<r>'\xD0\x96'</r>"},
        {"UTF-16BE with its byte order mark and a declaration",
         "\xFE\xFF" + utf16(declaration(u"UTF-16") + u"<r>\U0001F600</r>", true),
         "<r>'\xF0\x9F\x98\x80'</r>"},
        {"UTF-16LE without a mark, declared with its byte order",
         utf16(declaration(u"utf-16le") + u"<r>\u0416</r>", false), "<r>'\xD0\x96'</r>"},
        {"UTF-16BE without a mark, declared with its byte order",
         utf16(declaration(u"UTF-16BE") + u"<r/>", true), "<r></r>"},
        {"windows-1251, with 0x98 as U+0098",
         declared("windows-1251", "<r>\xC3\xF0\xF3\xEF\xEF\xE0 \xA8\xB8\xB9\x98</r>"),
         "<r>'\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\x81\xD1\x91\xE2\x84\x96\xC2\x98'</r>"},
        {"windows-1251 in a name", "<?xml version='1.0' encoding='CP1251'?><\xC6/>",
         "<\xD0\x96></\xD0\x96>"},
        {"KOI8-R: Cyrillic in both cases, box drawing, its NBSP",
         declared("koi8-r",
                  "<\xF7\xC1\xF3\xD1>\xE7\xD2\xD5\xD0\xD0\xC1 \xA3\xB3\x80\x9A</\xF7\xC1\xF3\xD1>"),
         "<\xD0\x92\xD0\xB0\xD0\xA1\xD1\x8F>'\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD1\x91\xD0\x81\xE2\x94\x80\xC2\xA0'</\xD0\x92\xD0\xB0\xD0\xA1\xD1\x8F>"},
        {"windows-1252, with 0x81 as U+0081", declared("Windows-1252", "<r>\x80\x9F\xE9\x81</r>"),
         "<r>'\xE2\x82\xAC\xC5\xB8\xC3\xA9\xC2\x81'</r>"},
        {"ISO-8859-1, its 0x80 a C1 control", declared("ISO-8859-1", "<r>\xE9\x80</r>"),
         "<r>'\xC3\xA9\xC2\x80'</r>"},
        {"US-ASCII", declared("us-ascii", "<r>a</r>"), "<r>'a'</r>"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(eventsOf(c.xml) == c.events);
    }
}

TEST_CASE("documents that are not well-formed are refused") {
    const std::pair<const char*, std::string> cases[] = {
        {"nothing", ""},
        {"whitespace alone", " \n"},
        {"text alone", "Service unavailable"},
        {"an unclosed element", "<response><type>user</type>"},
        {"crossed tags", "<a><b></a></b>"},
        {"two roots", "<a/><b/>"},
        {"text after the root", "<a/>x"},
        {"text before the root", "x<a/>"},
        {"an end tag alone", "</a>"},
        {"a space after </", "<r></ r>"},
        {"a name starting with a digit", "<1r/>"},
        {"a name starting with a middle dot", "<\xC2\xB7r/>"},
        {"an attribute given twice", "<r a='1' b='2' a='3'/>"},
        {"< in an attribute value", "<r a='<'/>"},
        {"an attribute without quotes", "<r a=1/>"},
        {"an attribute without a value", "<r a/>"},
        {"attributes without a space between", "<r a='1'b='2'/>"},
        {"an unterminated attribute value", "<r a='1/>"},
        {"an undeclared entity", "<r>&nbsp;</r>"},
        {"an undeclared entity in an attribute", "<r a='&x;'/>"},
        {"a bare ampersand", "<r>a & b</r>"},
        {"a reference without its semicolon", "<r>&#65</r>"},
        {"an upper-case X in a reference", "<r>&#X41;</r>"},
        {"a reference to NUL", "<r>&#0;</r>"},
        {"a reference to a surrogate", "<r>&#xD800;</r>"},
        {"a reference to U+FFFE", "<r>&#xFFFE;</r>"},
        {"a reference past U+10FFFF", "<r>&#x110000;</r>"},
        {"a reference past any integer", "<r>&#99999999999999999999999;</r>"},
        {"]]> in text", "<r>a]]>b</r>"},
        {"-- inside a comment", "<r><!-- a -- b --></r>"},
        {"a comment ending in ---", "<r><!-- a ---></r>"},
        {"an unterminated comment", "<r><!-- a </r>"},
        {"an unterminated CDATA section", "<r><![CDATA[a</r>"},
        {"CDATA before the root", "<![CDATA[a]]><r/>"},
        {"an instruction named xml", "<r/><?xml version='1.0'?>"},
        {"an instruction named XmL", "<r><?XmL x?></r>"},
        {"an instruction without a space before its data", "<?p?x?><r/>"},
        {"a declaration after a space", " <?xml version=\"1.0\"?><r/>"},
        {"a declaration after a byte order mark and a comment",
         "\xEF\xBB\xBF<!----><?xml version=\"1.0\"?><r/>"},
        {"a declaration without a version", "<?xml encoding=\"utf-8\"?><r/>"},
        {"a version other than 1.x", "<?xml version=\"2.0\"?><r/>"},
        {"a version without its minor number", "<?xml version=\"1.\"?><r/>"},
        {"standalone other than yes or no", "<?xml version=\"1.0\" standalone=\"maybe\"?><r/>"},
        {"standalone before the encoding",
         "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"utf-8\"?><r/>"},
        {"an encoding we do not read", "<?xml version=\"1.0\" encoding=\"koi8-u\"?><r/>"},
        {"an encoding we do not read, ASCII-compatible",
         "<?xml version='1.0' encoding='UTF-7'?><r/>"},
        {"a malformed encoding name", "<?xml version=\"1.0\" encoding=\"1251\"?><r/>"},
        {"a UTF-8 byte order mark with another encoding declared",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>"},
        {"UTF-16 with UTF-8 declared",
         "\xFF\xFE" + utf16(u"<?xml version='1.0' encoding='utf-8'?><r/>", false)},
        {"UTF-16 declared in an 8-bit document", "<?xml version='1.0' encoding='UTF-16'?><r/>"},
        {"UTF-16LE without a byte order mark or declaration", utf16(u"<r/>", false)},
        {"UTF-16 without a byte order mark, declared without its byte order",
         utf16(u"<?xml version='1.0' encoding='UTF-16'?><r/>", false)},
        {"UTF-16BE bytes declared UTF-16LE",
         utf16(u"<?xml version='1.0' encoding='UTF-16LE'?><r/>", true)},
        {"UTF-16 without a mark or a declaration, shown by an instruction",
         utf16(u"<?p?><r/>", false)},
        {"UTF-16 cut in the middle of a unit", "\xFF\xFE" + utf16(u"<r/>", false) + "\x20"},
        {"UTF-16 with an unpaired surrogate", "\xFF\xFE" + utf16(u"<r>\xD800</r>", false)},
        {"an overlong UTF-8 sequence", "<r>\xC0\x80</r>"},
        {"a surrogate in UTF-8", "<r>\xED\xA0\x80</r>"},
        {"a UTF-8 sequence cut at the end", "<r/>\xD0"},
        {"a NUL", std::string("<r>\0</r>", 8)},
        {"a C0 control", "<r>\x01</r>"},
        {"U+FFFE", "<r>\xEF\xBF\xBE</r>"},
        {"a byte above 0x7F in US-ASCII", "<?xml version='1.0' encoding='US-ASCII'?><r>\xE9</r>"},
        {"a DOCTYPE after the root", "<r/><!DOCTYPE r>"},
        {"markup that is no declaration", "<r><!ELEMENT r ANY></r>"},
        {"an HTML page", "<html><body><p>Bad gateway<br></body></html>"},
    };
    // Not a structured binding: CAPTURE takes it into a lambda, which clang before 16 refuses.
    for (const auto& testCase : cases) {
        const char* what = testCase.first;
        CAPTURE(what);
        CHECK_THROWS_AS(eventsOf(testCase.second), ELoadError);
    }
}

TEST_CASE("a DOCTYPE is reported before a byte of it is read, and ends the reading") {
    // The rest would be refused if read: an undeclared entity, a NUL.
    const char raw[] = "<?xml version=\"1.0\"?><!--c--><!DOCTYPE r [<!ENTITY e SYSTEM "
                       "'file:///etc/passwd'>\0]><r>&e;</r>";
    // The length is given because a string made from the pointer alone would stop at the inner
    // NUL. The 1 taken off is the terminator added by the compiler.
    const std::string xml(raw, sizeof raw - 1);
    CHECK(eventsOf(xml) == "{c}!DOCTYPE");
    // eventsOf stops at the DOCTYPE, so a second reader is stepped by hand to see what the next
    // call does.
    TXmlParser reader(xml);
    CHECK(reader.Next().Kind == Kind::Comment);
    CHECK(reader.Next().Kind == Kind::DocumentType);
    // The reader must not skip the DOCTYPE and go on to the root element. A caller that ignores
    // the event gets an exception instead of content.
    CHECK_THROWS_AS(reader.Next(), ELoadError);
}

TEST_CASE("the end of the document is reported again when asked again") {
    TXmlParser reader("<r/>");
    CHECK(reader.Next().Kind == Kind::StartElement);
    // An empty-element tag gives a start and an end event, so callers need no special case for it.
    CHECK(reader.Next().Kind == Kind::EndElement);
    CHECK(reader.Next().Kind == Kind::EndOfDocument);
    CHECK(reader.Next().Kind == Kind::EndOfDocument);
}

TEST_CASE("nesting and attributes cost no recursion and no pairwise comparison") {
    // A parser using one stack frame per level would be likely to run out of stack here. The text
    // is 200000 * 7 = 1400000 bytes, so the size and depth at which TXMLDocument refuses a
    // document are not limits of the parser itself.
    constexpr int Depth = 200000;
    std::string deep;
    for (int i = 0; i < Depth; ++i) {
        deep += "<a>";
    }
    for (int i = 0; i < Depth; ++i) {
        deep += "</a>";
    }
    TXmlParser reader(deep);
    int events = 0;
    // A refusal would leave this loop as an exception, so reaching the count below also means the
    // whole text was accepted.
    while (reader.Next().Kind != Kind::EndOfDocument) {
        ++events;
    }
    // One start and one end per level, 400000 in all. Nothing stands between the tags, so no text
    // events are added.
    CHECK(events == 2 * Depth);

    // The tag is left open so that the same list can be finished in two ways below.
    std::string attributes = "<r";
    for (int i = 0; i < 20000; ++i) {
        // The names must differ or the first check would fail. Comparing each of the 20000 with
        // all the others would take about 200 million comparisons.
        attributes += " a" + std::to_string(i) + "=''";
    }
    CHECK(eventsOf(attributes + "/>") == "<r></r>");
    // a19999 is the last name the loop added. Repeating it shows that duplicates are still found
    // in a list this long.
    CHECK_THROWS_AS(eventsOf(attributes + " a19999=''/>"), ELoadError);
}
