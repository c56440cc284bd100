// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/qt/QtText.h"
#include "platform/fetch/ConnectionRace.h"
#include "platform/fetch/FetchTestRoute.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/AccessKeyTexts.h"
#include "resolver/UniTh.h"
#include "tests/support/BlackholedPort.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestRouting.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Runs name lookups against local HTTPS servers and checks the two lines they end with, the
// requests that reached the server and the time taken. A lookup test sets the server's answer,
// points the API's host at a local port through the test route, clears `ready`, starts a TUniTh
// and waits for Terminated before it reads add and add1. The route and the saved access key
// outlive a single test, so a test sets the route it needs before it starts, and cleanup removes
// the key afterwards. Route picks a server the test CA vouches for, one it does not, or a port
// where nothing listens.
enum class Route { Trusted, Untrusted, NoServer };

// A complete answer that reads as "Тип: пользователь | id: 1". Rows that must fail send it too, so
// that the status, certificate or encoding under test is the only reason for the failure.
const QByteArray userAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<response>\n <type>user</type>\n <object_id>1</object_id>\n</response>\n";

// `size` counts the whole document, not the padding: the markup takes 74 bytes, so 65536 gives
// 65462 times 'x'. It must be at least 74. The parts that matter come before the padding, so a
// reader that cut the body short would already have seen a type and an id.
QByteArray largeAnswer(qsizetype size) {
    const QByteArray head = "<response><type>group</type><object_id>2</object_id><pad>";
    const QByteArray tail = "</pad></response>";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// Made up: no test ever holds a real key, and none prints one.
const QByteArray madeUpKey = "vk1.a.made-up-test-key_0123456789";
// The key the server takes in the "a wrong key" row, while the lookup still sends madeUpKey.
const QByteArray otherKey = "vk1.a.another-made-up-key";

// The %1 is filled by a plain byte replacement, with no percent-encoding, so only names that need
// none, such as "durov", may go in.
const QByteArray keyedPath = "/method/utils.resolveScreenName?screen_name=%1&v=5.199";

// The copy matters: QByteArray::replace changes the array it is called on, and keyedPath is shared
// by the tests.
QByteArray keyedRequestLine(const QByteArray& screenName) {
    return "GET " + QByteArray(keyedPath).replace("%1", screenName) + " HTTP/1.1";
}

// Gives neither a Content-Length nor chunks, so in HTTP/1.1 the body runs until the server closes
// the connection and its size is not known beforehand.
QByteArray closeDelimited(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// Lets the type travel in a QVariant, which is how Qt Test hands a column from a _data slot to
// QFETCH. The macro has to stand outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(TestAnswer)
Q_DECLARE_METATYPE(Route)

class TestUniTh : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test and cleanupTestCase once after the last. A
    // slot ending in _data fills the table for the test of the same name, which then runs once per
    // row.
    void initTestCase();
    void cleanupTestCase();
    void endsEveryLookupWithItsLines_data();
    void endsEveryLookupWithItsLines();
    void refusesHostileAnswersInTime_data();
    void refusesHostileAnswersInTime();
    void reusesTheConnection_data();
    void reusesTheConnection();
    void warmUpConnectsWithoutARequest();
    void sendsOneRequestWithTheEncodedName();
    void asksForThePageAnAddressNames_data();
    void asksForThePageAnAddressNames();
    void connectsPastAnAddressThatHangs_data();
    void connectsPastAnAddressThatHangs();
    void failsWhenNoAddressConnects_data();
    void failsWhenNoAddressConnects();
    void runsBelowTheStartingThreadsPriority();
    // Not a test: Qt Test calls a slot of this name after every test function and after every row
    // of a table.
    void cleanup();
    void showsVksRefusalOfALookupWithoutAKey_data();
    void showsVksRefusalOfALookupWithoutAKey();
    void looksUpWithAKey_data();
    void looksUpWithAKey();
    void sendsTheKeyToTheApisOriginAlone_data();
    void sendsTheKeyToTheApisOriginAlone();
    void goesBackToTheKeylessRequestOnceTheKeyIsRemoved();
    void refusesAKeyThatCannotGoIntoAHeader();

private:
    // Sets the route, then starts the lookup. The caller owns the worker, which may still be
    // running on return, so add and add1 are read only after Terminated.
    std::unique_ptr<TUniTh> lookUp(const QString& screenName, Route route);
    // Over whatever route is set.
    static std::unique_ptr<TUniTh> startLookup(const QString& screenName);

    // Made once for the whole run. Tests that count connections or requests build their own server
    // from the same trusted certificate.
    std::unique_ptr<TestCertificates> m_certificates;
    // Shared by many tests, so its list of requests grows over the run: a test that counts them
    // calls clearRequests first. Answers stay set under their screen name until they are replaced.
    std::unique_ptr<TestHttpsServer> m_trusted;
    // Listens like the trusted one but presents the certificate the route's CA does not vouch for.
    std::unique_ptr<TestHttpsServer> m_untrusted;
    // Zero until initTestCase has found a port.
    quint16 m_closedPort = 0;
};

// If a check in here fails, Qt Test skips the test functions, so they can use the certificates and
// both servers without testing the pointers.
void TestUniTh::initTestCase() {
    m_certificates = std::make_unique<TestCertificates>();
    // Checked before the servers are built, since they take their certificates and keys from here.
    QVERIFY2(m_certificates->isValid(), "could not make the test certificates with openssl");
    m_trusted = std::make_unique<TestHttpsServer>(m_certificates->trustedCertificate(),
                                                  m_certificates->trustedKey());
    m_untrusted = std::make_unique<TestHttpsServer>(m_certificates->untrustedCertificate(),
                                                    m_certificates->untrustedKey());
    QVERIFY(m_trusted->isListening());
    QVERIFY(m_untrusted->isListening());
    // Port 0 asks the system for a free port. The probe closes when this function returns, and
    // from then on a connection to that port is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_closedPort = probe.serverPort(); // nothing listens here once the probe is gone
}

// Drops the last route set, so that it does not outlast the test run.
void TestUniTh::cleanupTestCase() {
    SetFetchTestRoute(std::nullopt);
}

// All three routes use the same CA. With Untrusted the connection is therefore made and only the
// certificate check can fail it, while with NoServer the connection itself fails.
std::unique_ptr<TUniTh> TestUniTh::lookUp(const QString& screenName, Route route) {
    const quint16 port = route == Route::Trusted     ? m_trusted->port()
                         : route == Route::Untrusted ? m_untrusted->port()
                                                     : m_closedPort;
    routeApiTo(port, m_certificates->ca());
    return startLookup(screenName);
}

// `ready` is cleared before Start: the worker may finish at any moment after it, and a later clear
// could wipe out what the worker has set. The route must be in place by then as well.
std::unique_ptr<TUniTh> TestUniTh::startLookup(const QString& screenName) {
    ready = false; // as the window does when it starts a lookup
    auto worker = std::make_unique<TUniTh>(TextOf(screenName));
    worker->Start();
    return worker;
}

// add and add1 are the two lines expected. Three outcomes are told apart: both lines filled, only
// the first filled when the answer loaded but says nothing to show, and both empty when the load
// failed.
void TestUniTh::endsEveryLookupWithItsLines_data() {
    QTest::addColumn<TestAnswer>("answer");
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("add1");

    // The same for each load that succeeds, whatever the answer says: it repeats the name asked
    // for, which is "name" in every row.
    const QString first = QStringLiteral("Запрос - \"name\"");
    const QString path =
        QStringLiteral("/method/utils.resolveScreenName.xml?screen_name=%1&v=5.18");

    QTest::newRow("user") << TestAnswer::xml(userAnswer) << Route::Trusted << first
                          << "Тип: пользователь | id: 1";
    QTest::newRow("group")
        << TestAnswer::xml("<response><type>group</type><object_id>22822305</object_id></response>")
        << Route::Trusted << first << "Тип: группа | id: 22822305";
    QTest::newRow("application")
        << TestAnswer::xml("<response><type>application</type><object_id>3</object_id></response>")
        << Route::Trusted << first << "Тип: приложение | id: 3";
    // A well-formed response without an object_id counts as an answer, not as a failed load: the
    // name belongs to nobody.
    QTest::newRow("no id") << TestAnswer::xml("<response/>") << Route::Trusted << first
                           << "Пользователя/группы не существует";
    // The number from error_code goes into the line, and for code 5 without a saved key the hint
    // on giving one follows the message.
    QTest::newRow("error report")
        << TestAnswer::xml(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error>\n<error_code>5</error_code>\n"
               "<error_msg>User authorization failed: no access_token "
               "passed.</error_msg>\n</error>\n")
        << Route::Trusted << first
        << "Ошибка API 5: User authorization failed: no access_token passed." +
               ToQString(NoKeyHint);
    // The declaration's encoding has to be obeyed: the six bytes above 0x7F are "Ошибка" in
    // windows-1251 and are not valid UTF-8. With no error_code the line has no number and no hint.
    QTest::newRow("windows-1251 answer")
        << TestAnswer::xml("<?xml version=\"1.0\" "
                           "encoding=\"windows-1251\"?><error><error_msg>\xce\xf8\xe8\xe1\xea\xe0"
                           "</error_msg></error>")
        << Route::Trusted << first << "Ошибка API: Ошибка";
    // The type holds a child element in place of text, so it names none of the known types. The id
    // is there, so the load counts and only the second line is empty.
    QTest::newRow("type holds an element")
        << TestAnswer::xml("<response><object_id>1</object_id><type><x/></type></response>")
        << Route::Trusted << first << "";
    // The answer for "name" redirects to the same path with "user", which the test gives an answer
    // of its own. The first line still shows the name that was asked for.
    QTest::newRow("relative redirect followed")
        << TestAnswer::http(302, {}, "text/plain",
                            "Location: " + path.arg("user").toLatin1() + "\r\n")
        << Route::Trusted << first << "Тип: пользователь | id: 1";
    // 64 << 10 is 65536 bytes, the largest body taken. The row "declared body over the cap" sends
    // one byte more and fails.
    QTest::newRow("answer at the size cap") << TestAnswer::xml(largeAnswer(64 << 10))
                                            << Route::Trusted << first << "Тип: группа | id: 2";
    // The 100 and the 103 each end with an empty line and have no body. The reader has to go on to
    // the next status line until it meets the final answer.
    QTest::newRow("interim answers skipped")
        << TestAnswer::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
                           "Link: </style.css>; rel=preload\r\n\r\n" +
                           TestAnswer::xml(userAnswer).response)
        << Route::Trusted << first << "Тип: пользователь | id: 1";
    // The sizes are hexadecimal in either case: a is 10 bytes, "<response>"; 2B is 43, up to and
    // including "</"; 9 is "response>". The closing tag is split between two chunks, so the
    // document reads well only once they are joined without their framing.
    QTest::newRow("chunked, with an extension and a trailer")
        << TestAnswer::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "a;name=value\r\n<response>\r\n"
                           "2B\r\n<type>user</type><object_id>1</object_id></\r\n"
                           "9\r\nresponse>\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << Route::Trusted << first << "Тип: пользователь | id: 1";
    // The close is a valid end here, because nothing in the header promised a length. Where one
    // was promised, an early close fails the load.
    QTest::newRow("body ended by the close")
        << TestAnswer::raw(closeDelimited(userAnswer)) << Route::Trusted << first
        << "Тип: пользователь | id: 1";
    // A line that begins with a space continues the field before it, so " 2" belongs to X-A. The
    // Content-Length after it must still be found.
    QTest::newRow("folded header line")
        << TestAnswer::raw("HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\nContent-Length: " +
                           QByteArray::number(userAnswer.size()) + "\r\n\r\n" + userAnswer)
        << Route::Trusted << first << "Тип: пользователь | id: 1";

    // Failed loads: both lines stay empty.
    QTest::newRow("html page") << TestAnswer::http(200,
                                                   "<html><body><p>Bad gateway<br></body></html>",
                                                   "text/html")
                               << Route::Trusted << ""
                               << "";
    // Status 200 alone is not enough: a body with no document in it is a failed load.
    QTest::newRow("empty body") << TestAnswer::xml({}) << Route::Trusted << ""
                                << "";
    // The same <response/> without the DOCTYPE is the "no id" row, which loads. The declaration
    // alone makes the difference.
    QTest::newRow("doctype") << TestAnswer::xml("<!DOCTYPE response><response/>") << Route::Trusted
                             << ""
                             << "";
    // The body is one that would show a user, so empty lines mean that the status was looked at
    // before the content.
    QTest::newRow("status 500") << TestAnswer::http(500, userAnswer) << Route::Trusted << ""
                                << "";
    QTest::newRow("status 404") << TestAnswer::http(404, userAnswer) << Route::Trusted << ""
                                << "";
    // Only the scheme differs from the redirect that is followed: leaving https ends the lookup.
    QTest::newRow("redirect to http")
        << TestAnswer::http(302, {}, "text/plain",
                            "Location: http://api.vk.ru" + path.arg("user").toLatin1() + "\r\n")
        << Route::Trusted << ""
        << "";
    // The target is the name just asked for, so each answer leads to the same redirect again. The
    // lookup has to give up by itself, within the time the test allows.
    QTest::newRow("endless redirects")
        << TestAnswer::http(302, {}, "text/plain",
                            "Location: " + path.arg("name").toLatin1() + "\r\n")
        << Route::Trusted << ""
        << "";
    QTest::newRow("declared body over the cap")
        << TestAnswer::xml(largeAnswer((64 << 10) + 1)) << Route::Trusted << ""
        << "";
    // 3 << 20 is 3 MiB, 48 times the cap, and no header announces it. The cap therefore has to
    // hold while the bytes come in, not only against a declared length.
    TestAnswer undeclared;
    undeclared.response = closeDelimited(largeAnswer(3 << 20));
    QTest::newRow("undeclared body over the cap") << undeclared << Route::Trusted << ""
                                                  << "";
    // Only identity is asked for: a compressed answer is refused, however small.
    QByteArray deflated = qCompress(userAnswer, 9).mid(4); // zlib stream, no length prefix
    QTest::newRow("compressed answer")
        << TestAnswer::http(200, deflated, "text/xml", "Content-Encoding: deflate\r\n")
        << Route::Trusted << ""
        << "";
    // The connection is refused, so the answer set for this row is never asked for.
    QTest::newRow("no server listening") << TestAnswer::xml(userAnswer) << Route::NoServer << ""
                                         << "";
    QTest::newRow("untrusted certificate") << TestAnswer::xml(userAnswer) << Route::Untrusted << ""
                                           << "";
    // The connection is made and then nothing comes, which leaves the idle deadline of 1.5 s to
    // end the lookup.
    QTest::newRow("never answers") << TestAnswer::silence() << Route::Trusted << ""
                                   << "";
    // At one byte every 100 ms the idle deadline of 1.5 s never passes. The total of 3 s does,
    // after about 30 bytes.
    TestAnswer drip = TestAnswer::xml(userAnswer);
    drip.dripIntervalMs = 100; // ~20 s in all, each byte well inside the idle limit
    QTest::newRow("drips past the total deadline") << drip << Route::Trusted << ""
                                                   << "";
}

