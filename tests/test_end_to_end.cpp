// SPDX-License-Identifier: MIT
// The program as a person uses it: its real start-up on a private X server, driven by real key
// and mouse events through the server's keyboard layout, read back through the selections.

#include "platform/core/CredentialStore.h"
#include "tests/end_to_end/XDisplay.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

const QByteArray userAnswer = "<response><type>user</type><object_id>1</object_id></response>";
const QByteArray groupAnswer = "<response><type>group</type><object_id>2</object_id></response>";
const QString userLine = QStringLiteral("Тип: пользователь | id: 1");
const QString groupLine = QStringLiteral("Тип: группа | id: 2");
// VK's words far wider than the log, as long as the log shows them, with no space to break at.
const QString longMessage = QString(200, u'Ш');
const QString noneLine = QStringLiteral("Пользователя/группы не существует");

QString requestLine(const QString& name) {
    return QStringLiteral("Запрос - \"%1\"").arg(name);
}

QString printableAscii() {
    QString text;
    for (char16_t character = 0x20; character < 0x7F; ++character) {
        text += QChar(character);
    }
    return text;
}

// Places inside the window, in its own pixels.
const QPoint inputLine(100, 42);
const QPoint button(373, 42);
const QPoint logMiddle(200, 110);
const QPoint logTopRow(100, 80);
const QPoint logBottomRow(100, 153);

// The largest difference of one channel between two pictures of one size, premultiplied: the
// colour of a transparent pixel does not count, nor the rounding of passing through Qt's form.
int largestDifference(const QImage& first, const QImage& second) {
    if (first.size() != second.size()) {
        return 256;
    }
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift : {0, 8, 16, 24}) {
                largest = std::max(largest,
                                   std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            }
        }
    }
    return largest;
}

// The network module and what it brings along, as named in a process's maps; QtNetwork and its
// company too, which nothing of the program should ever map. Not libresolv where the sanitizer
// runtime links it for itself (clang's, QUORBEL_SANITIZER_LINKS_LIBRESOLV): mapped from the
// start there, it tells nothing of the network.
const QStringList networkLibraries = {
    "quorbel-fetch.so",  "libssl.so",         "libcrypto.so",  "libproxy.so",
    "libQt6Network.so",  "libgssapi_krb5.so", "libkrb5.so",    "libk5crypto.so",
    "libkrb5support.so", "libkeyutils.so",    "libcom_err.so",
#ifndef QUORBEL_SANITIZER_LINKS_LIBRESOLV
    "libresolv.so",
#endif
};

// Those of them mapped into the process now, read from its maps.
QStringList mappedNetworkLibraries(qint64 processId) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(processId));
    if (!maps.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("(maps unreadable)")};
    }
    const QByteArray text = maps.readAll();
    QStringList mapped;
    for (const QString& library : networkLibraries) {
        if (text.contains('/' + library.toLatin1())) {
            mapped << library;
        }
    }
    return mapped;
}

using Keys = QList<QStringList>; // xdotool commands; {"paste", text} puts text on the clipboard

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void typedTextIsLookedUpExactly_data();
    void typedTextIsLookedUpExactly();
    void failedFirstLookupLeavesOneEmptyLine();
    void networkLoadsWithTheFirstKey();
    void longLineWrapsAndTheNewestStaysInView();
    void windowShowsTheLauncherIconAndClass();
    void closingDuringALookupEndsWithStatusZero();
    void closingDuringAListIsAsQuickAsClosingIdle();
    void accessKeyIsGivenAndRemovedThroughTheMenus();
    void aPastedListIsLookedUpLineByLine();
    void escapeStopsAListAfterTheRequestInFlight();
    void escapeStopsAJoinedListEveryTime_data();
    void escapeStopsAJoinedListEveryTime();
    void aListWithAKeyOutlivesTooManyRequests();
    void aKeyedListOfTodaysAddressesLongNamesAndAQuote();

private:
    bool startProgram();
    qint64 closeAndTime();
    bool waitForDialog(bool shown);
    QByteArray run(const QString& tool, const QStringList& arguments, bool* ok = nullptr);
    void xdotool(const QStringList& arguments) { run(QStringLiteral("xdotool"), arguments); }
    void setLayout(const QString& layout);
    void clickAt(QPoint place, int clicks = 1);
    void typeInto(const QString& text);
    void press(const Keys& keys);
    QString selection(const char* which);
    bool waitForSelection(const char* which, const QString& wanted, std::chrono::milliseconds wait,
                          const std::function<void()>& select);
    bool waitForRequests(int count);
    bool logIs(const QStringList& lines);
    QStringList logWhen(const std::function<bool(const QStringList&)>& wanted);
    bool bottomRowIs(const QString& line);
    void serveSelection(const char* which, const QString& text);
    QString windowName();

    QTemporaryDir m_runtime;
    QProcess m_xserver;
    QByteArray m_display;
    std::unique_ptr<XDisplay> m_x;
    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<TestHttpsServer> m_server;
    QProcessEnvironment m_environment;
    QProcess m_program;
    QProcess m_clipboardOwner;
    QProcess m_primaryOwner;
    std::uint32_t m_window = 0;
};

