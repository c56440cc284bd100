// SPDX-License-Identifier: MIT

#include "platform/core/qt/QtText.h"
#include "platform/fetch/FetchTestRoute.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/qt/ControlWidget.h"
#include "resolver/ListTh.h"
#include "resolver/UniTh.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestRouting.h"
#include "ui/Form1.h"
#include "ui/LiteTimer.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstring>
#include <ctime>
#include <memory>

namespace {

// Drives the real window with synthetic keys, clicks and clipboard pastes, then compares the log,
// the caption, the copied table and the requests that a test HTTPS server received. One server and
// one set of certificates serve the whole run, while each test works on a new form: init builds
// and shows it, and cleanup waits for the lookup to end before it destroys the form and the global
// workers. Lookups reach the server through routeApiTo, so the route has to be set before the
// first of them. The same executable also serves as a child process: two arguments make main run
// the program's own start-up and close instead of the tests.
const char* const closeDuringLookupMode = "--close-during-lookup";
const char* const closeAfterLookupMode = "--close-after-lookup";

// The two answers differ in both type and id, so a log line shows which of them it came from.
const QByteArray userAnswer = "<response><type>user</type><object_id>1</object_id></response>";
const QByteArray groupAnswer = "<response><type>group</type><object_id>2</object_id></response>";
// Only the first line holds the typed name. The second depends on the answer alone, so tests that
// send userAnswer for other names, such as "slow", compare with durovLines[1].
const QString durovLines[] = {QStringLiteral("Запрос - \"durov\""),
                              QStringLiteral("Тип: пользователь | id: 1")};

// CLOCK_MONOTONIC is shared by all processes of the machine, so a moment printed by a child can be
// subtracted from one read here. The division drops the part below a millisecond: 12 s and
// 345678901 ns give 12345.
qint64 monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Keeps a lookup under way long enough for a test to act in the middle of it: click again, type
// on, paste another list or press Escape.
TestAnswer slowly(const QByteArray& body) {
    TestAnswer answer = TestAnswer::xml(body);
    answer.dripIntervalMs = 5; // the lookup takes about a third of a second
    return answer;
}

// Reads the log through Memo1's own line list, not the Qt widget. An empty line comes back as an
// empty string, so comparing the result checks the number of lines and their order as well as
// their text.
QStringList logLines(TForm1& form) {
    QStringList lines;
    for (int i = 0; i < form.Memo1->Lines().Count(); ++i) {
        lines << ToQString(form.Memo1->Lines()[i]);
    }
    return lines;
}

} // namespace

// Qt Test calls the private slots: initTestCase first, cleanupTestCase last, and init and cleanup
// around each test. A slot ending in _data supplies the rows for the test of the same name, and
// init and cleanup run again for each row, so rows do not share a form either.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void looksAsDesigned();
    void enterLooksUpTheTypedName_data();
    void enterLooksUpTheTypedName();
    void clickLooksUpEvenAnEmptyName();
    void enterWithAnEmptyInputLineDoesNothing();
    void secondClickDuringALookupDoesNothing();
    void lookupsAppendInOrder();
    void failedLookupsIntoAnEmptyLogEachLeaveALine();
    void everyTypedCharacterReachesTheInputLine();
    void textTypedDuringALookupIsCleared();
    void finishedLinesAreShownBeforeTheNextLookup();
    void keysOfTheLogNeverReachTheWindow();
    void logCannotBeEdited();
    void firstKeyReadiesTheConnection();
    void closingDuringALookupEndsTheProgram();
    void aPastedListIsLookedUpLineByLine_data();
    void aPastedListIsLookedUpLineByLine();
    void aPastedLineStaysInTheInputLine();
    void escapeStopsAList_data();
    void escapeStopsAList();
    void aListPastedDuringAListJoinsItsEnd();
    void theLogsMenuCopiesItsLookupsAsATable();
    void anAnswerWritesNoLineOrRowOfItsOwn_data();
    void anAnswerWritesNoLineOrRowOfItsOwn();

private:
    // The three accessors search the current form by object name on each call, so no pointer is
    // kept from a form that cleanup has destroyed. A name that is not found gives null.
    QLineEdit* edit() const { return m_widget->findChild<QLineEdit*>("Edit1"); }
    QPushButton* button() const { return m_widget->findChild<QPushButton*>("Button1"); }
    QPlainTextEdit* memo() const { return m_widget->findChild<QPlainTextEdit*>("Memo1"); }
    void waitUntilIdle();

    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<TestHttpsServer> m_server;
    std::unique_ptr<TForm1> m_form;
    // Set by init from the current form and not cleared by cleanup, so it may be used only between
    // the two.
    QWidget* m_widget = nullptr;
};

