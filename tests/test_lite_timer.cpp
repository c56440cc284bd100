// SPDX-License-Identifier: MIT
// The light timer over its hidden window's WM_TIMER, delivered by the thread's own loop.

#include "platform/core/Exceptions.h"
#include "tests/support/DoctestText.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RefusedTimer.h"
#include "ui/LiteTimer.h"

#include <doctest.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;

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

// Long enough for many ticks of the shortest timer either system sets (about 10 ms on Windows).
constexpr auto QuietTime = 200ms;

// Long against the loop's latency on a loaded machine, even under a sanitizer.
constexpr std::uint32_t RestartInterval = 400;

constexpr auto LongEnough = 5s;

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

TEST_CASE("a new timer is enabled, at 1000 ms, without a handler") {
    const TLiteTimer timer(nullptr);
    CHECK(timer.Enabled());
    CHECK(timer.Interval() == 1000u);
    CHECK_FALSE(timer.OnTimer());
}

// The start state is assigned by name in the order a form description uses; the row's write
// then goes through the property's setter.
TEST_CASE("the timer runs exactly while enabled, with an interval and a handler") {
    struct TRow {
        const char* name;
        bool enabled;
        std::int64_t interval;
        bool handler;
        TimerWrite write;
        bool runsAfterWrite;
    };
    const TRow rows[] = {
        {"check as loaded (false, 1, handler), then enabled", false, 1, true, EnableIt, true},
        {"enabled without handler, then a handler assigned", true, 1, false, AssignHandler, true},
        {"enabled without handler, enabled again", true, 1, false, EnableIt, false},
        {"interval 0 enabled", true, 0, true, EnableIt, false},
        {"interval 0 disabled, then enabled", false, 0, true, EnableIt, false},
        {"interval 0, then 1", true, 0, true, IntervalTo(1), true},
        {"running, then disabled", true, 1, true, DisableIt, false},
        {"running, then interval 0", true, 1, true, IntervalTo(0), false},
        {"running, then handler cleared", true, 1, true, ClearHandler, false},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            CountingTimer timer(nullptr);
            int calls = 0;
            TObject* sender = nullptr;
            const TNotifyEvent count = [&](TObject* Sender) {
                ++calls;
                sender = Sender;
            };
            timer.SetPublishedProperty(u"Enabled", row.enabled);
            timer.SetPublishedProperty(u"Interval", row.interval);
            timer.SetPublishedProperty(u"OnTimer", row.handler ? count : TNotifyEvent());
            CHECK(timer.Enabled() == row.enabled);
            CHECK(timer.Interval() == std::uint32_t(row.interval));

            if (row.enabled && row.interval != 0 && row.handler) {
                CHECK(PumpMessagesUntil([&] { return timer.Ticks > 0; }, LongEnough));
            } else {
                PumpMessagesFor(QuietTime);
                // No WM_TIMER at all: the platform timer was never set.
                CHECK(timer.Ticks == 0);
            }

            row.write(timer, count);
            const int ticksAtWrite = timer.Ticks;
            if (row.runsAfterWrite) {
                CHECK(
                    PumpMessagesUntil([&] { return timer.Ticks >= ticksAtWrite + 3; }, LongEnough));
                CHECK(calls == timer.Ticks);
                CHECK(sender == &timer);
            } else {
                PumpMessagesFor(QuietTime);
                CHECK(timer.Ticks == ticksAtWrite);
            }
        }
    }
}

// Shown before the first tick, half an interval after the start: a restart puts that tick one
// full interval after the write, otherwise it stays half an interval after it.
TEST_CASE("a write restarts the timer when it changes a value, and every write of the handler") {
    struct TRow {
        const char* name;
        TimerWrite write;
        bool restarts;
    };
    const TRow rows[] = {
        {"Enabled written unchanged", EnableIt, false},
        {"Interval written unchanged", IntervalTo(RestartInterval), false},
        {"OnTimer written with the same handler", AssignHandler, true},
        {"Interval changed", IntervalTo(RestartInterval + 1), true},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            TLiteTimer timer(nullptr);
            TTestClock::time_point firstTick{};
            const TNotifyEvent record = [&](TObject*) {
                if (firstTick == TTestClock::time_point{}) {
                    firstTick = TTestClock::now();
                }
            };
            timer.SetInterval(RestartInterval);
            timer.SetOnTimer(record);
            PumpMessagesFor(std::chrono::milliseconds(RestartInterval / 2));
            REQUIRE(firstTick == TTestClock::time_point{});
            const auto writtenAt = TTestClock::now();
            row.write(timer, record);
            REQUIRE(PumpMessagesUntil([&] { return firstTick != TTestClock::time_point{}; },
                                      LongEnough));
            const auto afterWrite =
                std::chrono::duration_cast<std::chrono::milliseconds>(firstTick - writtenAt);
            CAPTURE(afterWrite.count());
            CHECK((afterWrite.count() >= RestartInterval * 3 / 4) == row.restarts);
        }
    }
}