void TestEndToEnd::initTestCase() {
    for (const char* tool : {"Xvfb", "xdotool", "setxkbmap", "xclip"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: run tools/install-deps.sh")
                                .arg(QString::fromLatin1(tool))));
    }
    // Xvfb picks a free display number itself and writes it where -displayfd says.
    m_xserver.setProgram(QStringLiteral("Xvfb"));
    m_xserver.setArguments(
        {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"});
    m_xserver.setStandardErrorFile(QProcess::nullDevice());
    m_xserver.start();
    QVERIFY(m_xserver.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    while (!m_xserver.canReadLine() && clock.elapsed() < 10000) {
        m_xserver.waitForReadyRead(100);
    }
    m_display = ':' + m_xserver.readLine().trimmed();
    QVERIFY2(m_display.size() > 1, "Xvfb did not tell its display");
    m_x = std::make_unique<XDisplay>(m_display);
    QVERIFY(m_x->isConnected());

    m_certificates = std::make_unique<TestCertificates>();
    QVERIFY(m_certificates->isValid());
    m_server = std::make_unique<TestHttpsServer>(m_certificates->trustedCertificate(),
                                                 m_certificates->trustedKey());
    QVERIFY(m_server->isListening());
    for (const QString& name : {QStringLiteral("durov"), QStringLiteral("abc")}) {
        m_server->setAnswer(name, TestAnswer::xml(userAnswer));
    }
    m_server->setAnswer(QStringLiteral("club"), TestAnswer::xml(groupAnswer));
    m_server->setAnswer(QStringLiteral("long"),
                        TestAnswer::xml("<error><error_code>6</error_code><error_msg>" +
                                        longMessage.toUtf8() + "</error_msg></error>"));
    m_server->setAnswer(QStringLiteral("silent"), TestAnswer::silence());

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
    m_environment.insert(QStringLiteral("QUORBEL_TEST_API_PORT"),
                         QString::number(m_server->port()));
    m_environment.insert(QStringLiteral("QUORBEL_TEST_API_CA"),
                         QString::fromLatin1(m_certificates->ca().toPem()));
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TestEndToEnd::startProgram() {
    m_server->clearRequests();
    m_program.setProcessEnvironment(m_environment);
    m_program.setProgram(QStringLiteral(QUORBEL_PROGRAM_UNDER_TEST));
    // A sanitizer report or a warning of the program shows with the test that caused it.
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start();
    if (!m_program.waitForStarted(5000)) {
        return false;
    }
    bool found = false;
    const QByteArray window = run(QStringLiteral("timeout"),
                                  {"10", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                   QString::number(m_program.processId())},
                                  &found);
    m_window = window.split('\n').front().toUInt();
    if (!found || m_window == 0) {
        return false;
    }
    xdotool({"windowfocus", "--sync", QString::number(m_window)});
    return true;
}

void TestEndToEnd::cleanup() {
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    for (QProcess* owner : {&m_clipboardOwner, &m_primaryOwner}) {
        if (owner->state() != QProcess::NotRunning) {
            owner->kill();
            owner->waitForFinished(5000);
        }
    }
    setLayout(QStringLiteral("us"));
}

void TestEndToEnd::cleanupTestCase() {
    m_x.reset();
    m_xserver.terminate();
    if (!m_xserver.waitForFinished(5000)) {
        m_xserver.kill();
        m_xserver.waitForFinished(5000);
    }
}

QByteArray TestEndToEnd::run(const QString& tool, const QStringList& arguments, bool* ok) {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(tool, arguments);
    const bool finished = process.waitForFinished(15000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (ok) {
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    return process.readAllStandardOutput();
}

void TestEndToEnd::setLayout(const QString& layout) {
    run(QStringLiteral("setxkbmap"), {layout});
}

void TestEndToEnd::clickAt(QPoint place, int clicks) {
    xdotool({"mousemove", "--window", QString::number(m_window), QString::number(place.x()),
             QString::number(place.y()), "click", "--repeat", QString::number(clicks), "--delay",
             "40", "1"});
}

void TestEndToEnd::typeInto(const QString& text) {
    clickAt(inputLine);
    xdotool({"type", "--delay", "3", "--", text});
}

void TestEndToEnd::press(const Keys& keys) {
    for (const QStringList& command : keys) {
        if (command.front() == u"paste") {
            serveSelection("clipboard", command.at(1));
            xdotool({"key", "ctrl+v"});
        } else {
            xdotool(QStringList{command.front(), "--delay", "3", "--"} + command.mid(1));
        }
    }
}

// xclip serves the selection until it is stopped.
void TestEndToEnd::serveSelection(const char* which, const QString& text) {
    QProcess& owner = QByteArray(which) == "primary" ? m_primaryOwner : m_clipboardOwner;
    if (owner.state() != QProcess::NotRunning) {
        owner.kill();
        owner.waitForFinished(5000);
    }
    owner.setProcessEnvironment(m_environment);
    owner.start(QStringLiteral("xclip"), {"-selection", QString::fromLatin1(which), "-quiet"});
    owner.write(text.toUtf8());
    owner.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(selection(which), text, 5000);
}

QString TestEndToEnd::windowName() {
    return QString::fromUtf8(
               run(QStringLiteral("xdotool"), {"getwindowname", QString::number(m_window)}))
        .trimmed();
}

QString TestEndToEnd::selection(const char* which) {
    return QString::fromUtf8(run(QStringLiteral("xclip"), {"-o", "-selection", which}));
}

bool TestEndToEnd::waitForSelection(const char* which, const QString& wanted,
                                    std::chrono::milliseconds wait,
                                    const std::function<void()>& select) {
    QElapsedTimer clock;
    clock.start();
    QString seen;
    do {
        select();
        // A triple click selects a line with its line break, but the last.
        seen = selection(which);
        if (seen == wanted || seen == wanted + u'\n') {
            return true;
        }
        // Past the double-click interval, so that the next clicks start afresh.
        QTest::qWait(450);
    } while (clock.elapsed() < wait.count());
    qWarning("selection: \"%s\"", qPrintable(seen.left(200)));
    return false;
}

bool TestEndToEnd::waitForRequests(int count) {
    QElapsedTimer clock;
    clock.start();
    while (m_server->requests().size() < count && clock.elapsed() < 10000) {
        QTest::qWait(10);
    }
    return m_server->requests().size() == count;
}

// The whole log through the clipboard, once it holds these lines.
bool TestEndToEnd::logIs(const QStringList& lines) {
    return waitForSelection("clipboard", lines.join(u'\n'), 10s, [this] {
        clickAt(logMiddle);
        xdotool({"key", "ctrl+a", "ctrl+c"});
    });
}

// The whole log through the clipboard, once it is as wanted, or as it is after 15 s.
QStringList TestEndToEnd::logWhen(const std::function<bool(const QStringList&)>& wanted) {
    QElapsedTimer clock;
    clock.start();
    QStringList lines;
    do {
        clickAt(logMiddle);
        xdotool({"key", "ctrl+a", "ctrl+c"});
        lines = selection("clipboard").split(u'\n');
        if (wanted(lines)) {
            break;
        }
        QTest::qWait(50);
    } while (clock.elapsed() < 15000);
    return lines;
}

// The line under the log's bottom row, selected as a person would, without scrolling.
bool TestEndToEnd::bottomRowIs(const QString& line) {
    return waitForSelection("primary", line, 10s, [this] { clickAt(logBottomRow, 3); });
}

void TestEndToEnd::typedTextIsLookedUpExactly_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("start"); // the key that starts the lookup, or a click
    QTest::addColumn<QString>("expected");

    QTest::newRow("printable ASCII, Enter")
        << "us" << Keys{{"type", printableAscii()}} << "Return" << printableAscii();
    const QString cyrillic =
        QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    QTest::newRow("Cyrillic on a Russian layout, a click")
        << "ru" << Keys{{"type", cyrillic}} << "click" << cyrillic;
    QTest::newRow("umlauts, AltGr and a dead key on a German layout, keypad Enter")
        << "de"
        << Keys{{"type", QStringLiteral("äöüß")},
                {"key", "ISO_Level3_Shift+e", "ISO_Level3_Shift+q"},
                {"key", "dead_acute", "e"}}
        << "KP_Enter" << QStringLiteral("äöüß€@é");
    // Text of more than one non-empty line is a list, which the window takes.
    QTest::newRow("a paste of one line stops at its first line break")
        << "us" << Keys{{"type", "ab"}, {"paste", "cd\n \n"}, {"type", "gh"}} << "Return"
        << "abcdgh";
}

void TestEndToEnd::typedTextIsLookedUpExactly() {
    QFETCH(QString, layout);
    QFETCH(Keys, keys);
    QFETCH(QString, start);
    QFETCH(QString, expected);

    m_server->setAnswer(expected, TestAnswer::xml(userAnswer));
    setLayout(layout);
    QVERIFY(startProgram());
    clickAt(inputLine);
    press(keys);
    if (start == u"click") {
        clickAt(button);
    } else {
        xdotool({"key", start});
    }
    QVERIFY(waitForRequests(1));
    QCOMPARE(m_server->requests().front().screenName, expected);
    setLayout(QStringLiteral("us"));
    QVERIFY(logIs({requestLine(expected), userLine}));
}

void TestEndToEnd::failedFirstLookupLeavesOneEmptyLine() {
    QVERIFY(startProgram());
    typeInto(QStringLiteral("nobody"));
    xdotool({"key", "Return"});
    QVERIFY(waitForRequests(1));
    // Nothing on the screen tells that an empty line has been added; a tick of the window's
    // timer after the answer, it has.
    QTest::qWait(500);
    typeInto(QStringLiteral("abc"));
    xdotool({"key", "Return"});
    QVERIFY(waitForRequests(2));
    QVERIFY(logIs({QString(), requestLine(QStringLiteral("abc")), userLine}));
}

void TestEndToEnd::networkLoadsWithTheFirstKey() {
    QVERIFY(startProgram());
    const qint64 program = m_program.processId();
    clickAt(inputLine);
    QCOMPARE(mappedNetworkLibraries(program), QStringList());
    xdotool({"type", "--", "d"});
    QTRY_VERIFY_WITH_TIMEOUT(mappedNetworkLibraries(program).contains("libssl.so"), 10000);
    QVERIFY(mappedNetworkLibraries(program).contains("quorbel-fetch.so"));
    QVERIFY(!mappedNetworkLibraries(program).contains("libQt6Network.so"));
    xdotool({"type", "--", "urov"});
    xdotool({"key", "Return"});
    QVERIFY(logIs({requestLine(QStringLiteral("durov")), userLine}));
    QCOMPARE(m_server->requests().size(), 1);
}

void TestEndToEnd::longLineWrapsAndTheNewestStaysInView() {
    QVERIFY(startProgram());
    // A full log first: a long line arriving then must not stop the view from following.
    QStringList lines;
    for (int lookup = 1; lookup <= 3; ++lookup) {
        typeInto(QStringLiteral("durov"));
        xdotool({"key", "Return"});
        lines << requestLine(QStringLiteral("durov")) << userLine;
        QVERIFY(logIs(lines));
    }
    const QString longLine = QStringLiteral("Ошибка API 6: ") + longMessage;
    typeInto(QStringLiteral("long"));
    xdotool({"key", "Return"});
    QVERIFY(bottomRowIs(longLine));
    typeInto(QStringLiteral("club"));
    xdotool({"key", "Return"});
    QVERIFY(bottomRowIs(groupLine));
    // Wrapped, the long line fills every row above the last lookup's two.
    clickAt(logTopRow, 3);
    QVERIFY(waitForSelection("primary", longLine, 1s, [] {}));
    QVERIFY(
        m_x->grab(m_window).save(QCoreApplication::applicationDirPath() + "/form1_x11_log.png"));
}

void TestEndToEnd::windowShowsTheLauncherIconAndClass() {
    QVERIFY(startProgram());
    // The launcher entry finds the window by its class.
    QFile desktopEntry(QStringLiteral(QUORBEL_DESKTOP_ENTRY));
    QVERIFY(desktopEntry.open(QIODevice::ReadOnly));
    QByteArray startupClass;
    for (const QByteArray& line : desktopEntry.readAll().split('\n')) {
        if (line.startsWith("StartupWMClass=")) {
            startupClass = line.mid(int(std::strlen("StartupWMClass=")));
        }
    }
    const QList<QByteArray> wmClass = m_x->property(m_window, "WM_CLASS").split('\0');
    QVERIFY(wmClass.size() >= 2);
    QCOMPARE(wmClass.at(1), startupClass);

    // The icon at 32 pixels is the launcher's picture drawn at that size.
    const QList<std::uint32_t> icon = m_x->cardinals(m_window, "_NET_WM_ICON");
    QImage shown;
    for (qsizetype at = 0; at + 2 <= icon.size();) {
        const auto width = int(icon[at]), height = int(icon[at + 1]);
        if (width == 32 && height == 32) {
            shown = QImage(reinterpret_cast<const uchar*>(icon.constData() + at + 2), width, height,
                           QImage::Format_ARGB32)
                        .copy();
        }
        at += 2 + qsizetype(width) * height;
    }
    QVERIFY2(!shown.isNull(), "_NET_WM_ICON holds no 32x32 picture");
    const QString drawn = m_runtime.filePath(QStringLiteral("icon-32.png"));
    bool ok = false;
    run(QStringLiteral("rsvg-convert"),
        {"--width", "32", "--height", "32", "--output", drawn, QStringLiteral(QUORBEL_ICON)}, &ok);
    QVERIFY(ok);
    QVERIFY(largestDifference(shown, QImage(drawn)) <= 1);

    const QImage screenshot = m_x->grab(m_window);
    QCOMPARE(screenshot.size(), QSize(443, 185));
    QVERIFY(screenshot.save(QCoreApplication::applicationDirPath() + "/form1_x11.png"));
}

void TestEndToEnd::closingDuringALookupEndsWithStatusZero() {
    QVERIFY(startProgram());
    typeInto(QStringLiteral("silent"));
    xdotool({"key", "Return"});
    QVERIFY(waitForRequests(1));
    m_x->requestClose(m_window);
    QVERIFY(m_program.waitForFinished(5000));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
}

// From the close to the program's end, in milliseconds; -1 if it does not end with status 0.
qint64 TestEndToEnd::closeAndTime() {
    QElapsedTimer clock;
    clock.start();
    m_x->requestClose(m_window);
    if (!m_program.waitForFinished(20000)) {
        return -1;
    }
    const qint64 elapsed = clock.elapsed();
    return m_program.exitStatus() == QProcess::NormalExit && m_program.exitCode() == 0 ? elapsed
                                                                                       : -1;
}

// A list in progress is abandoned as a lookup is: the window closed three seconds into a list of
// 1,000 names ends the program as soon as one closed idle does.
void TestEndToEnd::closingDuringAListIsAsQuickAsClosingIdle() {
    QVERIFY(startProgram());
    clickAt(inputLine);
    const qint64 idle = closeAndTime();
    QVERIFY(idle >= 0);

    const QString list = QStringLiteral("durov\n").repeated(1000);
    QVERIFY(startProgram());
    clickAt(inputLine);
    press({{"paste", list}});
    // Three requests a second: three seconds in.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() >= 10, 15000);
    const qint64 duringList = closeAndTime();
    QVERIFY(duringList >= 0);
    QVERIFY2(duringList <= idle + 200,
             qPrintable(QStringLiteral("closed idle in %1 ms, during a list in %2 ms")
                            .arg(idle)
                            .arg(duringList)));
    qInfo("closed idle in %lld ms, during a list in %lld ms", idle, duringList);
}

// As the program names its entry in the store.
const TCredential accessKeyCredential{u"org.quorbel.Quorbel.AccessKey", u""};

bool TestEndToEnd::waitForDialog(bool shown) {
    QElapsedTimer clock;
    clock.start();
    do {
        bool found = false;
        run(QStringLiteral("xdotool"),
            {"search", "--onlyvisible", "--name", QStringLiteral("^Ключ доступа VK$")}, &found);
        if (found == shown) {
            return true;
        }
        QTest::qWait(20);
    } while (clock.elapsed() < 10000);
    return false;
}

// The key through the window's menu, then taken back through the log's, as a person would; with
// it the lookup goes out in VK's current form and succeeds. Needs a Secret Service: CTest runs it
// in a private one (access_key_end_to_end).
void TestEndToEnd::accessKeyIsGivenAndRemovedThroughTheMenus() {
    if (ReadCredential(accessKeyCredential).Answer != TStoreAnswer::Done) {
        QSKIP("no Secret Service on this session bus");
    }
    QVERIFY(DeleteCredential(accessKeyCredential) == TStoreAnswer::Done);
    const QByteArray key = "vk1.a.made-up-end-to-end-key";
    m_server->setAccessKey(key);
    m_server->setAnswer(QStringLiteral("keyed"),
                        TestAnswer::json(R"({"response":{"object_id":2,"type":"group"}})"));
    QVERIFY(startProgram());
    const QString window = QString::number(m_window);
    // libsecret and the GIO it brings come with the first need of the key, not with the window.
    const auto mapsSecretService = [this] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_program.processId()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libsecret-1.so");
    };
    QVERIFY(!mapsSecretService());

    // The window's margin, outside its controls; the menu's last item, the key's.
    xdotool({"mousemove", "--window", window, "8", "8", "click", "3"});
    xdotool({"key", "--delay", "50", "Up", "Return"});
    QVERIFY(waitForDialog(true));
    // The focus is in the key's field, and Enter saves.
    xdotool({"type", "--delay", "3", "--", QString::fromLatin1(key)});
    xdotool({"key", "Return"});
    QVERIFY(waitForDialog(false));
    QCOMPARE(ReadCredential(accessKeyCredential).Secret, std::optional<std::string>(key));
    QVERIFY(mapsSecretService());

    typeInto(QStringLiteral("keyed"));
    xdotool({"key", "Return"});
    QVERIFY(logIs({requestLine(QStringLiteral("keyed")), groupLine}));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().front().requestLine,
             QByteArray("GET /method/utils.resolveScreenName?screen_name=keyed&v=5.199 HTTP/1.1"));
    QVERIFY(m_server->requests().front().authorization == "Bearer " + key);

    // The log's own menu ends with the item; Tab twice from the field is the remove button.
    xdotool({"mousemove", "--window", window, QString::number(logMiddle.x()),
             QString::number(logMiddle.y()), "click", "3"});
    xdotool({"key", "--delay", "50", "Up", "Return"});
    QVERIFY(waitForDialog(true));
    xdotool({"key", "--delay", "50", "Tab", "Tab", "space"});
    QVERIFY(waitForDialog(false));
    const TStoredSecret stored = ReadCredential(accessKeyCredential);
    QVERIFY(stored.Answer == TStoreAnswer::Done);
    QCOMPARE(stored.Secret, std::nullopt);

    // Without it, the next lookup goes out as it always has, with nothing in its header.
    m_server->clearRequests();
    typeInto(QStringLiteral("durov"));
    xdotool({"key", "Return"});
    QVERIFY(waitForRequests(1));
    QCOMPARE(
        m_server->requests().front().requestLine,
        QByteArray("GET /method/utils.resolveScreenName.xml?screen_name=durov&v=5.18 HTTP/1.1"));
    QVERIFY(m_server->requests().front().authorization.isEmpty());
}

// Addresses, a mention, a bare name, an unknown one and a blank line, pasted with Ctrl+V: each
// line is one lookup, in order, and the log's table has a row for each; then the same list
// again, from the selection with the middle button.
void TestEndToEnd::aPastedListIsLookedUpLineByLine() {
    m_server->setAnswer(QStringLiteral("nobody"), TestAnswer::xml("<response/>"));
    const QString list = QStringLiteral(" https://vk.com/durov?from=x\n[club|ВКонтакте]\n\n"
                                        "\tabc \nnobody\nvk.com/feed\n");
    const QStringList lines = {requestLine(QStringLiteral("https://vk.com/durov?from=x")),
                               userLine,
                               requestLine(QStringLiteral("[club|ВКонтакте]")),
                               groupLine,
                               requestLine(QStringLiteral("abc")),
                               userLine,
                               requestLine(QStringLiteral("nobody")),
                               noneLine,
                               requestLine(QStringLiteral("vk.com/feed")),
                               QStringLiteral("Адрес не ведёт на страницу пользователя, группы "
                                              "или приложения")};
    QVERIFY(startProgram());
    clickAt(inputLine);
    press({{"paste", list}});
    QVERIFY(logIs(lines));
    QTRY_COMPARE_WITH_TIMEOUT(windowName(), QStringLiteral("Quorbel"), 5000);
    QStringList sent;
    for (const TestRequest& request : m_server->requests()) {
        sent << request.screenName;
    }
    QCOMPARE(sent, QStringList({"durov", "club", "abc", "nobody"}));
    // The log's menu, its item before the key's: the table, ready for a spreadsheet.
    xdotool({"mousemove", "--window", QString::number(m_window), QString::number(logMiddle.x()),
             QString::number(logMiddle.y()), "click", "3"});
    xdotool({"key", "--delay", "50", "Up", "Up", "Return"});
    QTRY_COMPARE_WITH_TIMEOUT(
        selection("clipboard"),
        QStringLiteral("Запрос\tТип\tid\r\nhttps://vk.com/durov?from=x\tпользователь\t1\r\n"
                       "[club|ВКонтакте]\tгруппа\t2\r\nabc\tпользователь\t1\r\n"
                       "nobody\t\tне существует\r\nvk.com/feed\t\tАдрес не ведёт на "
                       "страницу пользователя, группы или приложения\r\n"),
        5000);

    serveSelection("primary", list);
    xdotool({"mousemove", "--window", QString::number(m_window), QString::number(inputLine.x()),
             QString::number(inputLine.y()), "click", "2"});
    QVERIFY(logIs(lines + lines));
}

// The caption counts the list; Escape stops it once the request in flight is answered.
void TestEndToEnd::escapeStopsAListAfterTheRequestInFlight() {
    TestAnswer slow = TestAnswer::xml(userAnswer);
    slow.dripIntervalMs = 10; // each lookup takes more than half a second
    m_server->setAnswer(QStringLiteral("slow"), slow);
    QVERIFY(startProgram());
    clickAt(inputLine);
    press({{"paste", QStringLiteral("slow\nslow\nslow\nslow\nslow\nslow\n")}});
    QVERIFY(waitForRequests(1));
    QTRY_COMPARE_WITH_TIMEOUT(windowName(), QStringLiteral("Quorbel — 0 из 6"), 5000);
    xdotool({"key", "Escape"});
    QVERIFY(logIs({requestLine(QStringLiteral("slow")), userLine,
                   QStringLiteral("Список остановлен. Не определено строк: 5")}));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(windowName(), QStringLiteral("Quorbel"));
}

// Escape stops a list whatever it is doing when the key comes, a second paste joined to it or
// waiting its turn: each row four times over in one window, and after each the log says how many
// lines were not looked up, no line is looked up after it, and a typed name is then looked up
// alone (a list still waiting would start behind it).
void TestEndToEnd::escapeStopsAJoinedListEveryTime_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("right after the second paste") << "joined";
    QTest::newRow("a request in flight") << "in flight";
    QTest::newRow("the pacing's wait") << "pacing";
    QTest::newRow("both lists waiting for a typed lookup") << "behind a lookup";
    QTest::newRow("a list pasted after Escape, then Escape again") << "after Escape";
}

void TestEndToEnd::escapeStopsAJoinedListEveryTime() {
    QFETCH(QString, moment);
    TestAnswer slow = TestAnswer::xml(userAnswer);
    slow.dripIntervalMs = 15; // about a second
    m_server->setAnswer(QStringLiteral("slow"), slow);
    const bool fast = moment == u"pacing";
    const QString name = fast ? QStringLiteral("durov") : QStringLiteral("slow");
    const QString first = QString(name + u'\n').repeated(6);
    const QString second = QString(name + u'\n').repeated(4);
    const QString stopped = QStringLiteral("Список остановлен. Не определено строк: ");
    const auto stopLines = [&](const QStringList& lines) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.startsWith(stopped); });
    };
    // Fast lookups run on while the count is read: at least so many have been asked for.
    const auto asked = [this](qsizetype count) {
        QElapsedTimer clock;
        clock.start();
        while (m_server->requests().size() < count && clock.elapsed() < 10000) {
            QTest::qWait(5);
        }
        return m_server->requests().size() >= count;
    };
    QVERIFY(startProgram());
    QStringList before;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const qsizetype requestsBefore = m_server->requests().size();
        const qsizetype stopsBefore = stopLines(before);
        int stops = 1;
        int typed = 0;
        clickAt(inputLine);
        if (moment == u"behind a lookup") {
            typeInto(QStringLiteral("slow"));
            xdotool({"key", "Return"});
            QVERIFY(asked(requestsBefore + 1));
            typed = 1;
            press({{"paste", first}, {"paste", second}, {"key", "Escape"}});
        } else if (moment == u"after Escape") {
            press({{"paste", first}});
            QVERIFY(asked(requestsBefore + 1));
            press({{"key", "Escape"}});
            clickAt(inputLine);
            press({{"paste", second}, {"key", "Escape"}});
            stops = 2;
        } else {
            press({{"paste", first}});
            QVERIFY(asked(requestsBefore + 1));
            press({{"paste", second}});
            if (moment != u"joined") {
                QVERIFY(asked(requestsBefore + (fast ? 3 : 2)));
            }
            press({{"key", "Escape"}});
        }
        QStringList log = logWhen(
            [&](const QStringList& lines) { return stopLines(lines) == stopsBefore + stops; });
        QCOMPARE(stopLines(log), stopsBefore + stops);
        typeInto(QStringLiteral("abc"));
        xdotool({"key", "Return"});
        log = logWhen([&](const QStringList& lines) {
            return lines.size() >= before.size() + 2 && lines.last() == userLine &&
                   lines[lines.size() - 2] == requestLine(QStringLiteral("abc"));
        });
        QCOMPARE(log.last(), userLine);
        QCOMPARE(windowName(), QStringLiteral("Quorbel"));

        // Every line of both lists is either looked up, once, or counted as not looked up.
        const QStringList added = log.mid(before.size(), log.size() - before.size() - 2);
        qsizetype lookedUp = -typed;
        qsizetype notLookedUp = 0;
        for (const QString& line : added) {
            if (line == requestLine(name) || line == requestLine(QStringLiteral("slow"))) {
                ++lookedUp;
            } else if (line.startsWith(stopped)) {
                notLookedUp += line.mid(stopped.size()).toInt();
            }
        }
        QVERIFY2(lookedUp + notLookedUp == 10,
                 qPrintable(QStringLiteral("attempt %1: %2 looked up, %3 not: %4")
                                .arg(attempt)
                                .arg(lookedUp)
                                .arg(notLookedUp)
                                .arg(added.join(u" / "))));
        const QList<TestRequest> requests = m_server->requests().mid(requestsBefore);
        QCOMPARE(requests.size(), lookedUp + typed + 1);
        QCOMPARE(requests.last().screenName, QStringLiteral("abc"));
        before = log;
    }
}

