// SPDX-License-Identifier: MIT
// The hidden windows and the light timer over Windows' own WM_TIMER, delivered by a real loop.

#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "platform/core/Exceptions.h"
#include "platform/core/HiddenWindow.h"
#include "tests/win32/MessagePump.h"
#include "ui/LiteTimer.h"

#include <atomic>
#include <doctest/doctest.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Counts the platform's ticks, whether or not a handler is assigned.
class CountingTimer : public TLiteTimer {
public:
    using TLiteTimer::TLiteTimer;
    int Ticks = 0;

protected:
    void DoTimer() override {
        // Counted ahead of the base call, so a tick still registers when that call throws or has
        // no handler to run.
        ++Ticks;
        TLiteTimer::DoTimer();
    }
};

// Long enough for many ticks of the shortest timer Windows sets (about 10 ms).
constexpr auto quietTime = 200ms;

// Long against the loop's latency on a loaded machine.
constexpr std::uint32_t restartInterval = 400;

// Set when a method's captures are destroyed. Kept outside the method: once its captures are gone,
// nothing reached through them can be trusted.
bool methodDestroyed = false;

// Captured through a shared_ptr, so the destructor runs when the last copy of the capture goes,
// not when one of several copies does.
struct Sentinel {
    ~Sentinel() { methodDestroyed = true; }
};

} // namespace

TEST_CASE("a hidden window delivers its messages to its method until it is released") {
    std::vector<UINT> delivered;
    const HWND window = AllocateHWnd([&](TMessage& message) {
        delivered.push_back(message.Msg);
        message.Result = 42;
    });
    REQUIRE(window != nullptr);
    // Its creation happened before the method could know its handle.
    CHECK(delivered.empty());
    // Sending to a window of the calling thread runs its window procedure directly, so no message
    // loop is needed here; the 42 stored in message.Result comes back as the return value.
    CHECK(SendMessageW(window, WM_APP, 0, 0) == 42);
    CHECK(delivered == std::vector<UINT>{WM_APP});

    DeallocateHWnd(window);
    CHECK_FALSE(IsWindow(window));
    // Not even WM_DESTROY reached the method.
    CHECK(delivered == std::vector<UINT>{WM_APP});
}

TEST_CASE("releasing leaves alone what is not a hidden window of this thread") {
    DeallocateHWnd(nullptr);
    DeallocateHWnd(GetDesktopWindow());
    CHECK(IsWindow(GetDesktopWindow()));

    // This window belongs to the calling thread, so its class is what sets it apart from a hidden
    // window. That keeps this check separate from the thread check below.
    const HWND foreignClass = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, GetModuleHandleW(nullptr), nullptr);
    REQUIRE(foreignClass != nullptr);
    DeallocateHWnd(foreignClass);
    CHECK(IsWindow(foreignClass));
    // DeallocateHWnd is expected to have left the window in place, so the test has to destroy it
    // itself.
    DestroyWindow(foreignClass);

    // Windows lets only a window's own thread destroy it.
    HWND otherThreads = nullptr;
    // The handle is a plain variable written by the other thread. Storing this flag after the
    // write, and reading the handle only once the flag is seen, makes the handle visible here
    // without a data race.
    std::atomic<bool> allocated{false};
    std::atomic<bool> checked{false};
    std::thread owner([&] {
        otherThreads = AllocateHWnd([](TMessage&) {});
        allocated = true;
        // The owner must outlive the check in the main thread: Windows destroys a thread's windows
        // when it ends, and IsWindow would then fail for a reason that has nothing to do with
        // DeallocateHWnd.
        while (!checked) {
            std::this_thread::sleep_for(1ms);
        }
        DeallocateHWnd(otherThreads);
    });
    while (!allocated) {
        std::this_thread::sleep_for(1ms);
    }
    DeallocateHWnd(otherThreads);
    CHECK(IsWindow(otherThreads));
    checked = true;
    owner.join();
    CHECK_FALSE(IsWindow(otherThreads));
}

