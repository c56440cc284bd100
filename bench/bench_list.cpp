// SPDX-License-Identifier: MIT
// A pasted list through the window, against the loopback stand-in holding VK's three requests a
// second, each figure beside its target:
// - 1,000 names with a key, 25 to an execute request: time to the last line beside 1.15 times the
//   floor of 40 requests at three a second; the window's thread meanwhile, as the longest gap
//   between the ticks of a 10 ms timer on it (a key waits no longer than that);
// - 1,000 names of 80 Cyrillic letters each with a key, beside the same target and the short
//   names' time: their scripts go in POSTed forms, still 25 names to a request;
// - the same names one request each (execute refused), for comparison: the first N of them
//   (argument, 60 by default; 1000 takes over five minutes), with the time 1,000 would take;
// - 10,000 names with a key: the peak resident memory beside the idle program's, +32 MiB at most.
// Every line is checked: a fast wrong log is no result.

#include "platform/core/qt/QtText.h"
#include "resolver/AccessKey.h"
#include "resolver/ListTh.h"
#include "resolver/UniTh.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestRouting.h"
#include "ui/Form1.h"
#include "ui/LiteTimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray madeUpKey = "vk1.a.made-up-bench-key_0123456789";

// The process's peak resident memory so far, in KiB (VmHWM).
long peakKibibytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

struct TRun {
    double Seconds = 0;
    double LongestGapMs = 0;
    bool LinesRight = false;
};

QString shortName(int id) {
    return QStringLiteral("name%1").arg(id);
}

// 80 Cyrillic letters, the id's digits written as the first ten letters of the alphabet.
QString longCyrillicName(int id) {
    QString digits = QString::number(id);
    for (QChar& digit : digits) {
        digit = QStringLiteral("абвгдежзик")[digit.digitValue()];
    }
    return QString(80 - digits.size(), u'ы') + digits;
}

using TNameOf = QString (*)(int id);

// Pastes `count` names into the input line, as Ctrl+V does, and waits for the list's end.
TRun runList(TForm1& form, int count, int firstId, TNameOf nameOf = shortName) {
    TString list;
    for (int at = 0; at < count; ++at) {
        list += TextOf(nameOf(firstId + at) + u'\n');
    }
    const int linesBefore = form.Memo1->Lines().Count();
    QElapsedTimer tick;
    double longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, double(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    ticker.start(10);
    tick.start();
    QElapsedTimer clock;
    clock.start();
    form.Edit1Paste(form.Edit1, list);
    while (listTh || !ready) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    TRun run;
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    ticker.stop();
    run.LongestGapMs = std::max(0.0, longestGap - 10);
    run.LinesRight = form.Memo1->Lines().Count() == linesBefore + 2 * count;
    for (int at = 0; at < count && run.LinesRight; ++at) {
        const int id = firstId + at;
        run.LinesRight = ToQString(form.Memo1->Lines()[linesBefore + 2 * at]) ==
                             QStringLiteral("Запрос - \"%1\"").arg(nameOf(id)) &&
                         ToQString(form.Memo1->Lines()[linesBefore + 2 * at + 1]) ==
                             QStringLiteral("Тип: пользователь | id: %1").arg(id);
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int oneByOne = argc > 1 ? std::atoi(argv[1]) : 60;

    TestCertificates certificates;
    if (!certificates.isValid()) {
        std::fprintf(stderr, "could not make test certificates\n");
        return 1;
    }
    TestHttpsServer server(certificates.trustedCertificate(), certificates.trustedKey());
    server.setAccessKey(madeUpKey);
    const auto userAnswer = [](int id) {
        return TestAnswer::json("{\"response\":{\"object_id\":" + QByteArray::number(id) +
                                ",\"type\":\"user\"}}");
    };
    for (int id = 1; id <= 11000 + oneByOne; ++id) {
        server.setAnswer(shortName(id), userAnswer(id));
    }
    for (int id = 1; id <= 1000; ++id) {
        server.setAnswer(longCyrillicName(id), userAnswer(id));
    }
    routeApiTo(server.port(), certificates.ca());
    (void)AccessKeyState();
    SaveAccessKey(TSecret(madeUpKey.toStdString()));

    TForm1 form(nullptr);
    form.ReadDescription();
    form.DoCreate();
    form.Show();
    QCoreApplication::processEvents();

    const TRun keyed = runList(form, 1000, 1);
    const double floor = 40 / 3.0; // 40 requests at three a second
    std::printf("1000 names with a key:      %6.2f s   target <= %5.2f s (1.15 x %.1f s)   "
                "ratio %.2f (<= 1.00)   lines %s, error 6 met %d times\n",
                keyed.Seconds, floor * 1.15, floor, keyed.Seconds / (floor * 1.15),
                keyed.LinesRight ? "right" : "WRONG", server.tooManyRequestsCount());
    std::printf("window's thread meanwhile:  longest wait %.1f ms   target <= 50 ms\n",
                keyed.LongestGapMs);

    const TRun cyrillic = runList(form, 1000, 1, longCyrillicName);
    std::printf("1000 names of 80 Cyrillic:  %6.2f s   target <= %5.2f s   ratio %.2f (<= 1.00), "
                "%.2fx the short names' time   lines %s, error 6 met %d times\n",
                cyrillic.Seconds, floor * 1.15, cyrillic.Seconds / (floor * 1.15),
                cyrillic.Seconds / keyed.Seconds, cyrillic.LinesRight ? "right" : "WRONG",
                server.tooManyRequestsCount());

    server.refuseExecute(15);
    const TRun single = runList(form, oneByOne, 10001 + 1000);
    std::printf("%d names, one request each: %6.2f s   (1000 would take about %.0f s, %.1fx the "
                "execute run)   lines %s\n",
                oneByOne, single.Seconds, single.Seconds * 1000 / oneByOne,
                single.Seconds * 1000 / oneByOne / keyed.Seconds,
                single.LinesRight ? "right" : "WRONG");
    server.refuseExecute(0);

    const long idle = peakKibibytes();
    const TRun large = runList(form, 10000, 1001);
    const long peak = peakKibibytes();
    std::printf("10000 names with a key:     %6.1f s, peak memory +%.1f MiB over idle (%.1f MiB)   "
                "target <= +32 MiB   lines %s\n",
                large.Seconds, double(peak - idle) / 1024, double(idle) / 1024,
                large.LinesRight ? "right" : "WRONG");
    RemoveAccessKey();
    return keyed.LinesRight && cyrillic.LinesRight && single.LinesRight && large.LinesRight ? 0 : 1;
}
