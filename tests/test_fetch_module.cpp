// SPDX-License-Identifier: MIT
// The network module as the program finds it: beside the executable, mapped only once it is
// first needed, and a failed load, never a crash, when it is missing or broken. This program,
// like the program itself, links no network library.

#include "platform/core/qt/QtText.h"
#include "platform/fetch/FetchTestRoute.h"
#include "resolver/UniTh.h"
#include "tests/support/LoopbackRoute.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool networkMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = maps.readAll();
    return text.contains("/" QUORBEL_FETCH_MODULE_FILE) && text.contains("/libssl.so");
}

// Port 1 of the loopback: nothing is served there, so every lookup fails without leaving the
// machine, whether the module is there or not.
void routeNowhere() {
    routeApiToEndpoints({loopbackEndpoint(1)}, {});
}

// In a copy of this program: a warm-up and a lookup, as the window does them; prints the lines
// and whether the network got mapped.
int lookUpInChild() {
    routeNowhere();
    PrepareResolver();
    ready = false;
    TUniTh worker(u"durov");
    worker.Start();
    if (!QTest::qWaitFor([&] { return worker.Terminated(); }, 10000)) {
        return 1;
    }
    std::printf("[%s][%s] network %s\n", qPrintable(ToQString(worker.add)),
                qPrintable(ToQString(worker.add1)), networkMapped() ? "mapped" : "not mapped");
    return ready ? 0 : 1;
}

} // namespace

class TestFetchModule : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void loadsTheNetworkOnFirstUse();
    void failsTheLookupWhenTheModuleCannotBeUsed_data();
    void failsTheLookupWhenTheModuleCannotBeUsed();
};

// Not sooner: the warm-up may reach the network thread after the module is mapped, and without
// the route it would look VK's real host up.
void TestFetchModule::cleanupTestCase() {
    SetFetchTestRoute(std::nullopt);
}

void TestFetchModule::loadsTheNetworkOnFirstUse() {
    QVERIFY(!networkMapped());
    routeNowhere();
    PrepareResolver();
    QTRY_VERIFY_WITH_TIMEOUT(networkMapped(), 10000);
}

void TestFetchModule::failsTheLookupWhenTheModuleCannotBeUsed_data() {
    QTest::addColumn<QString>("module");      // copied into the module's place; empty: none there
    QTest::addColumn<QByteArray>("contents"); // written there instead, when not empty
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("the module in its place") << QStringLiteral(QUORBEL_FETCH_MODULE_BUILT)
                                             << QByteArray() << QByteArray("[][] network mapped");
    QTest::newRow("no module") << QString() << QByteArray()
                               << QByteArray("[][] network not mapped");
    QTest::newRow("not a shared object")
        << QString() << QByteArray("#!/bin/sh\n") << QByteArray("[][] network not mapped");
    QTest::newRow("another interface") << QStringLiteral(QUORBEL_FOREIGN_FETCH_MODULE)
                                       << QByteArray() << QByteArray("[][] network not mapped");
}

// A copy of this program in a folder of its own, with the module's place as each row sets it.
void TestFetchModule::failsTheLookupWhenTheModuleCannotBeUsed() {
    QFETCH(QString, module);
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, output);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString place = QDir(bin).absoluteFilePath(QStringLiteral(QUORBEL_FETCH_MODULE));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(QFileInfo(place).absolutePath()));
    const QString program = QDir(bin).filePath(QStringLiteral("test_fetch_module"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    if (!module.isEmpty()) {
        QVERIFY(QFile::copy(module, place));
    } else if (!contents.isEmpty()) {
        QFile file(place);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
    }

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--look-up")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), output);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt registers the socket notifier's metatypes with the first notifier made, which here
    // would be the network thread's, and QProcess looks them up on this thread under a lock of
    // Qt's that the thread checker cannot see; registered here, before any other thread runs.
    // (The program's own main thread has made notifiers long before the module loads.)
    qRegisterMetaType<QSocketDescriptor>();
    qRegisterMetaType<QSocketNotifier::Type>();
    if (argc == 2 && qstrcmp(argv[1], "--look-up") == 0) {
        return lookUpInChild();
    }
    TestFetchModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fetch_module.moc"