TEST_CASE("a window released from inside its method keeps the method alive until it returns") {
    // The flag is shared by the whole process, so it is cleared before a new sentinel exists.
    methodDestroyed = false;
    // Starts as true so that the later check fails if the method never gets as far as overwriting
    // it.
    static bool destroyedDuringDelivery = true;
    auto sentinel = std::make_shared<Sentinel>();
    // Static, so the method can use it without a capture: the handle is not known until
    // AllocateHWnd returns, and reading it does not depend on the captures being alive.
    static HWND window = nullptr;
    window = AllocateHWnd([sentinel](TMessage& message) {
        if (message.Msg == WM_APP) {
            DeallocateHWnd(window);
            // Sampled after the release but still inside the method. Both variables have static
            // storage, so the sample could be taken even if the captures were already gone.
            destroyedDuringDelivery = methodDestroyed;
            message.Result = 7;
        }
    });
    // Drops the test's own reference. Otherwise the sentinel would survive the method, and
    // methodDestroyed could not become true before the end of the case.
    sentinel.reset();
    REQUIRE_FALSE(methodDestroyed);

    CHECK(SendMessageW(window, WM_APP, 0, 0) == 7);
    CHECK_FALSE(destroyedDuringDelivery);
    // The captures must be gone by the time SendMessageW has returned: release is postponed past
    // the method, not skipped.
    CHECK(methodDestroyed);
    CHECK_FALSE(IsWindow(window));
}

TEST_CASE("an exception from the method stops at the window") {
    const HWND window = AllocateHWnd([](TMessage& message) {
        if (message.Msg == WM_APP) {
            throw std::runtime_error("handler failed");
        }
    });
    // The method throws without setting a result, so the sender sees 0 and no exception comes out
    // of SendMessageW.
    CHECK(SendMessageW(window, WM_APP, 0, 0) == 0);
    CHECK(IsWindow(window));
    DeallocateHWnd(window);
}

