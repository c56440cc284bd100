// SPDX-License-Identifier: MIT
// The timers of hidden windows, delivered by the loop of the thread that allocated the window.

#include "platform/core/HiddenWindow.h"
#include "tests/support/HiddenWindowThreads.h"
#include "tests/support/MessagePump.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <doctest.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Releases the window even when a check ends the case early.
struct Window {
    explicit Window(TWndMethod method) : Handle(AllocateHWnd(std::move(method))) {}
    ~Window() { DeallocateHWnd(Handle); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND Handle;
};

template <class Work> auto onPlainThread(Work work) {
    decltype(work()) result{};
    std::thread thread([&] { result = work(); });
    thread.join();
    return result;
}

// Long enough for many ticks of the shortest timer either system sets (about 10 ms on Windows).
constexpr auto QuietTime = 200ms;

constexpr auto LongEnough = 5s;

} // namespace

TEST_CASE("timer messages are delivered on the thread that allocated the window") {
    struct TDelivery {
        TMessage Message;
        std::thread::id Thread;
    };
    std::vector<TDelivery> deliveries;
    std::thread::id windowThread;
    UINT_PTR setResult = 0;
    RunOnThreadWithMessageLoop([&] {
        windowThread = std::this_thread::get_id();
        const Window window([&](TMessage& message) {
            deliveries.push_back({message, std::this_thread::get_id()});
        });
        setResult = SetTimer(window.Handle, 7, 1, nullptr);
        PumpMessagesUntil([&] { return deliveries.size() >= 3; }, LongEnough);
        KillTimer(window.Handle, 7);
    });

    CHECK(setResult == UINT_PTR(7));
    REQUIRE(deliveries.size() >= 3u);
    for (const TDelivery& delivery : deliveries) {
        CHECK(delivery.Message.Msg == WM_TIMER);
        CHECK(delivery.Message.WParam == WPARAM(7));
        CHECK(delivery.Message.LParam == LPARAM(0));
        CHECK(delivery.Thread == windowThread);
    }
}

TEST_CASE("timers are replaced and killed by id") {
    std::vector<WPARAM> ids;
    const Window window([&](TMessage& message) { ids.push_back(message.WParam); });
    CHECK(SetTimer(window.Handle, 1, 1, nullptr) == UINT_PTR(1));
    CHECK(SetTimer(window.Handle, 2, 1, nullptr) == UINT_PTR(2));
    CHECK(PumpMessagesUntil(
        [&] {
            return std::count(ids.begin(), ids.end(), 1u) > 0 &&
                   std::count(ids.begin(), ids.end(), 2u) > 0;
        },
        LongEnough));

    // Setting a running id replaces its timer rather than adding a second one.
    CHECK(SetTimer(window.Handle, 1, 100000, nullptr) == UINT_PTR(1));
    CHECK(KillTimer(window.Handle, 2));
    ids.clear();
    PumpMessagesFor(QuietTime);
    CHECK(ids.empty());

    CHECK_FALSE(KillTimer(window.Handle, 2));
    CHECK(KillTimer(window.Handle, 1));
    CHECK_FALSE(KillTimer(window.Handle, 1));
}

TEST_CASE("the interval is clamped") {
    struct TRow {
        const char* name;
        UINT ms;
        bool fires;
    };
    const TRow rows[] = {
        {"0 is raised to the shortest interval, not a timer of the idle loop", 0, true},
        {"above INT_MAX is lowered to INT_MAX", UINT_MAX, false},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            int ticks = 0;
            const Window window([&](TMessage&) { ++ticks; });
            const auto start = TTestClock::now();
            REQUIRE(SetTimer(window.Handle, 1, row.ms, nullptr) != 0);
            PumpMessagesFor(QuietTime);
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(TTestClock::now() - start);
            KillTimer(window.Handle, 1);
            if (row.fires) {
                CHECK(ticks > 0);
                CAPTURE(elapsed.count());
                CHECK(ticks <= elapsed.count() + 1);
            } else {
                CHECK(ticks == 0);
            }
        }
    }
}

TEST_CASE("a refused timer is refused silently") {
    const Window window([](TMessage&) {});

    CHECK(SetTimer(window.Handle + 1000, 1, 1, nullptr) == UINT_PTR(0));
    CHECK_FALSE(KillTimer(window.Handle + 1000, 1));

    // Another thread cannot release the window.
    REQUIRE(SetTimer(window.Handle, 1, 100000, nullptr) != 0);
    onPlainThread([&] {
        DeallocateHWnd(window.Handle);
        return 0;
    });
    CHECK(KillTimer(window.Handle, 1));

    for (const TSystemRefusal& refusal : SystemOnlyRefusals()) {
        CAPTURE(refusal.Name);
        CHECK(refusal.Request(window.Handle) == UINT_PTR(0));
    }
}

TEST_CASE("nothing is delivered after the window is released") {
    for (const bool fromItsOwnMethod : {false, true}) {
        SUBCASE(fromItsOwnMethod ? "released inside its own method, with a second timer due"
                                 : "released between ticks") {
            int ticks = 0;
            HWND handle = 0;
            handle = AllocateHWnd([&](TMessage&) {
                ++ticks;
                if (fromItsOwnMethod) {
                    DeallocateHWnd(handle);
                }
            });
            REQUIRE(SetTimer(handle, 1, 1, nullptr) != 0);
            REQUIRE(SetTimer(handle, 2, 1, nullptr) != 0);
            REQUIRE(PumpMessagesUntil([&] { return ticks > 0; }, LongEnough));
            if (!fromItsOwnMethod) {
                DeallocateHWnd(handle);
            }
            const int ticksAtRelease = ticks;
            PumpMessagesFor(QuietTime);
            CHECK(ticks == ticksAtRelease);
            CHECK(SetTimer(handle, 1, 1, nullptr) == UINT_PTR(0));
        }
    }
}