// A failed check here makes Qt Test skip the tests. The route comes last because it needs the port
// on which the server already listens.
void TestForm1::initTestCase() {
    m_certificates = std::make_unique<TestCertificates>();
    QVERIFY(m_certificates->isValid());
    m_server = std::make_unique<TestHttpsServer>(m_certificates->trustedCertificate(),
                                                 m_certificates->trustedKey());
    QVERIFY(m_server->isListening());
    m_server->setAnswer("durov", TestAnswer::xml(userAnswer));
    m_server->setAnswer("club", TestAnswer::xml(groupAnswer));
    // The empty name has an answer too: a response with no object in it, which the log reports as
    // no such user or group.
    m_server->setAnswer("", TestAnswer::xml("<response/>"));
    m_server->setAnswer("slow", slowly(userAnswer));
    routeApiTo(m_server->port(), m_certificates->ca());
}

// The form goes through its creation steps by hand, without Application->CreateForm. The window
// must be active before a test begins, because the focus checks and the key tests depend on it.
void TestForm1::init() {
    m_form = std::make_unique<TForm1>(nullptr);
    m_form->ReadDescription();
    m_form->DoCreate();
    m_form->Show();
    m_widget = WidgetOf(*m_form);
    m_widget->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_widget));
    // The server outlives the form, so its list is emptied here for request counts to start from
    // zero in each test.
    m_server->clearRequests();
}

// The ready flag alone does not say that the log is complete; the check timer must be off as well,
// since it is still enabled while a finished worker's lines wait to be shown. On a timeout the
// failure is recorded and control returns to the caller, which goes on with its next line.
void TestForm1::waitUntilIdle() {
    QTRY_VERIFY_WITH_TIMEOUT(ready && !m_form->check->Enabled(), 10000);
}

// Runs after a failed test too, possibly in the middle of a lookup, so it waits first. The workers
// are globals that outlive the form and would otherwise be carried into the next test.
void TestForm1::cleanup() {
    waitUntilIdle();
    m_form.reset();
    uniTh.reset();
    listTh.reset();
}

// Belongs after the last test, because from here on a lookup would no longer be led to the test
// server.
void TestForm1::cleanupTestCase() {
    SetFetchTestRoute(std::nullopt);
}

// Checks a form that nothing has touched yet: its geometry, the control settings, an empty log,
// and the idle state in which waitUntilIdle would return at once.
void TestForm1::looksAsDesigned() {
    QCOMPARE(m_widget->windowTitle(), QStringLiteral("Quorbel"));
    QCOMPARE(m_widget->size(), QSize(443, 185));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    QCOMPARE(m_widget->minimumSize(), m_widget->maximumSize());
    QCOMPARE(edit()->geometry(), QRect(32, 32, 257, 21));
    QCOMPARE(button()->geometry(), QRect(336, 31, 75, 23));
    QCOMPARE(memo()->geometry(), QRect(32, 72, 379, 89));
    QCOMPARE(edit()->font().pixelSize(), 11);
    QCOMPARE(button()->text(), QStringLiteral("Определить"));
    QVERIFY(memo()->isReadOnly());
    QCOMPARE(memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(edit()->text().isEmpty());
    QCOMPARE(m_form->Memo1->Lines().Count(), 0);
    QVERIFY(!m_form->check->Enabled());
    QCOMPARE(m_form->check->Interval(), 1u);
    QVERIFY(ready);

    // Tab order and the first focus, as designed.
    QCOMPARE(QApplication::focusWidget(), edit());
    QCOMPARE(edit()->nextInFocusChain(), button());
    QCOMPARE(button()->nextInFocusChain(), memo());

    // Tahoma itself, from fonts-wine, and the caption shows whole inside its button.
    QCOMPARE(QFontInfo(button()->font()).family(), QStringLiteral("Tahoma"));
    // initFrom copies the button's state, rectangle and font metrics but not its caption, so the
    // text is set separately. The style then tells how much room it leaves for the label inside
    // the frame.
    QStyleOptionButton option;
    option.initFrom(button());
    option.text = button()->text();
    const QRect textArea =
        button()->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button());
    const int captionWidth = button()->fontMetrics().horizontalAdvance(button()->text());
    QVERIFY2(captionWidth <= textArea.width(),
             qPrintable(QStringLiteral("%1 px of caption in %2 px (%3)")
                            .arg(captionWidth)
                            .arg(textArea.width())
                            .arg(QFontInfo(button()->font()).family())));

    // The picture is written beside the executable for a person to look at; it is not compared
    // with anything, and only a failure to save it fails the test.
    const QString picture = QCoreApplication::applicationDirPath() + QStringLiteral("/form1.png");
    QVERIFY(m_widget->grab().save(picture));
}

