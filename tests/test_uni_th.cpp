#include "platform/core/FetchTestRoute.h"
#include "resolver/UniTh.h"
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

enum class Route { Trusted, Untrusted, NoServer };

const QByteArray userAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<response>\n <type>user</type>\n <object_id>1</object_id>\n</response>\n";

QByteArray largeAnswer(qsizetype size) {
    const QByteArray head = "<response><type>group</type><object_id>2</object_id><pad>";
    const QByteArray tail = "</pad></response>";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

QByteArray closeDelimited(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

Q_DECLARE_METATYPE(TestAnswer)
Q_DECLARE_METATYPE(Route)

class TestUniTh : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endsEveryLookupWithItsLines_data();
    void endsEveryLookupWithItsLines();
    void sendsOneRequestWithTheEncodedName();
    void runsBelowTheStartingThreadsPriority();

private:
    std::unique_ptr<TUniTh> lookUp(const QString& screenName, Route route);

    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<TestHttpsServer> m_trusted;
    std::unique_ptr<TestHttpsServer> m_untrusted;
    quint16 m_closedPort = 0;
};

void TestUniTh::initTestCase() {
    m_certificates = std::make_unique<TestCertificates>();
    QVERIFY2(m_certificates->isValid(), "could not make the test certificates with openssl");
    m_trusted = std::make_unique<TestHttpsServer>(m_certificates->trustedCertificate(),
                                                  m_certificates->trustedKey());
    m_untrusted = std::make_unique<TestHttpsServer>(m_certificates->untrustedCertificate(),
                                                    m_certificates->untrustedKey());
    QVERIFY(m_trusted->isListening());
    QVERIFY(m_untrusted->isListening());
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_closedPort = probe.serverPort(); // nothing listens here once the probe is gone
}

void TestUniTh::cleanupTestCase() {
    SetFetchTestRoute(std::nullopt);
}

std::unique_ptr<TUniTh> TestUniTh::lookUp(const QString& screenName, Route route) {
    const quint16 port = route == Route::Trusted     ? m_trusted->port()
                         : route == Route::Untrusted ? m_untrusted->port()
                                                     : m_closedPort;
    routeApiTo(port, m_certificates->ca());
    ready = false; // as the window does when it starts a lookup
    auto worker = std::make_unique<TUniTh>(screenName);
    worker->Start();
    return worker;
}

void TestUniTh::endsEveryLookupWithItsLines_data() {
    QTest::addColumn<TestAnswer>("answer");
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("add1");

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
    QTest::newRow("no id") << TestAnswer::xml("<response/>") << Route::Trusted << first
                           << "Пользователя/группы не существует";
    QTest::newRow("error report")
        << TestAnswer::xml(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error>\n<error_code>5</error_code>\n"
               "<error_msg>User authorization failed: no access_token "
               "passed.</error_msg>\n</error>\n")
        << Route::Trusted << first
        << "Ошибка API 5: User authorization failed: no access_token passed.";
    QTest::newRow("windows-1251 answer")
        << TestAnswer::xml("<?xml version=\"1.0\" "
                           "encoding=\"windows-1251\"?><error><error_msg>\xce\xf8\xe8\xe1\xea\xe0"
                           "</error_msg></error>")
        << Route::Trusted << first << "Ошибка API: Ошибка";
    QTest::newRow("type holds an element")
        << TestAnswer::xml("<response><object_id>1</object_id><type><x/></type></response>")
        << Route::Trusted << first << "";
    QTest::newRow("relative redirect followed")
        << TestAnswer::http(302, {}, "text/plain",
                            "Location: " + path.arg("user").toLatin1() + "\r\n")
        << Route::Trusted << first << "Тип: пользователь | id: 1";
    QTest::newRow("answer at the size cap") << TestAnswer::xml(largeAnswer(1 << 20))
                                            << Route::Trusted << first << "Тип: группа | id: 2";

    // Failed loads: both lines stay empty.
    QTest::newRow("html page") << TestAnswer::http(200,
                                                   "<html><body><p>Bad gateway<br></body></html>",
                                                   "text/html")
                               << Route::Trusted << ""
                               << "";
    QTest::newRow("empty body") << TestAnswer::xml({}) << Route::Trusted << ""
                                << "";
    QTest::newRow("doctype") << TestAnswer::xml("<!DOCTYPE response><response/>") << Route::Trusted
                             << ""
                             << "";
    QTest::newRow("status 500") << TestAnswer::http(500, userAnswer) << Route::Trusted << ""
                                << "";
    QTest::newRow("status 404") << TestAnswer::http(404, userAnswer) << Route::Trusted << ""
                                << "";
    QTest::newRow("redirect to http")
        << TestAnswer::http(302, {}, "text/plain",
                            "Location: http://api.vk.com" + path.arg("user").toLatin1() + "\r\n")
        << Route::Trusted << ""
        << "";
    QTest::newRow("endless redirects")
        << TestAnswer::http(302, {}, "text/plain",
                            "Location: " + path.arg("name").toLatin1() + "\r\n")
        << Route::Trusted << ""
        << "";
    QTest::newRow("declared body over the cap")
        << TestAnswer::xml(largeAnswer((1 << 20) + 1)) << Route::Trusted << ""
        << "";
    TestAnswer undeclared;
    undeclared.response = closeDelimited(largeAnswer(3 << 20));
    QTest::newRow("undeclared body over the cap") << undeclared << Route::Trusted << ""
                                                  << "";
    QByteArray deflated =
        qCompress(largeAnswer(8 << 20), 9).mid(4); // zlib stream, no length prefix
    QTest::newRow("compressed body over the cap")
        << TestAnswer::http(200, deflated, "text/xml", "Content-Encoding: deflate\r\n")
        << Route::Trusted << ""
        << "";
    QTest::newRow("no server listening") << TestAnswer::xml(userAnswer) << Route::NoServer << ""
                                         << "";
    QTest::newRow("untrusted certificate") << TestAnswer::xml(userAnswer) << Route::Untrusted << ""
                                           << "";
    QTest::newRow("never answers") << TestAnswer::silence() << Route::Trusted << ""
                                   << "";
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
    m_trusted->setAnswer("user", TestAnswer::xml(userAnswer));
    m_untrusted->setAnswer("name", answer);

    QElapsedTimer clock;
    clock.start();
    const auto worker = lookUp("name", route);
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    // The short test deadlines are 1.5 s idle and 3 s in all.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ready);
    for (int read = 0; read < 2; ++read) {
        QCOMPARE(worker->add, add);
        QCOMPARE(worker->add1, add1);
    }
    QTRY_VERIFY(worker->Finished());
}

void TestUniTh::sendsOneRequestWithTheEncodedName() {
    const QString screenName = QStringLiteral("a&v=1 #Дуров");
    m_trusted->clearRequests();
    m_trusted->setAnswer(screenName, TestAnswer::xml(userAnswer));

    const auto worker = lookUp(screenName, Route::Trusted);
    QTRY_VERIFY_WITH_TIMEOUT(worker->Terminated(), 15000);
    QCOMPARE(worker->add, QStringLiteral("Запрос - \"a&v=1 #Дуров\""));
    QCOMPARE(worker->add1, QStringLiteral("Тип: пользователь | id: 1"));

    const QList<TestRequest> requests = m_trusted->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(
        requests[0].requestLine,
        QByteArray("GET /method/utils.resolveScreenName.xml"
                   "?screen_name=a%26v%3D1%20%23%D0%94%D1%83%D1%80%D0%BE%D0%B2&v=5.18 HTTP/1.1"));
    QCOMPARE(requests[0].screenName, screenName);
    QCOMPARE(requests[0].userAgent, QByteArray("Quorbel/1.1.1.5"));
}

namespace {

class TPriorityProbe : public TThread {
public:
    std::atomic<int> nice{0};

protected:
    void Execute() override {
        errno = 0;
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }
};

} // namespace

void TestUniTh::runsBelowTheStartingThreadsPriority() {
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    TPriorityProbe probe;
    probe.SetPriority(TThreadPriority::tpLower);
    probe.Start();
    QTRY_VERIFY(probe.Finished());
    QCOMPARE(probe.nice.load(), own + 1);
    QVERIFY(!probe.FatalException());
}

QTEST_GUILESS_MAIN(TestUniTh)
#include "test_uni_th.moc"