void TestUniTh::endsEveryLookupWithItsLines() {
    QFETCH(TestAnswer, answer);
    QFETCH(Route, route);
    QFETCH(QString, add);
    QFETCH(QString, add1);

    m_trusted->setAnswer("name", answer);
    // The target of the relative redirect, set for every row. Rows that do not redirect leave it
    // alone.
    m_trusted->setAnswer("user", TestAnswer::xml(userAnswer));
    // The untrusted server would give the same answer, so the certificate is the only thing that
    // can keep it from being shown.
    m_untrusted->setAnswer("name", answer);

    QElapsedTimer clock;
    clock.start();
    const auto worker = lookUp("name", route);
    // The 15 s only keep a stuck lookup from blocking the run. The bound that matters is the check
    // of the clock that follows.
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    // The short test deadlines are 1.5 s idle and 3 s in all.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    // Cleared when the lookup was started, so the worker has set it by the time it reports
    // Terminated, after a failed load as well.
    QVERIFY(ready);
    // Read twice, since reading the lines must not use them up or change them.
    for (int read = 0; read < 2; ++read) {
        QCOMPARE(ToQString(worker->add), add);
        QCOMPARE(ToQString(worker->add1), add1);
    }
    // Terminated only says that the work is over; the thread must then also come to its end,
    // without being told to.
    QTRY_VERIFY(worker->Finished());
}