// Qt gives the main Enter key and the keypad one different codes, and a held Shift or Ctrl arrives
// as a modifier. Each row must start a lookup just the same.
void TestForm1::enterLooksUpTheTypedName_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return)
                                << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestForm1::enterLooksUpTheTypedName() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    QTest::keyClicks(edit(), "durov");
    QTest::keyClick(edit(), Qt::Key(key), modifiers);
    QTRY_COMPARE(logLines(*m_form), QStringList(std::begin(durovLines), std::end(durovLines)));
    QCOMPARE(edit()->text(), QString());
    // The requests are counted only once the form is idle, so a second lookup started by the same
    // key press would show up in the count.
    waitUntilIdle();
    QCOMPARE(m_server->requests().size(), 1);
}

// A click sends even an empty name, while Enter on an empty line sends nothing, as the next test
// checks.
void TestForm1::clickLooksUpEvenAnEmptyName() {
    QTest::mouseClick(button(), Qt::LeftButton);
    QTRY_COMPARE(logLines(*m_form),
                 QStringList({QStringLiteral("Запрос - \"\""),
                              QStringLiteral("Пользователя/группы не существует")}));
    const QList<TestRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    // The "&" straight after "screen_name=" shows that the name went out empty, and the space
    // after 5.18 shows that the version ends the request target.
    QVERIFY(requests[0].requestLine.contains("?screen_name=&v=5.18 "));
}

void TestForm1::enterWithAnEmptyInputLineDoesNothing() {
    QTest::keyClick(edit(), Qt::Key_Return);
    QVERIFY(ready);
    QVERIFY(!m_form->check->Enabled());
    // Gives a lookup started by mistake time to reach the server or the log; without the wait the
    // two checks below could pass too early.
    QTest::qWait(200);
    QCOMPARE(m_form->Memo1->Lines().Count(), 0);
    QVERIFY(m_server->requests().isEmpty());
}

void TestForm1::secondClickDuringALookupDoesNothing() {
    QTest::keyClicks(edit(), "slow");
    QTest::mouseClick(button(), Qt::LeftButton);
    // Once the server has the request, the lookup is surely under way, so the click and the Enter
    // below fall inside it.
    QTRY_COMPARE(m_server->requests().size(), 1);
    QTest::mouseClick(button(), Qt::LeftButton);
    // The input line still holds "slow" at this point, so it is the running lookup that stops this
    // Enter and not the rule about an empty line.
    QTest::keyClick(edit(), Qt::Key_Return);
    QCOMPARE(m_form->Memo1->Lines().Count(), 0);
    waitUntilIdle();
    QCOMPARE(logLines(*m_form), QStringList({QStringLiteral("Запрос - \"slow\""),
                                             QStringLiteral("Тип: пользователь | id: 1")}));
    QCOMPARE(m_server->requests().size(), 1);
}

void TestForm1::lookupsAppendInOrder() {
    QTest::keyClicks(edit(), "durov");
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    // The answer stays on the shared server after this test, so each test that uses "nobody" sets
    // its own.
    m_server->setAnswer("nobody", TestAnswer::http(500, {}));
    QTest::keyClicks(edit(), "nobody");
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    QTest::keyClicks(edit(), "club");
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    // A failed fetch leaves one empty line.
    QCOMPARE(logLines(*m_form), QStringList({durovLines[0], durovLines[1], QString(),
                                             QStringLiteral("Запрос - \"club\""),
                                             QStringLiteral("Тип: группа | id: 2")}));
}

// A text document has one empty paragraph both when nothing was logged and when one empty line
// was. The log must tell these apart: the count goes to 1 after the first failure and to 2 after
// the second, and the next successful lookup lands below both.
void TestForm1::failedLookupsIntoAnEmptyLogEachLeaveALine() {
    m_server->setAnswer("nobody", TestAnswer::http(500, {}));
    for (int lookup = 0; lookup < 2; ++lookup) {
        QTest::keyClicks(edit(), "nobody");
        QTest::keyClick(edit(), Qt::Key_Return);
        waitUntilIdle();
        QCOMPARE(m_form->Memo1->Lines().Count(), lookup + 1);
    }
    QTest::keyClicks(edit(), "durov");
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    QCOMPARE(logLines(*m_form), QStringList({QString(), QString(), durovLines[0], durovLines[1]}));
}

