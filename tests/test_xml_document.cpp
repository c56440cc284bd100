// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "platform/core/qt/QtText.h"

#include <QTest>

class TestXmlDocument : public QObject {
    Q_OBJECT

private slots:
    void readsTheTextOfAChild_data();
    void readsTheTextOfAChild();
    void refusesContentThatIsNotOneTextNode_data();
    void refusesContentThatIsNotOneTextNode();
    void refusesDocumentsItCannotTrust_data();
    void refusesDocumentsItCannotTrust();
    void honoursTheDeclaredEncoding();
    void keepsEveryLevelOfARealDocument();
};

namespace {

QString childText(const QByteArray& xml, const QString& child) {
    TXMLDocument document;
    document.LoadFromXml(BytesOf(xml));
    return ToQString(document.DocumentElement().ChildNodes(TextOf(child)).Text());
}

} // namespace

void TestXmlDocument::readsTheTextOfAChild_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("text");

    QTest::newRow("single text") << QByteArray("<r><c>abc</c></r>") << "abc";
    QTest::newRow("nothing trimmed") << QByteArray("<r><c>  a b \n</c></r>") << "  a b \n";
    QTest::newRow("empty element") << QByteArray("<r><c/></r>") << "";
    QTest::newRow("missing child") << QByteArray("<r><d>x</d></r>") << "";
    QTest::newRow("names are case-sensitive") << QByteArray("<r><C>x</C></r>") << "";
    QTest::newRow("whitespace-only text dropped") << QByteArray("<r><c> \t\r\n</c></r>") << "";
    QTest::newRow("whitespace-only CDATA kept")
        << QByteArray("<r><c><![CDATA[  ]]></c></r>") << "  ";
    QTest::newRow("CDATA beside whitespace")
        << QByteArray("<r><c> <![CDATA[<x>]]> </c></r>") << "<x>";
    QTest::newRow("references make one text node")
        << QByteArray("<r><c>a&amp;b&#x416;&lt;</c></r>") << QStringLiteral("a&bЖ<");
    QTest::newRow("first of two") << QByteArray("<r><c>1</c><c>2</c></r>") << "1";
    QTest::newRow("comments outside the root")
        << QByteArray("<!--a--><r><c>1</c></r><!--b-->") << "1";
    QTest::newRow("markup declarations quoted in a comment and CDATA")
        << QByteArray(
               "<!-- <!DOCTYPE r> --><r a='&lt;!x' b=\"&gt;\"><c><![CDATA[<!DOCTYPE r>]]></c></r>")
        << "<!DOCTYPE r>";
    QByteArray attributes;
    for (int index = 0; index < 32; ++index) {
        attributes += " a" + QByteArray::number(index) + "='>'";
    }
    QTest::newRow("32 attributes") << "<r" + attributes + "><c>1</c></r>"
                                   << "1";
}

void TestXmlDocument::readsTheTextOfAChild() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);
    QCOMPARE(childText(xml, QStringLiteral("c")), text);
}

void TestXmlDocument::refusesContentThatIsNotOneTextNode_data() {
    QTest::addColumn<QByteArray>("xml");

    QTest::newRow("child element") << QByteArray("<r><c><d>1</d></c></r>");
    QTest::newRow("empty child element") << QByteArray("<r><c><d/></c></r>");
    QTest::newRow("text and element") << QByteArray("<r><c>1<d/></c></r>");
    QTest::newRow("text and comment") << QByteArray("<r><c>1<!-- x --></c></r>");
    QTest::newRow("comment alone") << QByteArray("<r><c><!-- x --></c></r>");
    QTest::newRow("text and CDATA") << QByteArray("<r><c>1<![CDATA[2]]></c></r>");
    QTest::newRow("two CDATA sections") << QByteArray("<r><c><![CDATA[1]]><![CDATA[2]]></c></r>");
    QTest::newRow("processing instruction") << QByteArray("<r><c><?pi x?></c></r>");
}