TEST_CASE("the timer runs exactly while enabled, with an interval and a handler") {
    using Write = std::function<void(TLiteTimer&, const TNotifyEvent&)>;
    struct Case {
        const char* name;
        std::vector<Write> writes;
        bool runs;
    };
    const Write interval0 = [](TLiteTimer& t, const TNotifyEvent&) { t.SetInterval(0); };
    const Write interval1 = [](TLiteTimer& t, const TNotifyEvent&) { t.SetInterval(1); };
    const Write enable = [](TLiteTimer& t, const TNotifyEvent&) { t.SetEnabled(true); };
    const Write disable = [](TLiteTimer& t, const TNotifyEvent&) { t.SetEnabled(false); };
    const Write assign = [](TLiteTimer& t, const TNotifyEvent& h) { t.SetOnTimer(h); };
    const Write unassign = [](TLiteTimer& t, const TNotifyEvent&) { t.SetOnTimer(nullptr); };
    // As the main window's description leaves its timer: enabled false, interval 1, a handler.
    const Write asLoaded = [](TLiteTimer& t, const TNotifyEvent& h) {
        t.SetPublishedProperty(u"Enabled", false);
        t.SetPublishedProperty(u"Interval", std::int64_t{1});
        t.SetPublishedProperty(u"OnTimer", h);
    };
    // Writes are applied left to right to a new timer. The first row contains no enable write, so
    // it also depends on a timer starting out enabled.
    const Case cases[] = {
        {"a handler at interval 1", {interval1, assign}, true},
        {"interval 0, enabled or not", {interval0, assign, disable, enable}, false},
        {"enabled without a handler", {interval1, disable, enable}, false},
        {"a handler assigned after enabling", {interval1, enable, assign}, true},
        {"disabled", {interval1, assign, disable}, false},
        {"the handler taken away", {interval1, assign, unassign}, false},
        {"interval 0 written while running", {interval1, assign, interval0}, false},
        {"the form's timer as loaded", {asLoaded}, false},
        {"the form's timer enabled", {asLoaded, enable}, true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CountingTimer timer(nullptr);
        int handled = 0;
        // Captures by reference, so copies of the handler held by the timer all add to the same
        // counter.
        const TNotifyEvent handler = [&](TObject* sender) {
            CHECK(sender == &timer);
            ++handled;
        };
        for (const Write& write : c.writes) {
            write(timer, handler);
        }
        if (c.runs) {
            // Three handled ticks show that the timer repeats; one alone could come from a timer
            // that fires once.
            CHECK(pumpUntil([&] { return handled >= 3; }, 3s));
        } else {
            // Absence cannot be waited for, so the whole period is spent: at about 10 ms a tick, a
            // running timer would give some 20 ticks in 200 ms.
            pumpFor(quietTime);
            // No WM_TIMER at all: the platform timer was never set, or killed.
            CHECK(timer.Ticks == 0);
        }
    }
}

TEST_CASE("a write that restarts the timer puts the next tick one interval after it") {
    using Write = std::function<void(TLiteTimer&, const TNotifyEvent&)>;
    struct Case {
        const char* name;
        Write write;
        bool restarts;
    };
    const Case cases[] = {
        {"the same handler again", [](TLiteTimer& t, const TNotifyEvent& h) { t.SetOnTimer(h); },
         true},
        {"another interval",
         [](TLiteTimer& t, const TNotifyEvent&) { t.SetInterval(restartInterval + 1); }, true},
        {"the same interval",
         [](TLiteTimer& t, const TNotifyEvent&) { t.SetInterval(restartInterval); }, false},
        {"enabled again", [](TLiteTimer& t, const TNotifyEvent&) { t.SetEnabled(true); }, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        TLiteTimer timer(nullptr);
        // The zero time point stands for "no tick yet"; the handler records the first tick and
        // ignores later ones.
        TestClock::time_point firstTick{};
        const TNotifyEvent handler = [&](TObject*) {
            if (firstTick == TestClock::time_point{}) {
                firstTick = TestClock::now();
            }
        };
        timer.SetInterval(restartInterval);
        timer.SetOnTimer(handler);
        pumpFor(std::chrono::milliseconds(restartInterval / 2));
        // A tick during the first half interval would make the measurement below meaningless, so
        // the case stops here.
        REQUIRE(firstTick == TestClock::time_point{});
        // Taken before the write, so time spent in the write lengthens the measured wait and
        // cannot make a restart look too short.
        const auto writtenAt = TestClock::now();
        c.write(timer, handler);
        REQUIRE(pumpUntil([&] { return firstTick != TestClock::time_point{}; }, 3s));
        // With an interval of 400 ms and the write at about 200, an undisturbed timer ticks about
        // 200 ms later and a restarted one about 400 (401 for the changed interval). The limit of
        // 300 lies midway.
        const auto afterWrite =
            std::chrono::duration_cast<std::chrono::milliseconds>(firstTick - writtenAt);
        CAPTURE(afterWrite.count());
        // Half an interval from the write without a restart, a whole one with it.
        CHECK((afterWrite.count() >= restartInterval * 3 / 4) == c.restarts);
    }
}

TEST_CASE("a handler that throws is called again on the next tick") {
    TLiteTimer timer(nullptr);
    int calls = 0;
    timer.SetInterval(1);
    timer.SetOnTimer([&](TObject*) {
        // Counted before the throw, so the count reaches 3 only if the timer survives two earlier
        // exceptions.
        ++calls;
        throw std::runtime_error("handler failed");
    });
    CHECK(pumpUntil([&] { return calls >= 3; }, 3s));
}

TEST_CASE("a destroyed timer ticks no more") {
    SUBCASE("destroyed while running") {
        int ticks = 0;
        auto timer = std::make_unique<TLiteTimer>(nullptr);
        timer->SetInterval(1);
        timer->SetOnTimer([&](TObject*) { ++ticks; });
        REQUIRE(pumpUntil([&] { return ticks >= 2; }, 3s));
        timer.reset();
        const int atDestruction = ticks;
        // Pumping after destruction would also deliver a tick left waiting in the queue.
        pumpFor(quietTime);
        CHECK(ticks == atDestruction);
    }
    SUBCASE("destroyed by its own handler") {
        int ticks = 0;
        // A raw pointer because the handler deletes the timer; a smart pointer would delete it a
        // second time.
        TLiteTimer* timer = new TLiteTimer(nullptr);
        timer->SetInterval(1);
        timer->SetOnTimer([&](TObject*) {
            // The count comes before the delete, which may destroy this handler's captures along
            // with the timer; nothing captured is touched afterwards.
            ++ticks;
            delete timer;
        });
        pumpFor(quietTime);
        CHECK(ticks == 1);
    }
}

TEST_CASE("a timer the platform refuses raises EOutOfResources and keeps the written value") {
    // This timer's hidden window belonged to a thread that has ended, and Windows destroys a
    // thread's windows with it: no timer can be set on the handle any more.
    std::unique_ptr<TLiteTimer> timer;
    // The join guarantees that the creating thread has ended before the timer is used.
    std::thread([&] { timer = std::make_unique<TLiteTimer>(nullptr); }).join();
    timer->SetInterval(1); // no handler yet: nothing to set
    CHECK_THROWS_WITH_AS(timer->SetOnTimer([](TObject*) {}), "Not enough timers available",
                         EOutOfResources);
    // The handler is kept although its assignment threw, so the next SetInterval again has
    // everything it needs to try setting a timer, and throws too.
    CHECK(static_cast<bool>(timer->OnTimer()));
    CHECK_THROWS_WITH_AS(timer->SetInterval(5), "Not enough timers available", EOutOfResources);
    CHECK(timer->Interval() == 5);
    // Destruction happens on a different thread from construction, with the hidden window already
    // gone.
    timer.reset();
}