void TestForm1::everyTypedCharacterReachesTheInputLine() {
    // Keys the class library names by an OEM code, and keys it has no code for.
    const QString typed = QStringLiteral("durov_pavel-club.name&?#+=%~ Привет äé€");
    // The key code comes from the upper-case character while the text keeps the character itself:
    // "d" is sent as key 0x44 with the text "d". For a character such as "€" the code is simply
    // its Unicode value, so the input line has to go by the text.
    for (const QChar character : typed) {
        QTest::sendKeyEvent(QTest::Click, edit(), Qt::Key(character.toUpper().unicode()),
                            QString(character), Qt::NoModifier);
    }
    QCOMPARE(edit()->text(), typed);
    // No cap on the length.
    edit()->insert(QString(40000, u'a'));
    // A QLineEdit stops at 32767 characters by default, so 40000 more fit only if the form has
    // raised that limit.
    QCOMPARE(edit()->text().size(), typed.size() + 40000);
    edit()->clear();
}

// The end of a lookup empties the whole input line, not just the name that was sent: "next" typed
// after "slow" goes with it.
void TestForm1::textTypedDuringALookupIsCleared() {
    QTest::keyClicks(edit(), "slow");
    QTest::keyClick(edit(), Qt::Key_Return);
    QTRY_COMPARE(m_server->requests().size(), 1);
    QTest::keyClicks(edit(), "next");
    QCOMPARE(edit()->text(), QStringLiteral("slownext"));
    waitUntilIdle();
    QCOMPARE(edit()->text(), QString());
}

void TestForm1::finishedLinesAreShownBeforeTheNextLookup() {
    QTest::keyClicks(edit(), "durov");
    QTest::keyClick(edit(), Qt::Key_Return);
    // Without events the timer cannot tick: the click comes after the worker ended and before
    // its lines were shown.
    QElapsedTimer clock;
    clock.start();
    // The worker ends on its own thread, so this loop can watch it while sleeping. Handling events
    // here would let the check timer tick and show the lines before the click.
    while (!uniTh->Terminated() && clock.elapsed() < 10000) {
        QThread::msleep(1);
    }
    QVERIFY(uniTh->Terminated());
    // The timer still being enabled proves that the first lookup's lines have not been shown yet.
    QVERIFY(m_form->check->Enabled());
    edit()->setText("club");
    // Called directly, with no return to the event loop since the worker ended. The click itself
    // must bring out durov's two lines before it starts the lookup of "club", or they would be
    // lost or out of order.
    m_form->Button1->Click();
    waitUntilIdle();
    QCOMPARE(logLines(*m_form),
             QStringList({durovLines[0], durovLines[1], QStringLiteral("Запрос - \"club\""),
                          QStringLiteral("Тип: группа | id: 2")}));
}

// The input line holds a name, so an Enter that slipped through from the log would start a lookup
// and be noticed. The second half sends the same key to the window itself and expects that lookup.
void TestForm1::keysOfTheLogNeverReachTheWindow() {
    // Enter typed into the log does not reach FormKeyDown, which would start a lookup.
    edit()->setText("durov");
    memo()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), memo());
    QTest::keyClick(memo(), Qt::Key_Return);
    QTest::qWait(100);
    QVERIFY(ready);
    QVERIFY(m_server->requests().isEmpty());

    // With no control focused the window gets the key itself.
    memo()->clearFocus();
    QTest::keyClick(m_widget, Qt::Key_Return);
    QTRY_COMPARE(logLines(*m_form), QStringList(std::begin(durovLines), std::end(durovLines)));
}