// Needs no columns for the lines: every row must end with both of them empty.
void TestUniTh::refusesHostileAnswersInTime_data() {
    QTest::addColumn<TestAnswer>("answer");

    // Stops after the status line, so a row can add fields of its own and must add the empty line
    // that ends the header.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // A complete document: accepted, it would show that the name does not exist and fill both
    // lines. Empty lines thus mean that the answer was refused. In chunk sizes its 11 bytes are
    // written as b.
    const QByteArray body = "<response/>"; // 11 bytes
    // An array rather than a pointer, so that sizeof counts past the NUL inside it. The row takes
    // off one for the NUL that ends the literal; a conversion from const char* would stop at "a".
    static const char nulField[] = "X-A: a\0b\r\nContent-Length: 11\r\n\r\n";

    QTest::newRow("status line without end") << TestAnswer::flood("HTTP/1.1 200 ", "a");
    QTest::newRow("header field without end") << TestAnswer::flood(ok + "X-A: ", "a");
    QTest::newRow("header lines without end") << TestAnswer::flood(ok, "X-A: 1\r\n");
    // Each one is valid and would be skipped by itself. Skipping them needs a limit, or the final
    // answer would be awaited for as long as they come.
    QTest::newRow("interim answers without end")
        << TestAnswer::flood({}, "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n");
    // Each byte of the body costs six on the wire, so the framing grows much faster than the body
    // that is kept.
    QTest::newRow("1-byte chunks without end") << TestAnswer::flood(chunked, "1\r\nx\r\n");
    QTest::newRow("close-delimited body without end") << TestAnswer::flood(ok + "\r\n" + body, "x");
    QTest::newRow("invalid chunk size")
        << TestAnswer::raw(chunked + "zz\r\n" + body + "\r\n0\r\n\r\n");
    // The size has 17 hexadecimal digits and is 2^64 + 11. Kept in 64 bits it would wrap to 11,
    // exactly the length of the body, and the answer would look right.
    QTest::newRow("overflowing chunk size")
        << TestAnswer::raw(chunked + "1000000000000000b\r\n" + body + "\r\n0\r\n\r\n");
    // The size is correct, but the "0" of the last chunk stands where the CRLF after the data
    // belongs.
    QTest::newRow("chunk without its CRLF")
        << TestAnswer::raw(chunked + "b\r\n" + body + "0\r\n\r\n");
    // All the data has come, but without the chunk of size 0 nothing tells a finished body from
    // one that was cut off.
    QTest::newRow("no last chunk") << TestAnswer::raw(chunked + "b\r\n" + body + "\r\n");
    // 20 is hexadecimal: 32 bytes are promised and 11 follow before the close.
    QTest::newRow("chunk cut short") << TestAnswer::raw(chunked + "20\r\n" + body);
    // Twelve bytes follow the header, enough for either length. The disagreement is the reason to
    // refuse, not a lack of data.
    QTest::newRow("two different lengths")
        << TestAnswer::raw(ok + "Content-Length: 11\r\nContent-Length: 12\r\n\r\n" + body + "x");
    QTest::newRow("a length list that disagrees")
        << TestAnswer::raw(ok + "Content-Length: 11, 12\r\n\r\n" + body + "x");
    // 16 is the size of the first chunk with its framing: 3 for "b" and CRLF, 11 of data, 2 for
    // the CRLF. The two ways of finding the end of the body disagree, so neither is followed.
    QTest::newRow("a length and chunked")
        << TestAnswer::raw(ok + "Content-Length: 16\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n" +
                           body + "\r\n0\r\n\r\n");
    QTest::newRow("body shorter than declared")
        << TestAnswer::raw(ok + "Content-Length: 100\r\n\r\n" + body);
    // The close comes before the empty line, so the header never ended, although the fields that
    // arrived are valid.
    QTest::newRow("close inside the header") << TestAnswer::raw(ok + "Content-Length: 11\r\n");
    // A 204 has no body by definition, so the bytes after its header do not count as an answer.
    QTest::newRow("no content") << TestAnswer::raw("HTTP/1.1 204 No Content\r\n\r\n" + body);
    // The chunks are well formed and the data is plain text. The coding named beside chunked is
    // enough to refuse it.
    QTest::newRow("transfer coding other than chunked") << TestAnswer::raw(
        ok + "Transfer-Encoding: gzip, chunked\r\n\r\nb\r\n" + body + "\r\n0\r\n\r\n");
    // Length and body agree; only the line ends are wrong, a lone \n where HTTP/1.1 has \r\n.
    QTest::newRow("bare line feeds")
        << TestAnswer::raw("HTTP/1.1 200 OK\nContent-Length: 11\n\n" + body);
    QTest::newRow("NUL in a header field")
        << TestAnswer::raw(ok + QByteArray::fromRawData(nulField, sizeof nulField - 1) + body);
    // The length 9 is given because the bytes begin with NUL, where a conversion from a C string
    // would already stop.
    QTest::newRow("HTTP/2 frames")
        << TestAnswer::raw(QByteArray("\0\0\0\4\0\0\0\0\0", 9) + QByteArray(64, '\0'));
    // Numbered among the interim answers, but not to be skipped as 100 and 103 are: after a 101
    // the connection would speak another protocol.
    QTest::newRow("switching protocols")
        << TestAnswer::raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n" + body);
    QTest::newRow("another protocol's status line") << TestAnswer::raw("ICY 200 OK\r\n\r\n" + body);
    // The rows without a pause can be ended by a limit on size. Here the data comes slowly, in
    // steps of 50 ms, well inside the idle deadline, so the total deadline has to end it.
    TestAnswer dripChunks = TestAnswer::flood(chunked, "1\r\nx\r\n");
    dripChunks.dripIntervalMs = 50;
    QTest::newRow("1-byte chunks dripped past the total deadline") << dripChunks;
    // The same pace while the header is still open: the total deadline has to run from before the
    // first line of the body.
    TestAnswer dripHeader = TestAnswer::flood(ok, "X-A: 1\r\n");
    dripHeader.dripIntervalMs = 50;
    QTest::newRow("header lines dripped past the total deadline") << dripHeader;
}

