// SPDX-License-Identifier: MIT
// system

#include "platform/core/HiddenWindow.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// The receiver behind a handle. It lives on the allocating thread, so Qt delivers its timer
// events through that thread's event loop.
class THiddenWindow : public QObject {
public:
    explicit THiddenWindow(TWndMethod method)
        : FMethod(std::move(method)), FThread(std::this_thread::get_id()) {}

    bool OnOwnThread() const { return std::this_thread::get_id() == FThread; }
    bool Delivering() const { return FDeliveries > 0; }

    // Same check as QObject::startTimer makes, taken first so that Qt has nothing to warn about.
    bool CanStartTimers() const { return QAbstractEventDispatcher::instance(thread()) != nullptr; }

    bool StartTimer(UINT_PTR id, int ms) {
        StopTimer(id);
        const int qtTimer = startTimer(ms, Qt::PreciseTimer);
        if (qtTimer == 0) {
            return false;
        }
        FTimers.emplace(id, qtTimer);
        return true;
    }

    bool StopTimer(UINT_PTR id) {
        const auto found = FTimers.find(id);
        if (found == FTimers.end()) {
            return false;
        }
        killTimer(found->second);
        FTimers.erase(found);
        return true;
    }

    void StopAllTimers() {
        for (const auto& [id, qtTimer] : FTimers) {
            killTimer(qtTimer);
        }
        FTimers.clear();
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const auto found = std::find_if(FTimers.begin(), FTimers.end(), [&](const auto& timer) {
            return timer.second == event->timerId();
        });
        if (found == FTimers.end() || !FMethod) {
            return;
        }
        TMessage message{WM_TIMER, found->first, 0, 0};
        const QScopedValueRollback delivering(FDeliveries, FDeliveries + 1);
        FMethod(message);
    }

private:
    TWndMethod FMethod;
    std::thread::id FThread;
    std::map<UINT_PTR, int> FTimers; // window timer id -> Qt timer id
    int FDeliveries = 0;
};

// Any thread may look a handle up; the windows themselves are only touched by their own thread.
struct THiddenWindowRegistry {
    std::mutex Mutex;
    std::unordered_map<HWND, std::unique_ptr<THiddenWindow>> ByHandle;
    HWND LastHandle = 0;

    THiddenWindow* Find(HWND handle) {
        const auto found = ByHandle.find(handle);
        return found == ByHandle.end() ? nullptr : found->second.get();
    }
};

THiddenWindowRegistry& HiddenWindows() {
    static THiddenWindowRegistry registry;
    return registry;
}

} // namespace

HWND AllocateHWnd(TWndMethod method) {
    auto window = std::make_unique<THiddenWindow>(std::move(method));
    THiddenWindowRegistry& registry = HiddenWindows();
    const std::lock_guard lock(registry.Mutex);
    const HWND handle = ++registry.LastHandle;
    registry.ByHandle.emplace(handle, std::move(window));
    return handle;
}

void DeallocateHWnd(HWND handle) {
    std::unique_ptr<THiddenWindow> window;
    {
        THiddenWindowRegistry& registry = HiddenWindows();
        const std::lock_guard lock(registry.Mutex);
        const auto found = registry.ByHandle.find(handle);
        // Like destroying a window of another thread on the original platform, this is refused:
        // Qt cannot stop the window's timers from here, nor keep a running delivery from ending.
        if (found == registry.ByHandle.end() || !found->second->OnOwnThread()) {
            return;
        }
        window = std::move(found->second);
        registry.ByHandle.erase(found);
    }
    window->StopAllTimers();
    // Released from inside its own method: the delivery still runs on this object, so Qt deletes
    // it once control is back in the event loop. With its timers gone nothing reaches it first.
    if (window->Delivering()) {
        window.release()->deleteLater();
    }
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT ms, void* timerProc) {
    if (timerProc) {
        return 0;
    }
    // As on the original platform, an interval out of range is raised to the minimum (a Qt
    // interval of 0 would fire whenever the loop is idle) or lowered to the maximum.
    const int interval = static_cast<int>(std::clamp<UINT>(ms, 1, INT_MAX));
    THiddenWindowRegistry& registry = HiddenWindows();
    const std::lock_guard lock(registry.Mutex);
    THiddenWindow* window = registry.Find(handle);
    if (!window || !window->OnOwnThread() || !window->CanStartTimers() ||
        !window->StartTimer(id, interval)) {
        return 0;
    }
    // Success must read as nonzero, also for the timer id 0.
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND handle, UINT_PTR id) {
    THiddenWindowRegistry& registry = HiddenWindows();
    const std::lock_guard lock(registry.Mutex);
    THiddenWindow* window = registry.Find(handle);
    return window && window->OnOwnThread() && window->StopTimer(id) ? 1 : 0;
}