void TestForm1::logCannotBeEdited() {
    QTest::keyClicks(edit(), "durov");
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    const QString before = memo()->toPlainText();
    memo()->setFocus();
    QTest::keyClicks(memo(), "typed");
    QTest::keyClick(memo(), Qt::Key_Backspace);
    QTest::keyClick(memo(), Qt::Key_Delete);
    QTest::keyClick(memo(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(memo()->toPlainText(), before);
    // A log that refuses edits must still allow selection for copying. selectedText gives U+2029
    // where toPlainText gives a line feed, one character for one, so the lengths can be compared
    // though the texts differ.
    QTest::keyClick(memo(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(memo()->textCursor().selectedText().size(), before.size());
}

void TestForm1::firstKeyReadiesTheConnection() {
    // A server of its own counts connections from zero, apart from those that other tests opened
    // on the shared one.
    TestHttpsServer server(m_certificates->trustedCertificate(), m_certificates->trustedKey());
    server.setAnswer("durov", TestAnswer::kept(userAnswer));
    routeApiTo(server.port(), m_certificates->ca());
    edit()->setFocus();
    QTest::keyClick(edit(), Qt::Key_D);
    // One typed character is enough to open the connection, before the name is complete.
    QTRY_COMPARE(server.connectionCount(), 1);
    QTest::keyClicks(edit(), "urov");
    QTest::qWait(200);
    QVERIFY(server.requests().isEmpty()); // a connection, but nothing sent on it
    QTest::keyClick(edit(), Qt::Key_Return);
    QTRY_COMPARE(logLines(*m_form), QStringList(std::begin(durovLines), std::end(durovLines)));
    QCOMPARE(server.requests().size(), 1);
    // Still one connection after the request, so the lookup went over the one that the first key
    // opened.
    QCOMPARE(server.connectionCount(), 1);
    // The local server ends with this function, so the route has to lead back to the shared one
    // for the tests that follow.
    routeApiTo(m_server->port(), m_certificates->ca());
}

// Starts this same executable as a child that closes its window while the server stays silent. Two
// times are checked: the child's whole run, and the part from the close to the exit, which must
// stay below a second so that closing does not wait for the answer.
void TestForm1::closingDuringALookupEndsTheProgram() {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {closeDuringLookupMode});
    QVERIFY(child.waitForFinished(20000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The child prints the moment it closed its window, on the same monotonic clock.
    bool ok = false;
    const qint64 closedAt = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    // Fails when the child printed nothing, or anything besides the one number.
    QVERIFY(ok);
    // Read after the child has ended, so it includes the time this process took to notice. If the
    // child printed 5000 and the clock here says 5450, the result is 450 ms.
    const qint64 closeToExit = monotonicMilliseconds() - closedAt;
    QVERIFY2(closeToExit < 1000,
             qPrintable(QStringLiteral("%1 ms from close to exit").arg(closeToExit)));
    QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
}

// The child: the real start-up, a lookup that never gets an answer, and a close while it runs.
static int runCloseDuringLookup() {
    Application->Initialize();
    TestCertificates certificates;
    TestHttpsServer server(certificates.trustedCertificate(), certificates.trustedKey());
    server.setAnswer("silent", TestAnswer::silence());
    // Default-constructed limits are passed explicitly. The lookup must still be waiting when the
    // window closes 300 ms after the click.
    TFetchLimits patient;
    routeApiTo(server.port(), certificates.ca(), patient);

    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    // The timer fires once Run handles events, so the click happens in a running program, as a
    // user's would.
    QTimer::singleShot(0, [] {
        Form1->Edit1->SetText(u"silent");
        Form1->Button1->Click();
        QTimer::singleShot(300, [] {
            std::printf("%lld\n", static_cast<long long>(monotonicMilliseconds()));
            // Output to a pipe is buffered, and closing the window may end the process without the
            // usual flush, so the time is pushed out before Close.
            std::fflush(stdout);
            Form1->Close();
        });
    });
    Application->Run();
    // A code other than 0 makes the parent's exit code check fail if Run does return.
    return 3; // not reached while the lookup runs: the process ends with it
}

// Run by CTest on its own: the real start-up, one lookup to its end, then a close; it exits as the
// program does, with the last worker still kept in uniTh.
static int runCloseAfterLookup() {
    Application->Initialize();
    TestCertificates certificates;
    // The server goes before the application object does: it must not outlive Qt's event loop.
    auto server = std::make_unique<TestHttpsServer>(certificates.trustedCertificate(),
                                                    certificates.trustedKey());
    server->setAnswer("durov", TestAnswer::xml(userAnswer));
    routeApiTo(server->port(), certificates.ca());

    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    bool shown = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    // Two lines mean that durov's lookup is complete and shown. After 10 seconds the poll gives
    // up, so the child cannot hang. Either way the server goes first and the window closes next,
    // which lets Run return; the captured locals stay alive until then.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        shown = Form1->Memo1->Lines().Count() == 2;
        if (shown || clock.elapsed() > 10000) {
            poll.stop();
            server.reset();
            Form1->Close();
        }
    });
    QTimer::singleShot(0, [&] {
        Form1->Edit1->SetText(u"durov");
        Form1->Button1->Click();
        poll.start(10);
    });
    Application->Run();
    // Giving up leaves shown false, and the exit code 4 tells CTest that the lines did not appear.
    return shown ? 0 : 4;
}

// Ctrl+V, Shift+Insert and the context menu's item each give the list to the window, which looks
// up its lines in order, each as one lookup would, the caption counting them.
void TestForm1::aPastedListIsLookedUpLineByLine_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+V") << "ctrl+v";
    QTest::newRow("Shift+Insert") << "shift+insert";
    QTest::newRow("context menu") << "menu";
}

void TestForm1::aPastedListIsLookedUpLineByLine() {
    QFETCH(QString, how);
    // Five lines of this text count: spaces around a line, a no-break space included, are dropped,
    // and the blank lines and the last line break add none. Three lines lead to requests;
    // "vk.com/feed" and the line of 1025 characters, one over the limit, are settled without
    // asking the server. The log gets 2 + 2 + 2 + 1 + 2 = 9 lines.
    QGuiApplication::clipboard()->setText(
        QStringLiteral(" https://vk.com/durov \r\n\n[club|ВКонтакте]\nvk.com/feed\n") +
        QString(1025, u'x') + QStringLiteral("\n\u00A0nobody\n"));
    m_server->setAnswer("nobody", TestAnswer::xml("<response/>"));
    if (how == "ctrl+v") {
        QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    } else if (how == "shift+insert") {
        QTest::keyClick(edit(), Qt::Key_Insert, Qt::ShiftModifier);
    } else {
        // Queued before the event is sent, so that it can run while the menu is open; the checks
        // after sendEvent already expect the paste to have happened.
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            for (QAction* action : menu->actions()) {
                // Looked up by Qt's object name for the action, which does not depend on the
                // language of the caption.
                if (action->objectName() == QStringLiteral("edit-paste")) {
                    action->trigger();
                }
            }
            // Triggering an action from code does not close the menu, so it is closed here.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                edit()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit(), &event);
    }
    // The longer caption marks a list under way, and the input line stays empty because the window
    // took the whole text.
    QVERIFY(m_widget->windowTitle().startsWith(QStringLiteral("Quorbel — ")));
    QCOMPARE(edit()->text(), QString());
    waitUntilIdle();
    QCOMPARE(m_widget->windowTitle(), QStringLiteral("Quorbel"));
    QCOMPARE(logLines(*m_form),
             QStringList({QStringLiteral("Запрос - \"https://vk.com/durov\""), durovLines[1],
                          QStringLiteral("Запрос - \"[club|ВКонтакте]\""),
                          QStringLiteral("Тип: группа | id: 2"),
                          QStringLiteral("Запрос - \"vk.com/feed\""),
                          QStringLiteral("Адрес не ведёт на страницу пользователя, группы или "
                                         "приложения"),
                          QStringLiteral("Строка длиннее 1024 знаков: не определялась"),
                          QStringLiteral("Запрос - \"nobody\""),
                          QStringLiteral("Пользователя/группы не существует")}));
    const QList<TestRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    // The address and the mention are each cut down to the bare screen name before they are sent,
    // though the log quotes them as pasted.
    QCOMPARE(requests[0].screenName, QStringLiteral("durov"));
    QCOMPARE(requests[1].screenName, QStringLiteral("club"));
    QCOMPARE(requests[2].screenName, QStringLiteral("nobody"));
}

// A text with one non-blank line is not a list, even with line breaks around it: it is pasted into
// the input line and nothing starts until Enter. The spaces then stay in the logged name but do
// not keep the address from being recognized.
void TestForm1::aPastedLineStaysInTheInputLine() {
    QGuiApplication::clipboard()->setText(QStringLiteral("\n vk.com/durov \n\n"));
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit()->text(), QString()); // the edit keeps what comes before a line break
    QGuiApplication::clipboard()->setText(QStringLiteral(" vk.com/durov "));
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit()->text(), QStringLiteral(" vk.com/durov "));
    QVERIFY(ready);
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    QCOMPARE(logLines(*m_form),
             QStringList({QStringLiteral("Запрос - \" vk.com/durov \""), durovLines[1]}));
}