// Each ends as a failed load within its deadline (3 s in all under the test limits).
void TestUniTh::refusesHostileAnswersInTime() {
    QFETCH(TestAnswer, answer);
    m_trusted->setAnswer("hostile", answer);
    QElapsedTimer clock;
    clock.start();
    const auto worker = lookUp("hostile", Route::Trusted);
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    // One second above the total deadline, for starting the thread and closing down on a busy
    // machine.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ToQString(worker->add), QString());
    QCOMPARE(ToQString(worker->add1), QString());
    QTRY_VERIFY(worker->Finished());
}

// onConnection gives each request's place on its connection: 2 is the second one on a kept
// connection, 1 the first on a new one. {2, 1} therefore reads as sent on the old connection, then
// once more on a fresh one.
void TestUniTh::reusesTheConnection_data() {
    QTest::addColumn<TestAnswer>("second");
    QTest::addColumn<QString>("add1");
    QTest::addColumn<QList<int>>("onConnection"); // of the requests of the second lookup

    QTest::newRow("kept connection reused")
        << TestAnswer::kept(userAnswer) << "Тип: пользователь | id: 1" << QList<int>{2};
    TestAnswer closes = TestAnswer::kept(userAnswer);
    closes.ignoreOnReusedConnection = true;
    QTest::newRow("closed before any byte: sent once more on a new connection")
        << closes << "Тип: пользователь | id: 1" << QList<int>{2, 1};
    // Ten of the 100 bytes promised have come, so the server did take the request. Sending it
    // again is only for a reused connection that closed before any byte of the answer.
    QTest::newRow("closed in the middle of the answer: not sent again")
        << TestAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<response>") << ""
        << QList<int>{2};
}

void TestUniTh::reusesTheConnection() {
    QFETCH(TestAnswer, second);
    QFETCH(QString, add1);
    QFETCH(QList<int>, onConnection);

    // A server of its own, so that the connection numbers start at 1 and its list holds this
    // test's requests alone.
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAnswer("first", TestAnswer::kept(userAnswer));
    server.setAnswer("second", second);
    routeApiTo(server.port(), m_certificates->ca());
    // The two lookups run one after the other, and the first worker is destroyed before the second
    // is made. The kept connection has to outlive the thread that opened it.
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
        ready = false;
        TUniTh worker(TextOf(name));
        worker.Start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.Terminated(), 15000);
        QCOMPARE(ToQString(worker.add1),
                 name == u"first" ? QStringLiteral("Тип: пользователь | id: 1") : add1);
    }
    // Only the second lookup's requests are compared. The first one merely opens the connection
    // that may be used again.
    QList<int> seen;
    for (const TestRequest& request : server.requests()) {
        if (request.screenName == u"second") {
            seen.append(request.onConnection);
        }
    }
    QCOMPARE(seen, onConnection);
}

