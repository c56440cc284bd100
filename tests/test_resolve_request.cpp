// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "platform/core/qt/QtText.h"
#include "resolver/ResolveRequest.h"

#include <QTest>

class TestResolveRequest : public QObject {
    Q_OBJECT

private slots:
    void buildsTheRequestAddress_data();
    void buildsTheRequestAddress();
    void interpretsTheAnswer_data();
    void interpretsTheAnswer();
    void contentErrorKeepsTheLinesWrittenBefore_data();
    void contentErrorKeepsTheLinesWrittenBefore();
};

void TestResolveRequest::buildsTheRequestAddress_data() {
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QString>("query");

    QTest::newRow("plain") << "durov"
                           << "screen_name=durov&v=5.18";
    QTest::newRow("empty name is still sent") << ""
                                              << "screen_name=&v=5.18";
    QTest::newRow("unreserved kept") << "A-z.0_9~"
                                     << "screen_name=A-z.0_9~&v=5.18";
    QTest::newRow("cannot add parameters") << "a&v=1#x?y"
                                           << "screen_name=a%26v%3D1%23x%3Fy&v=5.18";
    QTest::newRow("spaces and plus") << "a b+c"
                                     << "screen_name=a%20b%2Bc&v=5.18";
    QTest::newRow("percent and slash") << "100%/x"
                                       << "screen_name=100%25%2Fx&v=5.18";
    QTest::newRow("cyrillic as utf-8") << "Дуров"
                                       << "screen_name=%D0%94%D1%83%D1%80%D0%BE%D0%B2&v=5.18";
    QTest::newRow("outside the BMP")
        << QString::fromUtf8("\xF0\x9F\x98\x80") << "screen_name=%F0%9F%98%80&v=5.18";
    QTest::newRow("case kept") << "DuRoV"
                               << "screen_name=DuRoV&v=5.18";
    // UTF-8 holds no surrogate: one alone is sent as U+FFFD.
    QTest::newRow("unpaired high surrogate") << QString(QChar(0xD83D)) + "a"
                                             << "screen_name=%EF%BF%BDa&v=5.18";
    QTest::newRow("unpaired low surrogate before a pair")
        << QString(QChar(0xDE00)) + QString::fromUtf8("\xF0\x9F\x98\x80")
        << "screen_name=%EF%BF%BD%F0%9F%98%80&v=5.18";
}

void TestResolveRequest::buildsTheRequestAddress() {
    QFETCH(QString, screenName);
    QFETCH(QString, query);
    QCOMPARE(ToQString(BuildResolveRequest(TextOf(screenName))),
             "https://api.vk.com/method/utils.resolveScreenName.xml?" + query);
}

namespace {

TResolveLines interpret(const QByteArray& answer, const QString& screenName) {
    TXMLDocument document;
    document.LoadFromXml(BytesOf(answer));
    TResolveLines lines;
    InterpretAnswer(document, TextOf(screenName), lines);
    return lines;
}

} // namespace