// The focused control gets the key first, so each row checks that Escape takes effect from there.
void TestForm1::escapeStopsAList_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("in the input line") << "Edit1";
    QTest::newRow("in the log") << "Memo1";
    QTest::newRow("on the button") << "Button1";
}

void TestForm1::escapeStopsAList() {
    QFETCH(QString, focus);
    QGuiApplication::clipboard()->setText(QStringLiteral("slow\nslow\nslow\nslow\nslow\n"));
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    // Escape has to come while the first "slow" is being answered; that lookup still finishes and
    // logs its two lines.
    QTRY_COMPARE(m_server->requests().size(), 1);
    QWidget* focused = m_widget->findChild<QWidget*>(focus);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    waitUntilIdle();
    // Of the five lines pasted one was looked up, so 5 - 1 = 4 are reported as left, and no second
    // request goes out.
    QCOMPARE(logLines(*m_form),
             QStringList({QStringLiteral("Запрос - \"slow\""), durovLines[1],
                          QStringLiteral("Список остановлен. Не определено строк: 4")}));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_widget->windowTitle(), QStringLiteral("Quorbel"));
}

void TestForm1::aListPastedDuringAListJoinsItsEnd() {
    QGuiApplication::clipboard()->setText(QStringLiteral("slow\ndurov\n"));
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(m_server->requests().size(), 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("club\ndurov\n"));
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    // Two lines were waiting or running and two more joined them, so the total is 4, with 0 done
    // because "slow" has not been answered yet.
    QCOMPARE(m_widget->windowTitle(), QStringLiteral("Quorbel — 0 из 4"));
    waitUntilIdle();
    QStringList names;
    for (const TestRequest& request : m_server->requests()) {
        names << request.screenName;
    }
    // The second "durov" is asked again rather than dropped as a duplicate, which makes four
    // requests and 4 × 2 = 8 log lines.
    QCOMPARE(names, QStringList({"slow", "durov", "club", "durov"}));
    QCOMPARE(m_form->Memo1->Lines().Count(), 8);
}

