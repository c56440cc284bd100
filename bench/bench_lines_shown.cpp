// SPDX-License-Identifier: MIT
// From a lookup's done signal to its lines in the log: the window polls for the end with a
// 1 ms timer, so this is the delay a user can see on top of the fetch itself.
//
// A watcher thread spins on `ready`, which the worker sets just before its done signal, and
// stamps the moment; the log's change stamps the other end on the window's thread.

#include "bench/BenchStatistics.h"
#include "platform/fetch/FetchTestRoute.h"
#include "platform/widgets/qt/ControlWidget.h"
#include "resolver/UniTh.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestRouting.h"
#include "ui/Form1.h"
#include "ui/LiteTimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;

    TestCertificates certificates;
    if (!certificates.isValid()) {
        std::fprintf(stderr, "could not make test certificates\n");
        return 1;
    }
    TestHttpsServer server(certificates.trustedCertificate(), certificates.trustedKey());
    server.setAnswer(
        "durov", TestAnswer::xml("<response><type>user</type><object_id>1</object_id></response>"));
    routeApiTo(server.port(), certificates.ca());

    TForm1 form(nullptr);
    form.ReadDescription();
    form.DoCreate();
    form.Show();

    Clock::time_point shownAt;
    auto* log = WidgetOf(form)->findChild<QPlainTextEdit*>("Memo1");
    QObject::connect(log->document(), &QTextDocument::contentsChanged, [&] {
        if (shownAt == Clock::time_point{}) {
            shownAt = Clock::now();
        }
    });

    std::vector<double> latencies;
    for (int round = 0; round < rounds + 5; ++round) {
        shownAt = {};
        std::atomic<bool> started{false};
        Clock::time_point doneAt;
        std::thread watcher([&] {
            while (!started.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            while (!ready.load(std::memory_order_acquire)) {
            }
            doneAt = Clock::now();
        });
        form.Edit1->SetText(u"durov");
        form.Button1->Click();
        started.store(true, std::memory_order_release);
        while (form.check->Enabled()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        watcher.join();
        if (round >= 5) { // the first rounds load the TLS backend
            latencies.push_back(
                std::chrono::duration<double, std::micro>(shownAt - doneAt).count());
        }
    }
    SetFetchTestRoute(std::nullopt);
    uniTh.reset();

    // On a busy machine the watcher itself can be descheduled and stamp the end late; those
    // rounds read negative and are left out.
    const auto late = std::erase_if(latencies, [](double us) { return us < 0; });
    std::printf(
        "done signal to lines shown, %zu rounds (%zu left out): median %.0f us, p90 %.0f us\n",
        latencies.size(), static_cast<std::size_t>(late), Percentile(latencies, 0.5),
        Percentile(latencies, 0.9));
    return 0;
}
