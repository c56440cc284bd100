// SPDX-License-Identifier: MIT
// system

#include "tests/support/HiddenWindowThreads.h"

#include <QThread>

#include <memory>
#include <thread>

// Runs work on a QThread, or on a std::thread that Qt did not start, and waits for it to end, so
// captured references stay valid. SystemOnlyRefusals pairs a description with a call that takes a
// window and returns the timer call's result, where 0 is a refusal.
void RunOnThreadWithMessageLoop(const std::function<void()>& work) {
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

namespace {

template <class Work> UINT_PTR onPlainThread(Work work) {
    UINT_PTR result = 1;
    std::thread([&] { result = work(); }).join();
    return result;
}

} // namespace

std::vector<TSystemRefusal> SystemOnlyRefusals() {
    return {
        {"a callback procedure",
         [](HWND window) {
             int timerProc = 0;
             return SetTimer(window, 1, 1, &timerProc);
         }},
        {"a window of a plain thread, which has no event dispatcher",
         [](HWND) {
             return onPlainThread([] {
                 const HWND plain = AllocateHWnd([](TMessage&) {});
                 const UINT_PTR result = SetTimer(plain, 1, 1, nullptr);
                 DeallocateHWnd(plain);
                 return result;
             });
         }},
        {"set from another thread",
         [](HWND window) {
             return onPlainThread([&] { return SetTimer(window, 2, 1, nullptr); });
         }},
        {"killed from another thread",
         [](HWND window) {
             // At 100000 ms the timer cannot fire while the other thread tries to kill it; the
             // owning thread then removes it.
             SetTimer(window, 1, 100000, nullptr);
             const UINT_PTR result = onPlainThread([&] { return UINT_PTR(KillTimer(window, 1)); });
             KillTimer(window, 1);
             return result;
         }},
    };
}
