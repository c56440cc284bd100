// SPDX-License-Identifier: MIT

#include "platform/core/qt/QtText.h"
#include "platform/fetch/FetchTestRoute.h"
#include "resolver/AccessKey.h"
#include "resolver/AccessKeyTexts.h"
#include "resolver/ListTh.h"
#include "resolver/ResolveBatch.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestRouting.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

// Made up: no test ever holds a real key, and none prints one.
const QByteArray madeUpKey = "vk1.a.made-up-list-key_0123456789";

// Expected for a name that the test server was given no answer for.
const QString none = QStringLiteral("Пользователя/группы не существует");

// The line shown before a result repeats the input as it was given, so an address appears in full
// and not as the name taken from it.
QString request(const QString& given) {
    return QStringLiteral("Запрос - \"%1\"").arg(given);
}

QString user(int id) {
    return QStringLiteral("Тип: пользователь | id: %1").arg(id);
}

// The body of a successful answer, with the id as a JSON number.
TestAnswer userJson(int id) {
    return TestAnswer::json("{\"response\":{\"object_id\":" + QByteArray::number(id) +
                            ",\"type\":\"user\"}}");
}

QStringList textsOf(const std::vector<TLogEntry>& entries) {
    QStringList texts;
    for (const TLogEntry& entry : entries) {
        for (const TString& line : LogLinesOf(entry)) {
            texts << ToQString(line);
        }
    }
    return texts;
}

// Runs a list to its end and gives every line it made.
QStringList runList(const QStringList& lines, int timeoutMs = 30000) {
    std::vector<TString> given;
    for (const QString& line : lines) {
        given.push_back(TextOf(line));
    }
    TListTh list;
    list.Append(given);
    list.Start();
    QStringList shown;
    QElapsedTimer clock;
    clock.start();
    while (!list.Terminated() && clock.elapsed() < timeoutMs) {
        shown += textsOf(list.TakeEntries());
        QTest::qWait(10);
    }
    if (!list.Terminated()) {
        list.Stop(); // the comparison that follows fails
    }
    shown += textsOf(list.TakeEntries());
    return shown;
}

// What a request asked: "x:a,b" for an execute of a and b, the name for one lookup.
QString askedBy(const TestRequest& request) {
    if (request.requestLine.contains("/method/execute")) {
        return "x:" + TestHttpsServer::executeNamesOf(request).join(u',');
    }
    return request.screenName;
}

QStringList askedBy(const QList<TestRequest>& requests) {
    QStringList asked;
    for (const TestRequest& request : requests) {
        asked << askedBy(request);
    }
    return asked;
}

const QString noPage =
    QStringLiteral("Адрес не ведёт на страницу пользователя, группы или приложения");

} // namespace

class TestListTh : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void asksForTwentyFiveNamesInOneRequest();
    void fallsBackToOneRequestEachWhenExecuteIsRefused();
    void outlivesTooManyRequestsPerSecond();
    void stopsAtAnErrorEveryLaterNameWouldMeet_data();
    void stopsAtAnErrorEveryLaterNameWouldMeet();
    void stopsWhenVkCannotBeReached();
    void aRefusedScriptCostsWhatItMust_data();
    void aRefusedScriptCostsWhatItMust();
    void aBatchTooLargeIsAskedInHalves();

private:
    // Made once and shared by all tests, since the server of each test takes its certificate and
    // key from here.
    std::unique_ptr<TestCertificates> m_certificates;
    // Replaced before each test, so recorded requests, set answers and refusals do not carry over.
    std::unique_ptr<TestHttpsServer> m_server;
};

void TestListTh::initTestCase() {
    m_certificates = std::make_unique<TestCertificates>();
    QVERIFY(m_certificates->isValid());
    // The store is read first, as the key's dialog has it read: a first read after a save would
    // answer for the store alone.
    (void)AccessKeyState();
}

void TestListTh::init() {
    // The server has to be listening before its port is read for the route. The same key then goes
    // to the server and to the store, so requests are accepted unless a test changes one side.
    m_server = std::make_unique<TestHttpsServer>(m_certificates->trustedCertificate(),
                                                 m_certificates->trustedKey());
    QVERIFY(m_server->isListening());
    m_server->setAccessKey(madeUpKey);
    routeApiTo(m_server->port(), m_certificates->ca());
    SaveAccessKey(TSecret(madeUpKey.toStdString()));
}