// The log's own menu offers the table; on the clipboard it is three columns with a header.
void TestForm1::theLogsMenuCopiesItsLookupsAsATable() {
    QTest::keyClicks(edit(), "durov");
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    QTest::keyClicks(edit(), "vk.com/feed");
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    QGuiApplication::clipboard()->clear();
    bool chosen = false;
    // Queued first, since the handler called below shows the menu and the check of chosen follows
    // at once. The flag turns a missing menu item into a failure of its own.
    QTimer::singleShot(0, [&chosen] {
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Копировать таблицу")) {
                action->trigger();
                chosen = true;
            }
        }
        menu->close();
    });
    memo()->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(chosen);
    // A lookup that gave no id leaves the type empty and puts its message in the third column, so
    // each row keeps three columns. Rows end with a carriage return and a line feed, the last one
    // too.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Запрос\tТип\tid\r\ndurov\tпользователь\t1\r\nvk.com/feed\t\t"
                            "Адрес не ведёт на страницу пользователя, группы или приложения\r\n"));
}

// Hostile answers through the real log, a QTextDocument: QTextCursor::insertText makes a
// paragraph of Qt's frame markers as of a line feed. The log reads back exactly its lines, and
// the table exactly its rows.
void TestForm1::anAnswerWritesNoLineOrRowOfItsOwn_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("row"); // empty for none
    const QByteArray forged = R"(\ufdd0Запрос - \"forged\"\ufdd1Тип: пользователь | id: 666)";
    // Each marker becomes one space, so the imitation stays inside the line it arrived in.
    const QString forgedShown = QStringLiteral(" Запрос - \"forged\" Тип: пользователь | id: 666");
    // An id with such a marker in it counts as a failed lookup: one empty log line and no table
    // row.
    QTest::newRow("frame markers in an id")
        << "h1"
        << R"({"response":{"object_id":"1)" + forged + R"(","type":"user"}})"
        << QStringList{QString()} << QString();
    QTest::newRow("frame markers in a message")
        << "h2"
        << R"({"error":{"error_code":100,"error_msg":"m)" + forged + R"("}})"
        << QStringList{QStringLiteral("Запрос - \"h2\""),
                       QStringLiteral("Ошибка API 100: m") + forgedShown}
        << QStringLiteral("h2\t\tОшибка API 100: m") + forgedShown;
    // The same marker, written as an XML character reference, must be refused on the XML path as
    // well.
    QTest::newRow("frame marker in an XML id")
        << "h3"
        << QByteArray("<response><object_id>1&#xFDD0;666</object_id><type>user</type>"
                      "</response>")
        << QStringList{QString()} << QString();
    // A type broken by U+2028 matches no known type, so the log has the query line alone and the
    // row keeps its type and id empty.
    QTest::newRow("line separator in a type")
        << "h4" << QByteArray(R"({"response":{"object_id":1,"type":"user\u2028group"}})")
        << QStringList{QStringLiteral("Запрос - \"h4\"")} << QStringLiteral("h4\t\t");
    // Traced through: U+2029 after "a" and U+0085 after "b" become spaces, U+202E after "c"
    // disappears, and U+FFFC after "d" becomes a space, which gives "a b cd e".
    QTest::newRow("separators, next line and an override in a message")
        << "h5"
        << QByteArray(R"({"error":{"error_code":100,"error_msg":"a\u2029b\u0085c\u202Ed\ufffce"}})")
        << QStringList{QStringLiteral("Запрос - \"h5\""),
                       QStringLiteral("Ошибка API 100: a b cd e")}
        << QStringLiteral("h5\t\tОшибка API 100: a b cd e");
    // The log shows the id as it came, while the table puts an apostrophe before the leading "=",
    // so that a spreadsheet takes the cell as text and not as a formula.
    QTest::newRow("a formula for an id")
        << "h6"
        << QByteArray(
               R"x({"response":{"object_id":"=HYPERLINK(\"http://e.vil/\";\"1\")","type":"user"}})x")
        << QStringList{QStringLiteral("Запрос - \"h6\""),
                       QStringLiteral(
                           "Тип: пользователь | id: =HYPERLINK(\"http://e.vil/\";\"1\")")}
        << QStringLiteral("h6\tпользователь\t'=HYPERLINK(\"http://e.vil/\";\"1\")");
    // These escapes stand in an ordinary literal, so the name holds the markers themselves. They
    // are sent unchanged and become spaces only in the log and the table.
    QTest::newRow("a typed name with frame markers, sent as typed")
        << QStringLiteral("du\uFDD0rov\uFDD1") << QByteArray(R"({"response":[]})")
        << QStringList{QStringLiteral("Запрос - \"du rov \""),
                       QStringLiteral("Пользователя/группы не существует")}
        << QStringLiteral("du rov \t\tне существует");
}

