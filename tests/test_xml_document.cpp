// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "tests/support/DoctestText.h"

#include <doctest.h>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Loads xml into a new document and reads the named child of its root. Whatever loading or reading
// throws goes straight to the caller, and the refusal test below depends on that. The result is a
// TString by value, so it outlives the local document.
TString childText(const std::string& xml, TStringView child) {
    TXMLDocument document;
    document.LoadFromXml(xml);
    return document.DocumentElement().ChildNodes(child).Text();
}

std::string repeated(const std::string& piece, int times) {
    std::string whole;
    for (int index = 0; index < times; ++index) {
        whole += piece;
    }
    return whole;
}

// " a0='value' a1='value' …", as many as asked.
std::string attributes(int count, const std::string& value) {
    // Each piece begins with a space, so the result can follow "<r" directly. attributes(2, ">")
    // gives " a0='>' a1='>'". The index keeps the names distinct, and value must not contain a
    // single quote because it is placed between two of them.
    std::string all;
    for (int index = 0; index < count; ++index) {
        all += " a" + std::to_string(index) + "='" + value + "'";
    }
    return all;
}

// The index gives each element its own prefix. With "/>" as end the elements are complete
// siblings, so two of them read "<e xmlns:p0='u'/><e xmlns:p1='u'/>". With ">" they nest and are
// left open.
std::string namespaceDeclarations(int count, const std::string& end) {
    std::string all;
    for (int index = 0; index < count; ++index) {
        all += "<e xmlns:p" + std::to_string(index) + "='u'" + end;
    }
    return all;
}

// Holds no expected exception: the test that owns the table names the type, so all rows of one
// table must fail in the same way.
struct TRefusal {
    const char* name;
    std::string xml;
};

} // namespace

TEST_CASE("the text of a child is read as the one text node it holds") {
    struct TRow {
        const char* name;
        std::string xml;
        TString text;
    };
    // A missing child, an empty one and one whose name differs in case all read as empty text, so
    // the result cannot tell them apart. Whitespace is dropped when it is all a run of plain text
    // holds, but CDATA keeps it.
    const TRow rows[] = {
        {"single text", "<r><c>abc</c></r>", u"abc"},
        {"nothing trimmed", "<r><c>  a b \n</c></r>", u"  a b \n"},
        {"empty element", "<r><c/></r>", u""},
        {"missing child", "<r><d>x</d></r>", u""},
        {"names are case-sensitive", "<r><C>x</C></r>", u""},
        {"whitespace-only text dropped", "<r><c> \t\r\n</c></r>", u""},
        {"whitespace-only CDATA kept", "<r><c><![CDATA[  ]]></c></r>", u"  "},
        {"CDATA beside whitespace", "<r><c> <![CDATA[<x>]]> </c></r>", u"<x>"},
        {"references make one text node", "<r><c>a&amp;b&#x416;&lt;</c></r>", u"a&bЖ<"},
        {"first of two", "<r><c>1</c><c>2</c></r>", u"1"},
        {"comments outside the root", "<!--a--><r><c>1</c></r><!--b-->", u"1"},
        {"markup declarations quoted in a comment and CDATA",
         "<!-- <!DOCTYPE r> --><r a='&lt;!x' b=\"&gt;\"><c><![CDATA[<!DOCTYPE r>]]></c></r>",
         u"<!DOCTYPE r>"},
        {"32 attributes", "<r" + attributes(32, ">") + "><c>1</c></r>", u"1"},
    };
    for (const TRow& row : rows) {
        // doctest runs the test case again for each subcase and tells them apart by name and
        // place, so rows in one table need different names.
        SUBCASE(row.name) {
            CHECK(childText(row.xml, u"c") == row.text);
        }
    }
}

