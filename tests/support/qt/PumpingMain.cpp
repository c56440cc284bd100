// SPDX-License-Identifier: MIT
// system
// The entry point of a shared test that runs a message loop: Qt's timers need an application.
// A warning from Qt fails the run, as the Qt Test programs fail on one: each marks a path the
// program should not take.
#define DOCTEST_CONFIG_IMPLEMENT
#include <QCoreApplication>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <doctest.h>

namespace {

std::atomic<int> SWarnings{0};

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        ++SWarnings;
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(countWarnings);
    QCoreApplication application(argc, argv);
    doctest::Context context(argc, argv);
    const int status = context.run();
    if (SWarnings.load() != 0) {
        std::fprintf(stderr, "Qt warned %d time(s)\n", SWarnings.load());
        return status != 0 ? status : 1;
    }
    return status;
}
