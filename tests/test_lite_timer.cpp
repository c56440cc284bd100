// SPDX-License-Identifier: MIT

#include "platform/core/Exceptions.h"
#include "platform/core/qt/QtText.h"
#include "ui/LiteTimer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(TPropertyValue)

namespace {

// Counts the platform's ticks, whether or not a handler is assigned.
class CountingTimer : public TLiteTimer {
public:
    using TLiteTimer::TLiteTimer;
    int Ticks = 0;

protected:
    void DoTimer() override {
        ++Ticks;
        TLiteTimer::DoTimer();
    }
};

// Long enough for dozens of 1 ms ticks.
constexpr int QuietMs = 50;

// Long against the event loop's latency, even under a sanitizer.
constexpr std::uint32_t RestartInterval = 400;

// A property write as a table row states it; handler is the test's own.
using TimerWrite = std::function<void(TLiteTimer& timer, const TNotifyEvent& handler)>;

const TimerWrite EnableIt = [](TLiteTimer& timer, const TNotifyEvent&) { timer.SetEnabled(true); };
const TimerWrite DisableIt = [](TLiteTimer& timer, const TNotifyEvent&) {
    timer.SetEnabled(false);
};
const TimerWrite AssignHandler = [](TLiteTimer& timer, const TNotifyEvent& handler) {
    timer.SetOnTimer(handler);
};
const TimerWrite ClearHandler = [](TLiteTimer& timer, const TNotifyEvent&) {
    timer.SetOnTimer(nullptr);
};

TimerWrite IntervalTo(std::uint32_t interval) {
    return [interval](TLiteTimer& timer, const TNotifyEvent&) { timer.SetInterval(interval); };
}

} // namespace

Q_DECLARE_METATYPE(TimerWrite)