void TestUniTh::warmUpConnectsWithoutARequest() {
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAnswer("name", TestAnswer::kept(userAnswer));
    routeApiTo(server.port(), m_certificates->ca());
    PrepareResolver();
    PrepareResolver(); // one connection, however many keys
    // There is no worker to wait for here, so half a second is given for a stray request to show
    // up.
    QTest::qWait(500);
    QVERIFY(server.requests().isEmpty());

    ready = false;
    TUniTh worker(u"name");
    worker.Start();
    QTRY_VERIFY_WITH_TIMEOUT(worker.Terminated(), 15000);
    QCOMPARE(ToQString(worker.add1), QStringLiteral("Тип: пользователь | id: 1"));
    const QList<TestRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    // The two numbers together show that the warmed connection was used: the lookup's request is
    // the first on it, and no second connection was opened, neither by the repeated
    // PrepareResolver nor by the lookup.
    QCOMPARE(requests[0].onConnection, 1);
    QCOMPARE(server.connectionCount(), 1);
}

void TestUniTh::sendsOneRequestWithTheEncodedName() {
    // Each odd character would do harm if it were sent as it is: "&v=1" would add another v
    // parameter, "#" would cut off the rest of the address, and a space would break the request
    // line. The letters go out as UTF-8, percent-encoded.
    const QString screenName = QStringLiteral("a&v=1 #Дуров");
    // The server is shared with other tests, whose requests would otherwise be counted here.
    m_trusted->clearRequests();
    m_trusted->setAnswer(screenName, TestAnswer::xml(userAnswer));

    const auto worker = lookUp(screenName, Route::Trusted);
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    QCOMPARE(ToQString(worker->add), QStringLiteral("Запрос - \"a&v=1 #Дуров\""));
    QCOMPARE(ToQString(worker->add1), QStringLiteral("Тип: пользователь | id: 1"));

    const QList<TestRequest> requests = m_trusted->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(
        requests[0].requestLine,
        QByteArray("GET /method/utils.resolveScreenName.xml"
                   "?screen_name=a%26v%3D1%20%23%D0%94%D1%83%D1%80%D0%BE%D0%B2&v=5.18 HTTP/1.1"));
    // What the server decodes from the request line is the name as typed, so the encoding loses
    // nothing.
    QCOMPARE(requests[0].screenName, screenName);
    QCOMPARE(requests[0].userAgent, QByteArray("Quorbel/1.1.1.5"));
}

// The request carries the name read from an address or a mention; the first line shows the text
// as given. An address of no page sends nothing.
void TestUniTh::asksForThePageAnAddressNames_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("sent");
    // The first line has no column, as it is built from `given`. An empty `sent` stands for a
    // lookup that sends no request.
    QTest::addColumn<QString>("secondLine");
    QTest::newRow("address") << "https://vk.com/durov?from=x"
                             << "durov"
                             << "Тип: пользователь | id: 1";
    QTest::newRow("mention") << "[id1|Павел]"
                             << "id1"
                             << "Тип: пользователь | id: 1";
    // Refused by reading the address alone: both lines are filled, unlike after a failed load,
    // where they stay empty.
    QTest::newRow("no page") << "vk.com/feed" << QString()
                             << "Адрес не ведёт на страницу пользователя, группы или приложения";
}

void TestUniTh::asksForThePageAnAddressNames() {
    QFETCH(QString, given);
    QFETCH(QString, sent);
    QFETCH(QString, secondLine);
    m_trusted->clearRequests();
    if (!sent.isEmpty()) {
        m_trusted->setAnswer(sent, TestAnswer::xml(userAnswer));
    }

    const auto worker = lookUp(given, Route::Trusted);
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    QCOMPARE(ToQString(worker->add), "Запрос - \"" + given + "\"");
    QCOMPARE(ToQString(worker->add1), secondLine);
    const QList<TestRequest> requests = m_trusted->requests();
    // Terminated has been seen by now, so a request wrongly sent for an address of no page would
    // already be in the list.
    QCOMPARE(requests.size(), sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty()) {
        QCOMPARE(requests[0].screenName, sent);
    }
}

// The first address hangs as one whose packets vanish: the next one wins a stagger later, long
// before the idle deadline, and the hanging attempt is closed.
void TestUniTh::connectsPastAnAddressThatHangs_data() {
    QTest::addColumn<bool>("warmUp");
    QTest::newRow("lookup") << false;
    QTest::newRow("warm-up, then a lookup on its connection") << true;
}

// Both ways of connecting take the same path past the address that hangs: the lookup itself, or
// the warm-up whose connection the lookup then uses.
void TestUniTh::connectsPastAnAddressThatHangs() {
    QFETCH(bool, warmUp);

    const BlackholedPort hanging;
    QVERIFY(hanging.isValid());
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAnswer("name", TestAnswer::kept(userAnswer));
    // The order counts: the hanging address comes first, so the server is reached only through a
    // second attempt.
    routeApiToEndpoints({loopbackEndpoint(hanging.port()), loopbackEndpoint(server.port())},
                        m_certificates->ca());
    const qint64 stagger = AttemptDelay.count();
    const qint64 idle = shortTestLimits().IdleTimeout.count();
    QElapsedTimer clock;

    if (warmUp) {
        clock.start();
        PrepareResolver();
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 1, idle);
        // The lower bound shows that the second address was held back for the stagger, the upper
        // one that it did not wait for the first to run into its deadline.
        QVERIFY2(clock.elapsed() >= stagger && clock.elapsed() < idle,
                 qPrintable(QString::number(clock.elapsed())));
        // Winning is not enough: the attempt that lost must have been given up by now, not left
        // open until its deadline.
        QCOMPARE(hanging.hangingConnects(), 0);
        QVERIFY(server.requests().isEmpty());
    }

    clock.start();
    const auto worker = startLookup(QStringLiteral("name"));
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(ToQString(worker->add), QStringLiteral("Запрос - \"name\""));
    QCOMPARE(ToQString(worker->add1), QStringLiteral("Тип: пользователь | id: 1"));
    // After a warm-up the connection is already there, so the lookup may well end sooner than one
    // stagger and these bounds do not apply.
    if (!warmUp) {
        QVERIFY2(elapsed >= stagger && elapsed < idle, qPrintable(QString::number(elapsed)));
    }
    QCOMPARE(hanging.hangingConnects(), 0);
    const QList<TestRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].onConnection, 1);
    // Holds in both rows: with a warm-up the lookup takes over its connection, and without one the
    // lookup opens the only one.
    QCOMPARE(server.connectionCount(), 1);
}