// Every attempt to set the timer is refused: a write that raises is one that re-armed with all
// conditions met.
TEST_CASE("a refused timer raises EOutOfResources and keeps the written value") {
    struct TRow {
        const char* name;
        TimerWrite write;
        bool raises;
        bool enabled;
        std::uint32_t interval;
        bool handler;
    };
    const TimerWrite reenable = [](TLiteTimer& timer, const TNotifyEvent&) {
        timer.SetEnabled(false);
        timer.SetEnabled(true);
    };
    const TimerWrite intervalByName = [](TLiteTimer& timer, const TNotifyEvent&) {
        timer.SetPublishedProperty(u"Interval", std::int64_t(250));
    };
    const TRow rows[] = {
        {"Interval changed", IntervalTo(250), true, true, 250, true},
        {"Interval changed by name", intervalByName, true, true, 250, true},
        {"OnTimer written again", AssignHandler, true, true, 500, true},
        {"Enabled false, then true", reenable, true, true, 500, true},
        {"Enabled written unchanged", EnableIt, false, true, 500, true},
        {"Interval written unchanged", IntervalTo(500), false, true, 500, true},
        {"Enabled false", DisableIt, false, false, 500, true},
        {"Interval 0", IntervalTo(0), false, true, 0, true},
        {"OnTimer cleared", ClearHandler, false, true, 500, false},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            struct TOutcome {
                TString FirstRefusal;
                bool Raised = false;
                TString Message;
                bool Enabled = false;
                std::uint32_t Interval = 0;
                bool HasHandler = false;
            } outcome;
            WithRefusedTimer([&](TLiteTimer& timer) {
                const TNotifyEvent nothing = [](TObject*) {};
                timer.SetInterval(500);
                try {
                    timer.SetOnTimer(nothing);
                } catch (const EOutOfResources& e) {
                    outcome.FirstRefusal = e.Message();
                }
                try {
                    row.write(timer, nothing);
                } catch (const EOutOfResources& e) {
                    outcome.Raised = true;
                    outcome.Message = e.Message();
                }
                outcome.Enabled = timer.Enabled();
                outcome.Interval = timer.Interval();
                outcome.HasHandler = static_cast<bool>(timer.OnTimer());
            });

            CHECK(outcome.FirstRefusal == TString(u"Not enough timers available"));
            CHECK(outcome.Raised == row.raises);
            if (row.raises) {
                CHECK(outcome.Message == TString(u"Not enough timers available"));
            }
            CHECK(outcome.Enabled == row.enabled);
            CHECK(outcome.Interval == row.interval);
            CHECK(outcome.HasHandler == row.handler);
        }
    }
}

TEST_CASE("a handler that throws is called again on the next tick") {
    struct TRow {
        const char* name;
        std::function<void(int calls)> raise;
    };
    const TRow rows[] = {
        {"standard exception", [](int) { throw std::runtime_error("handler failed"); }},
        {"platform exception", [](int) { throw EOutOfResources(u"handler failed"); }},
        {"not derived from std::exception", [](int calls) { throw calls; }},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            int calls = 0;
            TLiteTimer timer(nullptr);
            timer.SetInterval(1);
            timer.SetOnTimer([&](TObject*) { row.raise(++calls); });
            CHECK(PumpMessagesUntil([&] { return calls >= 3; }, LongEnough));
        }
    }
}

TEST_CASE("a destroyed timer ticks no more") {
    for (const bool byOwner : {false, true}) {
        SUBCASE(byOwner ? "destroyed with its owner" : "destroyed itself") {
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
            REQUIRE(PumpMessagesUntil([&] { return calls >= 2; }, LongEnough));

            if (byOwner) {
                CHECK(owner->ComponentCount() == 1);
                owner.reset();
            } else {
                unowned.reset();
            }
            const int callsAtDestruction = calls;
            PumpMessagesFor(QuietTime);
            CHECK(calls == callsAtDestruction);
        }
    }
    SUBCASE("destroyed by its own handler") {
        int calls = 0;
        auto* timer = new TLiteTimer(nullptr);
        timer->SetInterval(1);
        timer->SetOnTimer([&](TObject*) {
            ++calls;
            delete timer;
        });
        PumpMessagesFor(QuietTime);
        CHECK(calls == 1);
    }
}

TEST_CASE("bad property values are refused and change nothing") {
    struct TRow {
        const char* name;
        TString property;
        TPropertyValue value;
    };
    const TRow rows[] = {
        {"Interval -1", u"Interval", std::int64_t(-1)},
        {"Interval 2^32", u"Interval", std::int64_t(4294967296)},
        {"Interval as bool", u"Interval", true},
        {"Enabled as integer", u"Enabled", std::int64_t(0)},
        {"OnTimer as text", u"OnTimer", TString(u"x")},
        {"unpublished name", u"Tag", std::int64_t(0)},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            CountingTimer timer(nullptr);
            CHECK_THROWS_AS(timer.SetPublishedProperty(row.property, row.value), EPropertyError);
            CHECK(timer.Enabled());
            CHECK(timer.Interval() == 1000u);
            CHECK_FALSE(timer.OnTimer());

            timer.SetPublishedProperty(u"Interval", std::int64_t(4294967295));
            CHECK(timer.Interval() == 4294967295u);
        }
    }
}