class TestLiteTimer : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void defaults() {
        const TLiteTimer timer(nullptr);
        QCOMPARE(timer.Enabled(), true);
        QCOMPARE(timer.Interval(), 1000u);
        QVERIFY(!timer.OnTimer());
    }

    // The start state is assigned by name in the order a form description uses; the row's write
    // then goes through the property's setter.
    void runsExactlyWhileEnabledWithIntervalAndHandler_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<bool>("handler");
        QTest::addColumn<TimerWrite>("write");
        QTest::addColumn<bool>("runsAfterWrite");

        QTest::newRow("check as loaded (false, 1, handler), then enabled")
            << false << qint64(1) << true << EnableIt << true;
        QTest::newRow("enabled without handler, then a handler assigned")
            << true << qint64(1) << false << AssignHandler << true;
        QTest::newRow("enabled without handler, enabled again")
            << true << qint64(1) << false << EnableIt << false;
        QTest::newRow("interval 0 enabled") << true << qint64(0) << true << EnableIt << false;
        QTest::newRow("interval 0 disabled, then enabled")
            << false << qint64(0) << true << EnableIt << false;
        QTest::newRow("interval 0, then 1") << true << qint64(0) << true << IntervalTo(1) << true;
        QTest::newRow("running, then disabled") << true << qint64(1) << true << DisableIt << false;
        QTest::newRow("running, then interval 0")
            << true << qint64(1) << true << IntervalTo(0) << false;
        QTest::newRow("running, then handler cleared")
            << true << qint64(1) << true << ClearHandler << false;
    }

    void runsExactlyWhileEnabledWithIntervalAndHandler() {
        QFETCH(bool, enabled);
        QFETCH(qint64, interval);
        QFETCH(bool, handler);
        QFETCH(TimerWrite, write);
        QFETCH(bool, runsAfterWrite);

        CountingTimer timer(nullptr);
        int calls = 0;
        TObject* sender = nullptr;
        const TNotifyEvent count = [&](TObject* Sender) {
            ++calls;
            sender = Sender;
        };
        timer.SetPublishedProperty(u"Enabled", enabled);
        timer.SetPublishedProperty(u"Interval", std::int64_t(interval));
        timer.SetPublishedProperty(u"OnTimer", handler ? count : TNotifyEvent());
        QCOMPARE(timer.Enabled(), enabled);
        QCOMPARE(timer.Interval(), std::uint32_t(interval));

        if (enabled && interval != 0 && handler) {
            QTRY_VERIFY(timer.Ticks > 0);
        } else {
            QTest::qWait(QuietMs);
            QCOMPARE(timer.Ticks, 0);
        }

        write(timer, count);
        const int ticksAtWrite = timer.Ticks;
        if (runsAfterWrite) {
            QTRY_VERIFY(timer.Ticks >= ticksAtWrite + 3);
            QCOMPARE(calls, timer.Ticks);
            QCOMPARE(sender, &timer);
        } else {
            QTest::qWait(QuietMs);
            QCOMPARE(timer.Ticks, ticksAtWrite);
        }
    }

    // Shown on the phase of a running timer: a restart puts the next tick one full interval after
    // the write, otherwise it stays one interval after the previous tick.
    void restartsOnChangeAndOnEveryHandlerWrite_data() {
        QTest::addColumn<TimerWrite>("write");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("Enabled written unchanged") << EnableIt << false;
        QTest::newRow("Interval written unchanged") << IntervalTo(RestartInterval) << false;
        QTest::newRow("OnTimer written with the same handler") << AssignHandler << true;
        QTest::newRow("Interval changed") << IntervalTo(RestartInterval + 1) << true;
    }

    void restartsOnChangeAndOnEveryHandlerWrite() {
        QFETCH(TimerWrite, write);
        QFETCH(bool, restarts);
        constexpr std::uint32_t interval = RestartInterval;

        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> ticks;
        TLiteTimer timer(nullptr);
        timer.SetInterval(interval);
        const TNotifyEvent record = [&](TObject*) { ticks.push_back(clock.elapsed()); };
        timer.SetOnTimer(record);
        QTRY_VERIFY_WITH_TIMEOUT(!ticks.empty(), 5000);
        QTest::qWait(interval / 3);

        const std::size_t ticksBefore = ticks.size();
        const qint64 writtenAt = clock.elapsed();
        write(timer, record);
        QVERIFY2(writtenAt - ticks.back() >= 80, "the event loop was too slow to show the phase");
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() > ticksBefore, 5000);
        const qint64 nextTickAfter = ticks[ticksBefore] - writtenAt;
        if (restarts) {
            QVERIFY2(nextTickAfter >= interval - 20, qPrintable(QString::number(nextTickAfter)));
        } else {
            QVERIFY2(nextTickAfter < interval - 60, qPrintable(QString::number(nextTickAfter)));
        }
    }

    // A plain thread has no event dispatcher, so every attempt to set the timer is refused: a
    // write that raises is one that re-armed with all conditions met.
    void refusedTimerRaisesAndKeepsTheValue_data() {
        QTest::addColumn<TimerWrite>("write");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<std::uint32_t>("interval");
        QTest::addColumn<bool>("handler");
        const TimerWrite reenable = [](TLiteTimer& timer, const TNotifyEvent&) {
            timer.SetEnabled(false);
            timer.SetEnabled(true);
        };
        const TimerWrite intervalByName = [](TLiteTimer& timer, const TNotifyEvent&) {
            timer.SetPublishedProperty(u"Interval", std::int64_t(250));
        };
        QTest::newRow("Interval changed") << IntervalTo(250) << true << true << 250u << true;
        QTest::newRow("Interval changed by name") << intervalByName << true << true << 250u << true;
        QTest::newRow("OnTimer written again") << AssignHandler << true << true << 500u << true;
        QTest::newRow("Enabled false, then true") << reenable << true << true << 500u << true;
        QTest::newRow("Enabled written unchanged") << EnableIt << false << true << 500u << true;
        QTest::newRow("Interval written unchanged")
            << IntervalTo(500) << false << true << 500u << true;
        QTest::newRow("Enabled false") << DisableIt << false << false << 500u << true;
        QTest::newRow("Interval 0") << IntervalTo(0) << false << true << 0u << true;
        QTest::newRow("OnTimer cleared") << ClearHandler << false << true << 500u << false;
    }

    void refusedTimerRaisesAndKeepsTheValue() {
        QFETCH(TimerWrite, write);
        QFETCH(bool, raises);
        QFETCH(bool, enabled);
        QFETCH(std::uint32_t, interval);
        QFETCH(bool, handler);

        struct Outcome {
            QString FirstRefusal;
            bool Raised = false;
            QString Message;
            bool Enabled = false;
            std::uint32_t Interval = 0;
            bool HasHandler = false;
        } outcome;
        std::thread([&] {
            const TNotifyEvent nothing = [](TObject*) {};
            TLiteTimer timer(nullptr);
            timer.SetInterval(500);
            try {
                timer.SetOnTimer(nothing);
            } catch (const EOutOfResources& e) {
                outcome.FirstRefusal = ToQString(e.Message());
            }
            try {
                write(timer, nothing);
            } catch (const EOutOfResources& e) {
                outcome.Raised = true;
                outcome.Message = ToQString(e.Message());
            }
            outcome.Enabled = timer.Enabled();
            outcome.Interval = timer.Interval();
            outcome.HasHandler = static_cast<bool>(timer.OnTimer());
        }).join();

        QCOMPARE(outcome.FirstRefusal, QStringLiteral("Not enough timers available"));
        QCOMPARE(outcome.Raised, raises);
        if (raises) {
            QCOMPARE(outcome.Message, QStringLiteral("Not enough timers available"));
        }
        QCOMPARE(outcome.Enabled, enabled);
        QCOMPARE(outcome.Interval, interval);
        QCOMPARE(outcome.HasHandler, handler);
    }

    void throwingHandlerIsCalledAgain_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("standard exception") << 0;
        QTest::newRow("platform exception") << 1;
        QTest::newRow("not derived from std::exception") << 2;
    }

    void throwingHandlerIsCalledAgain() {
        QFETCH(int, kind);
        int calls = 0;
        TLiteTimer timer(nullptr);
        timer.SetInterval(1);
        timer.SetOnTimer([&](TObject*) {
            ++calls;
            if (kind == 0) {
                throw std::runtime_error("handler failed");
            }
            if (kind == 1) {
                throw EOutOfResources(u"handler failed");
            }
            throw calls;
        });
        QTRY_VERIFY(calls >= 3);
    }

    void destructionStopsTheTimer_data() {
        QTest::addColumn<bool>("byOwner");
        QTest::newRow("destroyed itself") << false;
        QTest::newRow("destroyed with its owner") << true;
    }

    void destructionStopsTheTimer() {
        QFETCH(bool, byOwner);
        int calls = 0;
        auto owner = std::make_unique<TComponent>(nullptr);
        auto* timer = new TLiteTimer(owner.get());
        std::unique_ptr<TLiteTimer> unowned;
        if (!byOwner) {
            delete timer;
            unowned = std::make_unique<TLiteTimer>(nullptr);
            timer = unowned.get();
        }
        timer->SetInterval(1);
        timer->SetOnTimer([&](TObject*) { ++calls; });
        QTRY_VERIFY(calls >= 2);

        if (byOwner) {
            QCOMPARE(owner->ComponentCount(), 1);
            owner.reset();
        } else {
            unowned.reset();
        }
        const int callsAtDestruction = calls;
        QTest::qWait(QuietMs);
        QCOMPARE(calls, callsAtDestruction);
    }

    void rejectsBadPropertyValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<TPropertyValue>("value");
        QTest::newRow("Interval -1") << "Interval" << TPropertyValue(std::int64_t(-1));
        QTest::newRow("Interval 2^32") << "Interval" << TPropertyValue(std::int64_t(4294967296));
        QTest::newRow("Interval as bool") << "Interval" << TPropertyValue(true);
        QTest::newRow("Enabled as integer") << "Enabled" << TPropertyValue(std::int64_t(0));
        QTest::newRow("OnTimer as text") << "OnTimer" << TPropertyValue(TString(u"x"));
        QTest::newRow("unpublished name") << "Tag" << TPropertyValue(std::int64_t(0));
    }

    void rejectsBadPropertyValues() {
        QFETCH(QString, name);
        QFETCH(TPropertyValue, value);
        CountingTimer timer(nullptr);
        QVERIFY_THROWS_EXCEPTION(EPropertyError, timer.SetPublishedProperty(TextOf(name), value));
        QCOMPARE(timer.Enabled(), true);
        QCOMPARE(timer.Interval(), 1000u);
        QVERIFY(!timer.OnTimer());

        timer.SetPublishedProperty(u"Interval", std::int64_t(4294967295));
        QCOMPARE(timer.Interval(), 4294967295u);
    }
};

QTEST_GUILESS_MAIN(TestLiteTimer)
#include "test_lite_timer.moc"