// Counts of addresses of each kind. A row uses one kind only, and the test picks its time bounds
// by whether `hanging` is 0.
void TestUniTh::failsWhenNoAddressConnects_data() {
    QTest::addColumn<int>("refusing");
    QTest::addColumn<int>("hanging");
    QTest::newRow("every address refuses: failed at the last refusal") << 3 << 0;
    QTest::newRow("every address hangs: failed at the idle deadline, attempts closed") << 0 << 2;
}

void TestUniTh::failsWhenNoAddressConnects() {
    QFETCH(int, refusing);
    QFETCH(int, hanging);

    std::vector<TFetchEndpoint> endpoints;
    {
        // All the probes listen at the same time, so the system gives each a different port. They
        // close together at the end of the block, before the lookup starts.
        std::vector<std::unique_ptr<QTcpServer>> probes(static_cast<std::size_t>(refusing));
        for (auto& probe : probes) {
            probe = std::make_unique<QTcpServer>();
            QVERIFY(probe->listen(QHostAddress::LocalHost, 0));
            endpoints.push_back(loopbackEndpoint(probe->serverPort()));
        }
    } // nothing listens on those ports any more
    // Unlike the probes these have to live to the end of the test: they keep their ports hanging
    // during the lookup and are asked afterwards what is still open.
    std::vector<std::unique_ptr<BlackholedPort>> blackholes;
    for (int index = 0; index < hanging; ++index) {
        blackholes.push_back(std::make_unique<BlackholedPort>());
        QVERIFY(blackholes.back()->isValid());
        endpoints.push_back(loopbackEndpoint(blackholes.back()->port()));
    }
    routeApiToEndpoints(endpoints, m_certificates->ca());

    QElapsedTimer clock;
    clock.start();
    const auto worker = startLookup(QStringLiteral("name"));
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(ToQString(worker->add), QString());
    QCOMPARE(ToQString(worker->add1), QString());
    const TFetchLimits limits = shortTestLimits();
    // With three addresses, waiting out the stagger before the second and again before the third
    // would take at least 2 * AttemptDelay, which is the bound that must not be reached.
    if (hanging == 0) {
        // Each refusal starts the next attempt at once: no stagger is waited out.
        QVERIFY2(elapsed < 2 * AttemptDelay.count(), qPrintable(QString::number(elapsed)));
    } else {
        // The idle timer is a coarse one, which may fire up to 5 % early.
        const qint64 idle = limits.IdleTimeout.count();
        // With an idle deadline of 1500 ms the earliest end allowed is 1425 ms. The upper bound
        // shows that it was the idle deadline that ended the lookup, not the total one.
        QVERIFY2(elapsed >= idle - idle / 20 && elapsed < limits.TotalTimeout.count(),
                 qPrintable(QString::number(elapsed)));
    }
    // After the failure no attempt may remain open on any of the addresses.
    for (const auto& blackhole : blackholes) {
        QCOMPARE(blackhole->hangingConnects(), 0);
    }
}

namespace {

// Reads the nice value from inside the thread under test. Linux keeps one for each thread, and
// getpriority finds it when given the thread's id from gettid.
class TPriorityProbe : public TThread {
public:
    // Written on the probe's thread and read on the test's, hence atomic.
    std::atomic<int> nice{0};

protected:
    void Execute() override {
        errno = 0;
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }
};

} // namespace

// A higher nice value is a lower priority, so one step down is own + 1. The comparison is with the
// starting thread's own value, as the test may itself have been started with a changed one.
void TestUniTh::runsBelowTheStartingThreadsPriority() {
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    TPriorityProbe probe;
    // Set before Start, so that Execute already runs at the lower priority when it takes its
    // reading.
    probe.SetPriority(TThreadPriority::tpLower);
    probe.Start();
    QTRY_VERIFY(probe.Finished());
    QCOMPARE(probe.nice.load(), own + 1);
    QVERIFY(!probe.FatalException());
}

// Also runs after a test that failed halfway. A key left behind would turn the next lookup into
// the keyed request, with another request line and another form of answer.
void TestUniTh::cleanup() {
    RemoveAccessKey();
}

namespace {

// Starts one lookup over the given server, with a second host on it for redirects to go to.
std::unique_ptr<TUniTh> lookUpOn(TestHttpsServer& server, const TestCertificates& certificates,
                                 const QString& screenName) {
    // The host is taken from ResolveEndpoint, so the route follows that address if it changes.
    // "elsewhere.test" leads to the same server, which can then record what a redirect to another
    // host was sent.
    SetFetchTestRoute(TFetchTestRoute{TextOf(QUrl(ToQString(ResolveEndpoint)).host()),
                                      {loopbackEndpoint(server.port())},
                                      BytesOf(certificates.ca().toPem()),
                                      shortTestLimits(),
                                      {u"elsewhere.test"}});
    ready = false;
    auto worker = std::make_unique<TUniTh>(TextOf(screenName));
    worker->Start();
    return worker;
}

} // namespace

// VK asks for a key today; the lookup without one still goes out as it always has, and shows
// VK's refusal, in whichever format it comes, with the way to give a key.
void TestUniTh::showsVksRefusalOfALookupWithoutAKey_data() {
    // The code picks which refusal the server gives to the XML form of the request.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("add1");
    QTest::newRow("error 5, no access token")
        << 5
        << "Ошибка API 5: User authorization failed: no access_token passed." +
               ToQString(NoKeyHint);
    QTest::newRow("error 8, an old version")
        << 8
        << "Ошибка API 8: Invalid request: versions below 5.81 are deprecated. Version param "
           "should be passed as \"v\". Current version is 5.199" +
               ToQString(NoKeyHint);
}