// With a key (in the private Secret Service access_key_end_to_end runs), 25 names go in one
// request; a stand-in that takes one request a second answers error 6, and the list waits and
// sends the same request again, every name once in the log.
void TestEndToEnd::aListWithAKeyOutlivesTooManyRequests() {
    if (ReadCredential(accessKeyCredential).Answer != TStoreAnswer::Done) {
        QSKIP("no Secret Service on this session bus");
    }
    const QByteArray key = "vk1.a.made-up-end-to-end-key";
    QVERIFY(WriteCredential(accessKeyCredential, TSecret(key.toStdString())) == TStoreAnswer::Done);
    m_server->setAccessKey(key);
    m_server->setRequestsPerSecond(1);
    QString list;
    QStringList lines;
    for (int at = 1; at <= 60; ++at) {
        const QString given =
            (at == 1 ? QStringLiteral("vk.com/") : QString()) + QStringLiteral("page%1").arg(at);
        if (at % 3 != 0) {
            m_server->setAnswer(QStringLiteral("page%1").arg(at),
                                TestAnswer::json("{\"response\":{\"object_id\":" +
                                                 QByteArray::number(at) + ",\"type\":\"group\"}}"));
        }
        list += given + u'\n';
        lines << requestLine(given)
              << (at % 3 != 0 ? QStringLiteral("Тип: группа | id: %1").arg(at) : noneLine);
    }
    QVERIFY(startProgram());
    clickAt(inputLine);
    press({{"paste", list}});
    QVERIFY(waitForSelection("clipboard", lines.join(u'\n'), 40s, [this] {
        clickAt(logMiddle);
        xdotool({"key", "ctrl+a", "ctrl+c"});
    }));
    QVERIFY(m_server->tooManyRequestsCount() > 0);
    qsizetype names = 0;
    for (const TestRequest& request : m_server->requests()) {
        QCOMPARE(request.authorization, "Bearer " + key);
        names += TestHttpsServer::executeNamesOf(request).size();
    }
    // Each refused request is sent again whole.
    QVERIFY(names >= 60);
    m_server->setRequestsPerSecond(3);
    QVERIFY(DeleteCredential(accessKeyCredential) == TStoreAnswer::Done);
}