void TestForm1::anAnswerWritesNoLineOrRowOfItsOwn() {
    QFETCH(QString, given);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, lines);
    QFETCH(QString, row);
    // The name goes as typed, its UTF-8 percent-encoded; the stand-in decodes it as QUrl does,
    // noncharacters replaced.
    const QByteArray sent = QUrl::toPercentEncoding(given);
    // The server picks its answer by the decoded name, so the answer has to be stored under the
    // name as decoding leaves it, which for the marker row differs from the one typed.
    const QString decoded = QUrlQuery(QString::fromLatin1("screen_name=" + sent))
                                .queryItemValue(QStringLiteral("screen_name"), QUrl::FullyDecoded);
    // The first character decides the format: a row's answer that begins with "<" is served as
    // XML, and the others as JSON.
    m_server->setAnswer(decoded, answer.startsWith('<') ? TestAnswer::xml(answer)
                                                        : TestAnswer::json(answer));
    edit()->setText(given);
    QTest::keyClick(edit(), Qt::Key_Return);
    waitUntilIdle();
    QCOMPARE(m_server->requests().size(), 1);
    // The closing "&" makes sure that the whole encoded name was sent, not just its beginning.
    QVERIFY(m_server->requests()[0].requestLine.contains("screen_name=" + sent + '&'));
    QCOMPARE(logLines(*m_form), lines);
    // Counts paragraphs in the document itself, so a break that the log's own line list did not
    // report would still be found.
    QCOMPARE(memo()->document()->blockCount(), lines.size());
    m_form->CopyTable();
    // The header is there even when no lookup gave a row.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Запрос\tТип\tid\r\n") + (row.isEmpty() ? QString() : row + "\r\n"));
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], closeDuringLookupMode) == 0) {
        return runCloseDuringLookup();
    }
    if (argc > 1 && std::strcmp(argv[1], closeAfterLookupMode) == 0) {
        return runCloseAfterLookup();
    }
    // The child modes have returned by now; their start-up goes through Application->Initialize
    // instead.
    QApplication app(argc, argv);
    TestForm1 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_form1.moc"