void TestUniTh::showsVksRefusalOfALookupWithoutAKey() {
    QFETCH(int, code);
    QFETCH(QString, add1);
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAnswer("durov", TestAnswer::xml(userAnswer));
    // The server wants a key and none is saved, so the refusal comes in place of the user answer
    // set above.
    server.setAccessKey(madeUpKey);
    server.refuseXmlForm(code);

    const auto worker = lookUpOn(server, *m_certificates, QStringLiteral("durov"));
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    QCOMPARE(ToQString(worker->add), QStringLiteral("Запрос - \"durov\""));
    QCOMPARE(ToQString(worker->add1), add1);
    const QList<TestRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    // Without a key the request keeps its own form: the .xml method, version 5.18 and no
    // Authorization header.
    QCOMPARE(
        requests[0].requestLine,
        QByteArray("GET /method/utils.resolveScreenName.xml?screen_name=durov&v=5.18 HTTP/1.1"));
    QVERIFY(requests[0].authorization.isEmpty());
}

void TestUniTh::looksUpWithAKey_data() {
    QTest::addColumn<QByteArray>("serverKey"); // the one the stand-in takes
    QTest::addColumn<TestAnswer>("answer");
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("add1");

    const QString first = QStringLiteral("Запрос - \"durov\"");
    // The id comes before the type in this row and after it in the next, so their order must not
    // matter.
    QTest::newRow("user") << madeUpKey
                          << TestAnswer::json(R"({"response":{"object_id":1,"type":"user"}})")
                          << first << "Тип: пользователь | id: 1";
    // The id may come as a number or as a string of digits. Both show the same way.
    QTest::newRow("group, its id as a string")
        << madeUpKey << TestAnswer::json(R"({"response":{"type":"group","object_id":"22822305"}})")
        << first << "Тип: группа | id: 22822305";
    QTest::newRow("application") << madeUpKey
                                 << TestAnswer::json(
                                        R"({"response":{"object_id":7,"type":"application"}})")
                                 << first << "Тип: приложение | id: 7";
    // An empty array in place of the response object means that the name is free. An array as the
    // whole document is a failed load, as a later row shows.
    QTest::newRow("nobody has the name: an empty response")
        << madeUpKey << TestAnswer::json(R"({"response":[]})") << first
        << "Пользователя/группы не существует";
    // The answer is valid and has an id, but the type is none of the three that have a text, so
    // the second line is empty and the first is not.
    QTest::newRow("a type of no interest")
        << madeUpKey << TestAnswer::json(R"({"response":{"object_id":3,"type":"page"}})") << first
        << "";
    // The text itself decides how it is read, not the Content-Type. The next row sends XML in
    // answer to the keyed request.
    QTest::newRow("JSON sent as text/xml is still JSON")
        << madeUpKey << TestAnswer::xml(R"({"response":{"object_id":1,"type":"user"}})") << first
        << "Тип: пользователь | id: 1";
    QTest::newRow("an XML answer to the keyed request")
        << madeUpKey << TestAnswer::xml(userAnswer) << first << "Тип: пользователь | id: 1";
    // No hint follows: error 6 is about the rate of requests, and another key is not the way out
    // of it.
    QTest::newRow("another error of VK's")
        << madeUpKey
        << TestAnswer::json(
               R"({"error":{"error_code":6,"error_msg":"Too many requests per second"}})")
        << first << "Ошибка API 6: Too many requests per second";
    // The server takes otherKey and gets madeUpKey. With a key saved, the hint is the one for a
    // refused key, not the one for a missing key.
    QTest::newRow("a wrong key")
        << otherKey << TestAnswer::json(R"({"response":{"object_id":1,"type":"user"}})") << first
        << "Ошибка API 5: User authorization failed: invalid access_token (4)." +
               ToQString(RefusedKeyHint);
    // A type that is not a string counts as an unknown one, so the load stands. An id of the wrong
    // kind, in the next row, fails it.
    QTest::newRow("the type of the wrong kind")
        << madeUpKey << TestAnswer::json(R"({"response":{"object_id":1,"type":["user"]}})") << first
        << "";
    QTest::newRow("the id of the wrong kind")
        << madeUpKey << TestAnswer::json(R"({"response":{"object_id":true,"type":"user"}})") << ""
        << "";
    QTest::newRow("truncated JSON")
        << madeUpKey << TestAnswer::json(R"({"response":{"object_id":1)") << ""
        << "";
    QTest::newRow("JSON that is not an object") << madeUpKey << TestAnswer::json("[]") << ""
                                                << "";
    // The brackets are balanced and the JSON is well formed: 300 arrays inside one another, so its
    // depth alone is the reason to fail.
    QTest::newRow("JSON nested past the cap")
        << madeUpKey
        << TestAnswer::json("{\"response\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}")
        << ""
        << "";
}

void TestUniTh::looksUpWithAKey() {
    QFETCH(QByteArray, serverKey);
    QFETCH(TestAnswer, answer);
    QFETCH(QString, add);
    QFETCH(QString, add1);
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAccessKey(serverKey);
    server.setAnswer("durov", answer);
    // Every row saves the same key and only the one the server takes differs, so the check of the
    // header below holds for all rows.
    SaveAccessKey(TSecret(madeUpKey.toStdString()));

    const auto worker = lookUpOn(server, *m_certificates, QStringLiteral("durov"));
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    QCOMPARE(ToQString(worker->add), add);
    QCOMPARE(ToQString(worker->add1), add1);
    const QList<TestRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    // Holds for the rows that fail as well: whatever the answer, the keyed request goes out
    // exactly once.
    QCOMPARE(requests[0].requestLine, keyedRequestLine("durov"));
    // The key goes in the header alone, compared here and never shown.
    QVERIFY(requests[0].authorization == "Bearer " + madeUpKey);
    QVERIFY(!requests[0].requestLine.contains(madeUpKey));
}