// With a key, a list as people paste it today: VK Video's, an article's and a message's
// addresses, a * mention, a host with its port, a short link and VK ID (lines of their own, no
// request), a name with ', and 25 names of 80 Cyrillic letters, whose batch is more than the
// stand-in's front end takes (413) and goes again in halves. Every line is in the log, and every
// name reached the stand-in, in order.
void TestEndToEnd::aKeyedListOfTodaysAddressesLongNamesAndAQuote() {
    if (ReadCredential(accessKeyCredential).Answer != TStoreAnswer::Done) {
        QSKIP("no Secret Service on this session bus");
    }
    const QByteArray key = "vk1.a.made-up-end-to-end-key";
    QVERIFY(WriteCredential(accessKeyCredential, TSecret(key.toStdString())) == TStoreAnswer::Done);
    m_server->setAccessKey(key);
    m_server->setMaxFormBytes(8192);
    const auto json = [](const char* type, int id) {
        return TestAnswer::json(QByteArray("{\"response\":{\"object_id\":") +
                                QByteArray::number(id) + ",\"type\":\"" + type + "\"}}");
    };
    m_server->setAnswer(QStringLiteral("club1"), json("group", 1));
    m_server->setAnswer(QStringLiteral("apiclub"), json("group", 2));
    m_server->setAnswer(QStringLiteral("id1"), json("user", 1));
    m_server->setAnswer(QStringLiteral("durov"), json("user", 1));
    m_server->setAnswer(QStringLiteral("it's"), json("user", 3));
    const QString group1 = QStringLiteral("Тип: группа | id: 1");
    const QString user3 = QStringLiteral("Тип: пользователь | id: 3");
    struct Line {
        QString given;
        QString sent; // empty for none
        QString result;
    };
    QList<Line> list = {
        {QStringLiteral("vkvideo.ru/video-1_2"), QStringLiteral("club1"), group1},
        {QStringLiteral("https://vk.com/@apiclub-some-title"), QStringLiteral("apiclub"),
         groupLine},
        {QStringLiteral("vk.com/write1"), QStringLiteral("id1"), userLine},
        {QStringLiteral("*durov"), QStringLiteral("durov"), userLine},
        {QStringLiteral("vk.com:443/durov"), QStringLiteral("durov"), userLine},
        {QStringLiteral("vk.cc/cAbC12"),
         {},
         QStringLiteral("Короткая ссылка vk.cc: откройте её в браузере и вставьте адрес "
                        "страницы, на которую она ведёт")},
        {QStringLiteral("id.vk.com/account"),
         {},
         QStringLiteral("Адрес VK ID ведёт ко входу и настройкам аккаунта, а не на страницу: "
                        "откройте страницу на vk.com и вставьте её адрес")},
        {QStringLiteral("it's"), QStringLiteral("it's"), user3},
    };
    for (int at = 1; at <= 25; ++at) {
        const QString name = QString(78, u'ж') + QStringLiteral("%1").arg(at, 2, 10, QChar(u'0'));
        m_server->setAnswer(name, json("user", 100 + at));
        list.append({name, name, QStringLiteral("Тип: пользователь | id: %1").arg(100 + at)});
    }
    QString pasted;
    QStringList lines;
    QStringList sent;
    for (const Line& line : list) {
        pasted += line.given + u'\n';
        lines << requestLine(line.given) << line.result;
        if (!line.sent.isEmpty()) {
            sent << line.sent;
        }
    }
    QVERIFY(startProgram());
    clickAt(inputLine);
    press({{"paste", pasted}});
    QVERIFY(waitForSelection("clipboard", lines.join(u'\n'), 40s, [this] {
        clickAt(logMiddle);
        xdotool({"key", "ctrl+a", "ctrl+c"});
    }));
    // A request refused (413, error 6) goes again, so a name may be asked twice: in order, once
    // each, is what the stand-in's first sight of them says.
    QStringList seen;
    for (const TestRequest& request : m_server->requests()) {
        QCOMPARE(request.authorization, "Bearer " + key);
        const QStringList names = request.requestLine.contains("/method/execute")
                                      ? TestHttpsServer::executeNamesOf(request)
                                      : QStringList({request.screenName});
        for (const QString& name : names) {
            if (!seen.contains(name)) {
                seen << name;
            }
        }
    }
    sent.removeDuplicates();
    QCOMPARE(seen, sent);
    m_server->setMaxFormBytes(0);
    QVERIFY(DeleteCredential(accessKeyCredential) == TStoreAnswer::Done);
}

QTEST_GUILESS_MAIN(TestEndToEnd)

#include "test_end_to_end.moc"