void TestListTh::cleanup() {
    // Runs after a failed test too, so the saved key does not reach the next test.
    RemoveAccessKey();
    m_server.reset();
}

// 27 names: 25 in one request, the next two in another, each line in its place, beside the lines
// that need no request.
void TestListTh::asksForTwentyFiveNamesInOneRequest() {
    QStringList lines;
    QStringList expected;
    for (int at = 1; at <= 27; ++at) {
        const QString name = QStringLiteral("name%1").arg(at);
        m_server->setAnswer(name, userJson(at));
        // The second name is given as a full address, yet the server must receive plain name2 in
        // the batch.
        lines << (at == 2 ? "https://vk.com/" + name : name);
        expected << request(lines.last()) << user(at);
        // This address comes right after the 25th name. It needs no request, so it must take no
        // place in a batch, while its line still has to appear between those of names 25 and 26.
        if (at == 25) {
            lines << QStringLiteral("vk.com/feed");
            expected << request(lines.last())
                     << QStringLiteral("Адрес не ведёт на страницу пользователя, группы или "
                                       "приложения");
        }
    }
    // Quotes, a backslash and closing brackets would break a request that put the name into its
    // code unescaped. The server must read back exactly this text.
    const QString odd = QStringLiteral("a\"b\\c'</script>]);");
    lines << odd;
    expected << request(odd) << none;

    QCOMPARE(runList(lines), expected);
    const QList<TestRequest> requests = m_server->requests();
    // With the odd name there are 28 to ask for: 25 in the first request and 3 in the second.
    QCOMPARE(requests.size(), 2);
    QStringList first;
    for (int at = 1; at <= 25; ++at) {
        first << QStringLiteral("name%1").arg(at);
    }
    QCOMPARE(TestHttpsServer::executeNamesOf(requests[0]), first);
    QCOMPARE(TestHttpsServer::executeNamesOf(requests[1]), QStringList({"name26", "name27", odd}));
    QCOMPARE(requests[0].authorization, "Bearer " + madeUpKey);
}

// VK does not run "execute" for this key: the names go one request each, none lost, still at no
// more than three requests a second.
void TestListTh::fallsBackToOneRequestEachWhenExecuteIsRefused() {
    m_server->refuseExecute(15);
    QStringList lines;
    QStringList expected;
    for (int at = 1; at <= 7; ++at) {
        const QString name = QStringLiteral("n%1").arg(at);
        m_server->setAnswer(name, userJson(at));
        lines << name;
        expected << request(name) << user(at);
    }
    QCOMPARE(runList(lines), expected);
    // One refused execute and seven single requests: after the refusal, execute is not tried
    // again.
    QCOMPARE(m_server->requests().size(), 8);
    QCOMPARE(m_server->tooManyRequestsCount(), 0);
}

// A stand-in stricter than VK: error 6 is met, the same request goes again later, and every
// name has its lines once.
void TestListTh::outlivesTooManyRequestsPerSecond() {
    m_server->refuseExecute(15);
    m_server->setRequestsPerSecond(1);
    QStringList lines;
    QStringList expected;
    for (int at = 1; at <= 4; ++at) {
        const QString name = QStringLiteral("n%1").arg(at);
        m_server->setAnswer(name, userJson(at));
        lines << name;
        expected << request(name) << user(at);
    }
    // At one request a second with repeats the list takes longer, hence twice the usual time
    // limit.
    QCOMPARE(runList(lines, 60000), expected);
    // Shows that the limit was really met; otherwise the test could pass without any request being
    // repeated.
    QVERIFY(m_server->tooManyRequestsCount() > 0);
}

void TestListTh::stopsAtAnErrorEveryLaterNameWouldMeet_data() {
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("errorLine");
    // The expected line is the server's message followed directly by the hint for that case, so
    // the two rows differ in both parts.
    QTest::newRow("no key: 5") << false
                               << "Ошибка API 5: User authorization failed: no access_token "
                                  "passed." +
                                      ToQString(NoKeyHint);
    QTest::newRow("a refused key: 5")
        << true
        << "Ошибка API 5: User authorization failed: invalid access_token (4)." +
               ToQString(RefusedKeyHint);
}