// Each row's lookup meets redirects: `hops` the Location of each answer in turn, the last one
// leading to the answer for "user". The key goes on the requests to the API's own origin until
// the first one elsewhere, and never again after it.
void TestUniTh::sendsTheKeyToTheApisOriginAlone_data() {
    // One request more than there are hops, so hosts and withKey have one entry more than this
    // column.
    QTest::addColumn<QList<QByteArray>>("hops");
    QTest::addColumn<QList<QByteArray>>("hosts");
    QTest::addColumn<QList<bool>>("withKey");

    const QByteArray user = QByteArray(keyedPath).replace("%1", "user");
    QTest::newRow("a relative redirect: the same origin")
        << QList<QByteArray>{user} << QList<QByteArray>{"api.vk.ru", "api.vk.ru"}
        << QList<bool>{true, true};
    // An origin is scheme, host and port. Capitals in the host and the default port written out do
    // not make another one, so the key still goes along.
    QTest::newRow("to the same origin in full")
        << QList<QByteArray>{"https://API.vk.ru:443" + user}
        << QList<QByteArray>{"api.vk.ru", "api.vk.ru"} << QList<bool>{true, true};
    QTest::newRow("to another host")
        << QList<QByteArray>{"https://elsewhere.test" + user}
        << QList<QByteArray>{"api.vk.ru", "elsewhere.test"} << QList<bool>{true, false};
    // The host is the same but the port is not, which makes it another origin. The Host header
    // shows the port because it is not the default.
    QTest::newRow("to another port")
        << QList<QByteArray>{"https://api.vk.ru:8443" + user}
        << QList<QByteArray>{"api.vk.ru", "api.vk.ru:8443"} << QList<bool>{true, false};
    // screen_name=hop1 makes the server find the second redirect, which leads back to the API. The
    // third request is on the API's own origin and still goes without the key.
    QTest::newRow("away and back: not brought back")
        << QList<QByteArray>{"https://elsewhere.test/hop?screen_name=hop1",
                             "https://api.vk.ru" + user}
        << QList<QByteArray>{"api.vk.ru", "elsewhere.test", "api.vk.ru"}
        << QList<bool>{true, false, false};
}

void TestUniTh::sendsTheKeyToTheApisOriginAlone() {
    QFETCH(QList<QByteArray>, hops);
    QFETCH(QList<QByteArray>, hosts);
    QFETCH(QList<bool>, withKey);

    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAccessKey(madeUpKey);
    // The lookup's name, then hop1, hop2, ...: each answer redirects to the next hop.
    for (qsizetype hop = 0; hop < hops.size(); ++hop) {
        // The server chooses its answer by screen name. Hop 0 answers the lookup for "durov"; a
        // later hop n answers to "hopn", so the Location before it must ask for that name.
        const QString name = hop == 0 ? QStringLiteral("durov") : QStringLiteral("hop%1").arg(hop);
        server.setAnswer(
            name, TestAnswer::http(302, {}, "text/plain", "Location: " + hops[hop] + "\r\n"));
    }
    server.setAnswer("user", TestAnswer::json(R"({"response":{"object_id":1,"type":"user"}})"));
    SaveAccessKey(TSecret(madeUpKey.toStdString()));

    const auto worker = lookUpOn(server, *m_certificates, QStringLiteral("durov"));
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    const QList<TestRequest> requests = server.requests();
    QCOMPARE(requests.size(), hosts.size());
    for (qsizetype index = 0; index < requests.size(); ++index) {
        // Checked in the order in which the requests came, so a key that left too early or came
        // back is pinned to its request.
        QCOMPARE(requests[index].host, hosts[index]);
        QVERIFY2(requests[index].authorization ==
                     (withKey[index] ? "Bearer " + madeUpKey : QByteArray()),
                 qPrintable(QStringLiteral("request %1").arg(index + 1)));
    }
    // Without the key, the stand-in refuses the last request as VK does.
    QCOMPARE(ToQString(worker->add1), withKey.last() ? QStringLiteral("Тип: пользователь | id: 1")
                                                     : "Ошибка API 5: User authorization failed: "
                                                       "no access_token passed." +
                                                           ToQString(RefusedKeyHint));
}

// Both lookups use one server and one name, so the saved key is the only thing that changes
// between the two requests.
void TestUniTh::goesBackToTheKeylessRequestOnceTheKeyIsRemoved() {
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAccessKey(madeUpKey);
    server.setAnswer("durov", TestAnswer::json(R"({"response":{"object_id":1,"type":"user"}})"));
    SaveAccessKey(TSecret(madeUpKey.toStdString()));
    {
        const auto worker = lookUpOn(server, *m_certificates, QStringLiteral("durov"));
        QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
        QCOMPARE(ToQString(worker->add1), QStringLiteral("Тип: пользователь | id: 1"));
    }
    RemoveAccessKey();
    // The request without a key uses the XML form, so the answer for the same name is changed to
    // match.
    server.setAnswer("durov", TestAnswer::xml(userAnswer));
    const auto worker = lookUpOn(server, *m_certificates, QStringLiteral("durov"));
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    QCOMPARE(ToQString(worker->add1), QStringLiteral("Тип: пользователь | id: 1"));

    const QList<TestRequest> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // The list keeps both requests in order: the first is the keyed form with its header, the
    // second the older form without one.
    QCOMPARE(requests[0].requestLine, keyedRequestLine("durov"));
    QVERIFY(requests[0].authorization == "Bearer " + madeUpKey);
    QCOMPARE(
        requests[1].requestLine,
        QByteArray("GET /method/utils.resolveScreenName.xml?screen_name=durov&v=5.18 HTTP/1.1"));
    QVERIFY(requests[1].authorization.isEmpty());
}

// A key that would cut the header short or add a field fails the fetch before any connection,
// and the failure's message does not hold it.
void TestUniTh::refusesAKeyThatCannotGoIntoAHeader() {
    // Sends no answer that matters: the server is there so that a connection, had one been made,
    // would be counted.
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    routeApiTo(server.port(), m_certificates->ca());
    const std::string secret = "made-up-secret";
    // Besides an empty key these add a line break with a field, a space, a tab, a NUL, a DEL and
    // two bytes above ASCII. They are std::string, as a C string would lose the NUL.
    for (const std::string& key :
         {std::string(), secret + "\r\nX-Injected: 1", secret + " two", secret + "\t",
          secret + '\0', secret + "\x7F", secret + "\xD0\x96"}) {
        try {
            // Called directly on the test's thread, not through a lookup, which would end with
            // empty lines and not show the exception.
            FetchHttps(BuildKeyedResolveRequest(u"durov"), TSecret(key));
            QFAIL("the fetch went out");
        } catch (const ELoadError& error) {
            // Reads as: if the key is empty, there must be a message. For the other keys what
            // counts is the next check, that the secret part is not in what().
            QVERIFY(!key.empty() || !error.Message().empty());
            QVERIFY(std::string(error.what()).find(secret) == std::string::npos);
        }
    }
    // Seven keys and no connection at all: the key is looked at before anything is opened, not
    // while the header is written.
    QCOMPARE(server.connectionCount(), 0);
}

// Makes a QCoreApplication, so no display is needed. The QTRY_ waits process its events while they
// poll.
QTEST_GUILESS_MAIN(TestUniTh)
#include "test_uni_th.moc"