TEST_CASE("content that is not one text node is refused") {
    // These documents load; what fails is reading the child as text. CDATA counts as a node of its
    // own, so "1<![CDATA[2]]>" is two nodes and is not joined into "12".
    const TRefusal rows[] = {
        {"child element", "<r><c><d>1</d></c></r>"},
        {"empty child element", "<r><c><d/></c></r>"},
        {"text and element", "<r><c>1<d/></c></r>"},
        {"text and comment", "<r><c>1<!-- x --></c></r>"},
        {"comment alone", "<r><c><!-- x --></c></r>"},
        {"text and CDATA", "<r><c>1<![CDATA[2]]></c></r>"},
        {"two CDATA sections", "<r><c><![CDATA[1]]><![CDATA[2]]></c></r>"},
        {"processing instruction", "<r><c><?pi x?></c></r>"},
    };
    for (const TRefusal& row : rows) {
        SUBCASE(row.name) {
            CHECK_THROWS_AS(childText(row.xml, u"c"), EXmlContentError);
        }
    }
}

TEST_CASE("documents it cannot trust are refused, and the document stays empty") {
    // Well-formed, so only the count refuses it; the first '<' shows the encoding of a document
    // without a byte order mark, and read byte by byte no declaration would be seen as one.
    std::string utf16BigEndian;
    for (const char character : "<r>" + namespaceDeclarations(17, "/>") + "</r>") {
        // Big-endian puts the high byte first, so '<' becomes 00 3C. Adding a zero byte works
        // because the text is ASCII.
        utf16BigEndian += '\0';
        utf16BigEndian += character;
    }
    const std::u16string doctypeInUtf16 = u"<!DOCTYPE r><r/>";
    // Sizes are chosen so that the intended limit is the one met. The 4000 entity declarations
    // take 60000 bytes and the 5000 nested elements 35000, both below 65536, while the row over 64
    // KiB has 65543.
    const TRefusal rows[] = {
        {"empty", ""},
        {"html page", "<html><body><p>Bad gateway<br></body></html>"},
        {"plain text", "Service unavailable"},
        {"unclosed root", "<response><type>user</type>"},
        {"two roots", "<a/><b/>"},
        {"undeclared entity", "<r>&nbsp;</r>"},
        {"doctype", "<!DOCTYPE r><r/>"},
        {"entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>"},
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-none\"?><r/>"},
        {"doctype before a long internal subset",
         "<!DOCTYPE r [" + repeated("<!ENTITY e 'x'>", 4000) + "]><r/>"},
        // Little-endian code units, as on both systems this builds for.
        {"doctype in UTF-16",
         "\xff\xfe"s + std::string(reinterpret_cast<const char*>(doctypeInUtf16.data()),
                                   doctypeInUtf16.size() * 2)},
        {"33 attributes", "<r" + attributes(33, "") + "/>"},
        {"17 namespace declarations", "<r>" + namespaceDeclarations(17, ">") + "</r>"},
        {"17 namespace declarations in UTF-16BE without a byte order mark", utf16BigEndian},
        {"over 64 KiB", "<r>" + std::string(65536, 'x') + "</r>"},
        {"nested too deeply", repeated("<a>", 5000) + repeated("</a>", 5000)},
    };
    for (const TRefusal& row : rows) {
        SUBCASE(row.name) {
            // Declared outside the check so that its state can still be examined after the load
            // has thrown.
            TXMLDocument document;
            CHECK_THROWS_AS(document.LoadFromXml(row.xml), ELoadError);
            CHECK_FALSE(document.Active());
            CHECK_THROWS_AS(document.DocumentElement(), ELoadError);
        }
    }
}

TEST_CASE("the declared encoding is honoured") {
    // "Группа" in windows-1251
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><c>\xc3\xf0\xf3\xef\xef\xe0</c></r>";
    CHECK(childText(xml, u"c") == u"Группа"s);
}

TEST_CASE("every level of a real document is kept") {
    TXMLDocument document;
    document.LoadFromXml("<error><request_params "
                         "list=\"true\"><param><key>v</key></param></request_params></error>");
    // childText goes down one level, so this test walks the tree itself. The attribute on
    // request_params must not disturb the search for its children.
    const TXmlNode& root = document.DocumentElement();
    CHECK(root.NodeName() == u"error"s);
    const TXmlNode& key =
        root.ChildNodes(u"request_params").ChildNodes(u"param").ChildNodes(u"key");
    CHECK(key.Text() == u"v"s);
}
