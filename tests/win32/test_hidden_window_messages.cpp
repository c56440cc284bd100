// SPDX-License-Identifier: MIT
// The hidden windows through Windows' own messages and window handles; the light timer over them
// is tested for both systems by the shared test_lite_timer.

#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "platform/core/HiddenWindow.h"

#include <atomic>
#include <doctest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Set when a method's captures are destroyed. Kept outside the method: once its captures are gone,
// nothing reached through them can be trusted.
bool methodDestroyed = false;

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

    const HWND foreignClass = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, GetModuleHandleW(nullptr), nullptr);
    REQUIRE(foreignClass != nullptr);
    DeallocateHWnd(foreignClass);
    CHECK(IsWindow(foreignClass));
    DestroyWindow(foreignClass);

    // Windows lets only a window's own thread destroy it.
    HWND otherThreads = nullptr;
    std::atomic<bool> allocated{false};
    std::atomic<bool> checked{false};
    std::thread owner([&] {
        otherThreads = AllocateHWnd([](TMessage&) {});
        allocated = true;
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
    methodDestroyed = false;
    static bool destroyedDuringDelivery = true;
    auto sentinel = std::make_shared<Sentinel>();
    static HWND window = nullptr;
    window = AllocateHWnd([sentinel](TMessage& message) {
        if (message.Msg == WM_APP) {
            DeallocateHWnd(window);
            destroyedDuringDelivery = methodDestroyed;
            message.Result = 7;
        }
    });
    sentinel.reset();
    REQUIRE_FALSE(methodDestroyed);

    CHECK(SendMessageW(window, WM_APP, 0, 0) == 7);
    CHECK_FALSE(destroyedDuringDelivery);
    CHECK(methodDestroyed);
    CHECK_FALSE(IsWindow(window));
}

TEST_CASE("an exception from the method stops at the window") {
    const HWND window = AllocateHWnd([](TMessage& message) {
        if (message.Msg == WM_APP) {
            throw std::runtime_error("handler failed");
        }
    });
    CHECK(SendMessageW(window, WM_APP, 0, 0) == 0);
    CHECK(IsWindow(window));
    DeallocateHWnd(window);
}