void TestXmlDocument::refusesContentThatIsNotOneTextNode() {
    QFETCH(QByteArray, xml);
    QVERIFY_THROWS_EXCEPTION(EXmlContentError, childText(xml, QStringLiteral("c")));
}

void TestXmlDocument::refusesDocumentsItCannotTrust_data() {
    QTest::addColumn<QByteArray>("xml");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("html page") << QByteArray("<html><body><p>Bad gateway<br></body></html>");
    QTest::newRow("plain text") << QByteArray("Service unavailable");
    QTest::newRow("unclosed root") << QByteArray("<response><type>user</type>");
    QTest::newRow("two roots") << QByteArray("<a/><b/>");
    QTest::newRow("undeclared entity") << QByteArray("<r>&nbsp;</r>");
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE r><r/>");
    QTest::newRow("entity expansion")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>");
    QTest::newRow("external entity")
        << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>");
    QTest::newRow("unknown encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"x-none\"?><r/>");
    QTest::newRow("doctype before a long internal subset")
        << "<!DOCTYPE r [" + QByteArray("<!ENTITY e 'x'>").repeated(4000) + "]><r/>";
    QTest::newRow("doctype in UTF-16")
        << QByteArray("\xff\xfe", 2) +
               QByteArray(reinterpret_cast<const char*>(u"<!DOCTYPE r><r/>"), 32);
    QByteArray attributes;
    for (int index = 0; index < 33; ++index) {
        attributes += " a" + QByteArray::number(index) + "=''";
    }
    QTest::newRow("33 attributes") << "<r" + attributes + "/>";
    QByteArray declarations;
    for (int index = 0; index < 17; ++index) {
        declarations += "<e xmlns:p" + QByteArray::number(index) + "='u'>";
    }
    QTest::newRow("17 namespace declarations") << "<r>" + declarations + "</r>";
    // Well-formed, so only the count refuses it; the first '<' shows the encoding of a document
    // without a byte order mark, and read byte by byte no declaration would be seen as one.
    QByteArray closedDeclarations;
    for (int index = 0; index < 17; ++index) {
        closedDeclarations += "<e xmlns:p" + QByteArray::number(index) + "='u'/>";
    }
    QByteArray utf16BigEndian;
    for (const char character : "<r>" + closedDeclarations + "</r>") {
        utf16BigEndian += '\0';
        utf16BigEndian += character;
    }
    QTest::newRow("17 namespace declarations in UTF-16BE without a byte order mark")
        << utf16BigEndian;
    QTest::newRow("over 64 KiB") << "<r>" + QByteArray(65536, 'x') + "</r>";
    QTest::newRow("nested too deeply")
        << QByteArray("<a>").repeated(5000) + QByteArray("</a>").repeated(5000);
}

void TestXmlDocument::refusesDocumentsItCannotTrust() {
    QFETCH(QByteArray, xml);
    TXMLDocument document;
    QVERIFY_THROWS_EXCEPTION(EXmlLoadError, document.LoadFromXml(BytesOf(xml)));
    QVERIFY(!document.Active());
    QVERIFY_THROWS_EXCEPTION(EXmlLoadError, document.DocumentElement());
}

void TestXmlDocument::honoursTheDeclaredEncoding() {
    // "Группа" in windows-1251
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><c>\xc3\xf0\xf3\xef\xef\xe0</c></r>";
    QCOMPARE(childText(xml, QStringLiteral("c")), QStringLiteral("Группа"));
}

void TestXmlDocument::keepsEveryLevelOfARealDocument() {
    TXMLDocument document;
    document.LoadFromXml("<error><request_params "
                         "list=\"true\"><param><key>v</key></param></request_params></error>");
    const TXmlNode& root = document.DocumentElement();
    QCOMPARE(ToQString(root.NodeName()), QStringLiteral("error"));
    const TXmlNode& key =
        root.ChildNodes(u"request_params").ChildNodes(u"param").ChildNodes(u"key");
    QCOMPARE(ToQString(key.Text()), QStringLiteral("v"));
}

QTEST_GUILESS_MAIN(TestXmlDocument)
#include "test_xml_document.moc"