void TestListTh::stopsAtAnErrorEveryLaterNameWouldMeet() {
    QFETCH(bool, withKey);
    QFETCH(QString, errorLine);
    if (withKey) {
        // Only the server's key changes; the store keeps the one saved by init(), so the list
        // sends a key that no longer matches.
        m_server->setAccessKey("another-key");
    } else {
        // cleanup() removes the key again after this row, so removing must also work when none is
        // saved.
        RemoveAccessKey();
        m_server->refuseXmlForm(5);
    }
    // The first name gets its request line and the error; b and c get no lines and are counted as
    // the 2 left over.
    QCOMPARE(runList({"a", "b", "c"}),
             QStringList({request("a"), errorLine,
                          QStringLiteral("Список прерван после ошибки API 5. Не определено "
                                         "строк: 2")}));
    // One request proves that the list stopped at the first error and did not try the other names.
    QCOMPARE(m_server->requests().size(), 1);
}

void TestListTh::stopsWhenVkCannotBeReached() {
    // Port 0 lets the system pick a free port. The number is read before closing, as a closed
    // server reports 0, and afterwards nothing listens there, so connecting fails.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    // Replaces the route set by init(), whose server is still running but is not asked.
    routeApiTo(closed, m_certificates->ca());
    // No name gets a line of its own, not even the first, and all three inputs are counted,
    // including the address in the middle.
    QCOMPARE(
        runList({"a", "vk.com/im", "b"}),
        QStringList({QStringLiteral("Список прерван: VK не ответил. Не определено строк: 3")}));
}

void TestListTh::aRefusedScriptCostsWhatItMust_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("asked");
    const QStringList one = {"x:a,b,c"};
    const QStringList each = {"a", "b", "c"};
    const QStringList next = {"x:d,e,f"};
    QTest::newRow("10, VK's own passing fault: the same batch again") << 10 << one + one + next;
    QTest::newRow("1, unknown and passing: the same") << 1 << one + one + next;
    QTest::newRow("12, the script not compiled: its names one each, then execute again")
        << 12 << one + each + next;
    QTest::newRow("13, the script failed: the same") << 13 << one + each + next;
    QTest::newRow("15, no execute for this key: one each from then on")
        << 15 << one + each + QStringList({"d", "e", "f"});
}

// The first script is refused once; the feed's line between parts the list into two batches.
void TestListTh::aRefusedScriptCostsWhatItMust() {
    QFETCH(int, error);
    QFETCH(QStringList, asked);
    m_server->refuseExecute(error, 1);
    QStringList lines;
    QStringList expected;
    int id = 0;
    for (const QString name : {"a", "b", "c", "vk.com/feed", "d", "e", "f"}) {
        lines << name;
        expected << request(name);
        if (name.contains(u'/')) {
            expected << noPage;
        } else {
            m_server->setAnswer(name, userJson(++id));
            expected << user(id);
        }
    }
    QCOMPARE(runList(lines), expected);
    QCOMPARE(askedBy(m_server->requests()), asked);
}

// A front end that takes forms of four names: a batch of eight is refused with 413 and asked in
// halves, and no later batch is larger. A name whose one request is past the request line's
// bound (414) gets its line, and the list goes on.
void TestListTh::aBatchTooLargeIsAskedInHalves() {
    QStringList lines;
    QStringList expected;
    std::vector<TString> firstFour;
    for (int at = 1; at <= 8; ++at) {
        const QString name = QStringLiteral("name%1_").arg(at) + QString(60, u'ж');
        m_server->setAnswer(name, userJson(at));
        lines << name;
        expected << request(name) << user(at);
        if (at <= 4) {
            firstFour.push_back(TextOf(name));
        }
    }
    m_server->setMaxFormBytes(int(BuildBatchResolveRequest(firstFour).Form.size()));
    const QString huge(1000, QChar(0x4E2D)); // 9 bytes each in the address
    lines << QStringLiteral("vk.com/feed") << huge << QStringLiteral("last");
    m_server->setAnswer(QStringLiteral("last"), userJson(9));
    expected << request(QStringLiteral("vk.com/feed")) << noPage << request(huge)
             << ToQString(TooLargeForVkLine) << request(QStringLiteral("last")) << user(9);

    QCOMPARE(runList(lines), expected);
    const QStringList asked = askedBy(m_server->requests());
    QCOMPARE(asked.size(), 5);
    QCOMPARE(asked[0].count(u','), 7);
    QCOMPARE(asked[1].count(u','), 3);
    QCOMPARE(asked[2].count(u','), 3);
    QCOMPARE(asked.mid(3), QStringList({huge, QStringLiteral("last")}));
}

// Gives a main() with an event loop but no GUI, so no display is needed. The .moc include after it
// is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestListTh)
#include "test_list_th.moc"