void TestResolveRequest::interpretsTheAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("add1");

    const QString abc = QStringLiteral("Запрос - \"abc\"");
    const QString none = QStringLiteral("Пользователя/группы не существует");

    QTest::newRow("user") << QByteArray(
                                 "<response><type>user</type><object_id>1</object_id></response>")
                          << "abc" << abc << "Тип: пользователь | id: 1";
    QTest::newRow("group, id first")
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>\n <object_id>1</object_id>\n"
               " <type>group</type>\n</response>\n")
        << "abc" << abc << "Тип: группа | id: 1";
    QTest::newRow("application")
        << QByteArray("<response><type>application</type><object_id>7</object_id></response>")
        << "abc" << abc << "Тип: приложение | id: 7";
    QTest::newRow("empty root") << QByteArray("<response/>") << "abc" << abc << none;
    QTest::newRow("empty object_id, whatever type says")
        << QByteArray("<response><type>user</type><object_id></object_id></response>") << "abc"
        << abc << none;
    QTest::newRow("other type")
        << QByteArray("<response><type>page</type><object_id>5</object_id></response>") << "abc"
        << abc << "";
    QTest::newRow("upper-case type is no match")
        << QByteArray("<response><type>USER</type><object_id>5</object_id></response>") << "abc"
        << abc << "";
    QTest::newRow("empty type") << QByteArray(
                                       "<response><type/><object_id>5</object_id></response>")
                                << "abc" << abc << "";
    QTest::newRow("id copied as text")
        << QByteArray("<response><type>group</type><object_id> 007x</object_id></response>")
        << "abc" << abc << "Тип: группа | id:  007x";
    QTest::newRow("element names are case-sensitive")
        << QByteArray("<response><Type>user</Type><Object_id>1</Object_id></response>") << "abc"
        << abc << none;
    QTest::newRow("first of two children counts")
        << QByteArray("<response><object_id>1</object_id><object_id>2</object_id><type>user</"
                      "type></response>")
        << "abc" << abc << "Тип: пользователь | id: 1";
    QTest::newRow("only grandchildren are not read")
        << QByteArray("<response><item><object_id>1</object_id><type>user</type></item></response>")
        << "abc" << abc << none;
    QTest::newRow("root name plays no part")
        << QByteArray("<anything><type>user</type><object_id>3</object_id></anything>") << "abc"
        << abc << "Тип: пользователь | id: 3";
    QTest::newRow("name shown as typed, not encoded")
        << QByteArray("<response/>") << "a&b Дуров" << QStringLiteral("Запрос - \"a&b Дуров\"")
        << none;
    QTest::newRow("empty name ends in two quotes")
        << QByteArray("<response/>") << "" << QStringLiteral("Запрос - \"\"") << none;

    QTest::newRow("error report")
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error>\n <error_code>5</error_code>\n"
               " <error_msg>User authorization failed: no access_token passed.</error_msg>\n"
               " <request_params list=\"true\"><param><key>v</key><value>5.18</value></param>"
               "</request_params>\n</error>\n")
        << "abc" << abc << "Ошибка API 5: User authorization failed: no access_token passed.";
    QTest::newRow("error report without message")
        << QByteArray("<error><error_code>6</error_code></error>") << "abc" << abc
        << "Ошибка API 6";
    QTest::newRow("error report without code")
        << QByteArray("<error><error_msg>Too many requests per second</error_msg></error>") << "abc"
        << abc << "Ошибка API: Too many requests per second";
    QTest::newRow("empty error report") << QByteArray("<error/>") << "abc" << abc << "Ошибка API";
    QTest::newRow("error children under another root are ignored")
        << QByteArray("<response><error_code>5</error_code></response>") << "abc" << abc << none;
}

void TestResolveRequest::interpretsTheAnswer() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, screenName);
    QFETCH(QString, add);
    QFETCH(QString, add1);

    const TResolveLines lines = interpret(answer, screenName);
    QCOMPARE(ToQString(lines.add), add);
    QCOMPARE(ToQString(lines.add1), add1);
}

void TestResolveRequest::contentErrorKeepsTheLinesWrittenBefore_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("add");

    const QString abc = QStringLiteral("Запрос - \"abc\"");
    QTest::newRow("object_id holds an element")
        << QByteArray("<response><object_id><v>1</v></object_id><type>user</type></response>")
        << "";
    QTest::newRow("type holds an element")
        << QByteArray("<response><object_id>1</object_id><type><v>user</v></type></response>")
        << abc;
    QTest::newRow("type holds text and a comment")
        << QByteArray("<response><object_id>1</object_id><type>user<!-- x --></type></response>")
        << abc;
    QTest::newRow("error_code holds an element")
        << QByteArray("<error><error_code><n>5</n></error_code><error_msg>m</error_msg></error>")
        << abc;
    QTest::newRow("error_msg holds text and CDATA")
        << QByteArray(
               "<error><error_code>5</error_code><error_msg>a<![CDATA[b]]></error_msg></error>")
        << abc;
}

void TestResolveRequest::contentErrorKeepsTheLinesWrittenBefore() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, add);

    TXMLDocument document;
    document.LoadFromXml(BytesOf(answer));
    TResolveLines lines;
    QVERIFY_THROWS_EXCEPTION(EXmlContentError, InterpretAnswer(document, u"abc", lines));
    QCOMPARE(ToQString(lines.add), add);
    QCOMPARE(ToQString(lines.add1), QString());
}

QTEST_GUILESS_MAIN(TestResolveRequest)
#include "test_resolve_request.moc"
