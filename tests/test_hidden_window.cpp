// SPDX-License-Identifier: MIT

#include "platform/core/HiddenWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Releases the window even when a check returns early.
struct Window {
    explicit Window(TWndMethod method) : Handle(AllocateHWnd(std::move(method))) {}
    ~Window() { DeallocateHWnd(Handle); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND Handle;
};

template <class Work> auto OnPlainThread(Work work) {
    decltype(work()) result{};
    std::thread thread([&] { result = work(); });
    thread.join();
    return result;
}

// Long enough for dozens of 1 ms ticks.
constexpr int QuietMs = 50;

} // namespace

class TestHiddenWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void deliversTimerMessagesOnTheCreatingThread() {
        struct Delivery {
            TMessage Message;
            QThread* Thread;
        };
        std::vector<Delivery> deliveries;
        QThread* windowThread = nullptr;
        UINT_PTR setResult = 0;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            windowThread = QThread::currentThread();
            QEventLoop loop;
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            const Window window([&](TMessage& message) {
                deliveries.push_back({message, QThread::currentThread()});
                if (deliveries.size() == 3) {
                    loop.quit();
                }
            });
            setResult = SetTimer(window.Handle, 7, 1, nullptr);
            loop.exec();
        }));
        worker->start();
        QVERIFY(worker->wait(10000));

        QCOMPARE(setResult, UINT_PTR(7));
        QCOMPARE(deliveries.size(), 3u);
        for (const Delivery& delivery : deliveries) {
            QCOMPARE(delivery.Message.Msg, WM_TIMER);
            QCOMPARE(delivery.Message.WParam, WPARAM(7));
            QCOMPARE(delivery.Message.LParam, LPARAM(0));
            QCOMPARE(delivery.Thread, windowThread);
        }
    }

    void replacesAndKillsTimersById() {
        std::vector<WPARAM> ids;
        const Window window([&](TMessage& message) { ids.push_back(message.WParam); });
        QCOMPARE(SetTimer(window.Handle, 1, 1, nullptr), UINT_PTR(1));
        QCOMPARE(SetTimer(window.Handle, 2, 1, nullptr), UINT_PTR(2));
        QTRY_VERIFY(std::count(ids.begin(), ids.end(), 1u) > 0 &&
                    std::count(ids.begin(), ids.end(), 2u) > 0);

        // Setting a running id replaces its timer rather than adding a second one.
        QCOMPARE(SetTimer(window.Handle, 1, 100000, nullptr), UINT_PTR(1));
        QVERIFY(KillTimer(window.Handle, 2));
        ids.clear();
        QTest::qWait(QuietMs);
        QVERIFY(ids.empty());

        QVERIFY(!KillTimer(window.Handle, 2));
        QVERIFY(KillTimer(window.Handle, 1));
        QVERIFY(!KillTimer(window.Handle, 1));
    }

    void clampsTheInterval_data() {
        QTest::addColumn<UINT>("ms");
        QTest::addColumn<bool>("fires");
        QTest::newRow("0 is raised to 1 ms, not a timer of the idle loop") << 0u << true;
        QTest::newRow("above INT_MAX is lowered to INT_MAX") << UINT(UINT_MAX) << false;
    }

    void clampsTheInterval() {
        QFETCH(UINT, ms);
        QFETCH(bool, fires);
        int ticks = 0;
        const Window window([&](TMessage&) { ++ticks; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(SetTimer(window.Handle, 1, ms, nullptr) != 0);
        QTest::qWait(QuietMs);
        const qint64 elapsed = clock.elapsed();
        KillTimer(window.Handle, 1);
        if (fires) {
            QVERIFY(ticks > 0);
            QVERIFY2(ticks <= elapsed + 1, qPrintable(QString::number(ticks)));
        } else {
            QCOMPARE(ticks, 0);
        }
    }

    void refusesSilently() {
        const Window window([](TMessage&) {});

        QCOMPARE(SetTimer(window.Handle + 1000, 1, 1, nullptr), UINT_PTR(0));
        QVERIFY(!KillTimer(window.Handle + 1000, 1));
        int timerProc = 0;
        QCOMPARE(SetTimer(window.Handle, 1, 1, &timerProc), UINT_PTR(0));

        // Another thread can neither set, kill nor release this window's timers.
        QVERIFY(SetTimer(window.Handle, 1, 100000, nullptr) != 0);
        QCOMPARE(OnPlainThread([&] { return SetTimer(window.Handle, 2, 1, nullptr); }),
                 UINT_PTR(0));
        QCOMPARE(OnPlainThread([&] { return KillTimer(window.Handle, 1); }), BOOL(0));
        OnPlainThread([&] {
            DeallocateHWnd(window.Handle);
            return 0;
        });
        QVERIFY(KillTimer(window.Handle, 1));

        // Qt has no event dispatcher on a plain thread.
        QCOMPARE(OnPlainThread([] {
                     const Window plain([](TMessage&) {});
                     return SetTimer(plain.Handle, 1, 1, nullptr);
                 }),
                 UINT_PTR(0));
    }

    void deliversNothingAfterRelease_data() {
        QTest::addColumn<bool>("fromItsOwnMethod");
        QTest::newRow("released between ticks") << false;
        QTest::newRow("released inside its own method, with a second timer due") << true;
    }

    void deliversNothingAfterRelease() {
        QFETCH(bool, fromItsOwnMethod);
        int ticks = 0;
        HWND handle = 0;
        handle = AllocateHWnd([&](TMessage&) {
            ++ticks;
            if (fromItsOwnMethod) {
                DeallocateHWnd(handle);
            }
        });
        QVERIFY(SetTimer(handle, 1, 1, nullptr) != 0);
        QVERIFY(SetTimer(handle, 2, 1, nullptr) != 0);
        QTRY_VERIFY(ticks > 0);
        if (!fromItsOwnMethod) {
            DeallocateHWnd(handle);
        }
        const int ticksAtRelease = ticks;
        QTest::qWait(QuietMs);
        QCOMPARE(ticks, ticksAtRelease);
        QCOMPARE(SetTimer(handle, 1, 1, nullptr), UINT_PTR(0));
    }
};

QTEST_GUILESS_MAIN(TestHiddenWindow)
#include "test_hidden_window.moc"
