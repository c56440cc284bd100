// SPDX-License-Identifier: MIT

#include "platform/core/Thread.h"
#include "platform/core/ThreadSystem.h"
#include "tests/support/ThreadPriority.h"

#include <atomic>
#include <chrono>
#include <doctest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool waitUntilFinished(const TThread& thread) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!thread.Finished()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What a kept object saw when it was released.
struct TRelease {
    std::atomic<bool> Released{false};
    bool TerminatedAtRelease = false;
    std::thread::id ReleasedOn;
};

// An object whose release is recorded, with the Terminated flag of `owner` at that moment.
std::shared_ptr<void> RecordedObject(TRelease& release, const TThread* owner) {
    return std::shared_ptr<void>(new int(0), [&release, owner](void* object) {
        delete static_cast<int*>(object);
        release.TerminatedAtRelease = owner && owner->Terminated();
        release.ReleasedOn = std::this_thread::get_id();
        release.Released.store(true, std::memory_order_release);
    });
}

class TKeepingThread : public TThread {
public:
    TRelease Release;
    bool ReleasedBeforeExecuteReturned = true;
    std::thread::id ExecutedOn;

protected:
    void Execute() override {
        ExecutedOn = std::this_thread::get_id();
        KeepUntilThreadEnd(RecordedObject(Release, this));
        // Nothing but the thread holds it now, and the done signal is still to come.
        std::this_thread::sleep_for(20ms);
        ReleasedBeforeExecuteReturned = Release.Released.load(std::memory_order_acquire);
        Terminate();
    }
};

class TPriorityProbe : public TThread {
public:
    int Seen = 0;

protected:
    void Execute() override { Seen = CurrentThreadPriority(); }
};

// Writes plainly, then terminates: whoever sees Terminated must see the write.
class TPublishingThread : public TThread {
public:
    std::string Result;

protected:
    void Execute() override {
        Result = "written before Terminate";
        Terminate();
        std::this_thread::sleep_for(20ms);
    }
};

class TThrowingThread : public TThread {
protected:
    void Execute() override { throw std::runtime_error("escaped Execute"); }
};

class TQuietThread : public TThread {
protected:
    void Execute() override {}
};

} // namespace

TEST_CASE("a kept object outlives the done signal, on its thread") {
    TKeepingThread thread;
    thread.Start();
    REQUIRE(waitUntilFinished(thread));
    CHECK_FALSE(thread.ReleasedBeforeExecuteReturned);
    CHECK(thread.Release.Released.load(std::memory_order_acquire));
    CHECK(thread.Release.TerminatedAtRelease);
    CHECK(thread.Release.ReleasedOn == thread.ExecutedOn);
}

TEST_CASE("a kept object elsewhere is released at once") {
    SUBCASE("on the test's own thread") {
        TRelease onMain;
        KeepUntilThreadEnd(RecordedObject(onMain, nullptr));
        CHECK(onMain.Released.load(std::memory_order_acquire));
        CHECK(onMain.ReleasedOn == std::this_thread::get_id());
    }
    SUBCASE("on a thread that is no TThread") {
        TRelease onPlain;
        bool releasedWithinTheCall = false;
        std::thread plain([&] {
            KeepUntilThreadEnd(RecordedObject(onPlain, nullptr));
            releasedWithinTheCall = onPlain.Released.load(std::memory_order_acquire);
        });
        plain.join();
        CHECK(releasedWithinTheCall);
    }
}

// Each case on a starter thread of its own: a Linux thread that lowered its nice value could
// not raise it again.
TEST_CASE("a thread runs at its priority in the system's own terms, whoever starts it") {
    for (const TPriorityCase& row : PriorityCases()) {
        SUBCASE(row.Name) {
            bool starterSet = false;
            int seen = 0;
            std::thread starter([&] {
                starterSet = SetCallingThreadPriority(row.Starter);
                if (starterSet) {
                    TPriorityProbe probe;
                    probe.SetPriority(row.Priority);
                    probe.Start();
                    if (waitUntilFinished(probe)) {
                        seen = probe.Seen;
                    }
                }
            });
            starter.join();
            REQUIRE(starterSet);
            CHECK(seen == row.Expected);
        }
    }
}

TEST_CASE("what Execute wrote before Terminate is seen with Terminated") {
    TPublishingThread thread;
    thread.Start();
    while (!thread.Terminated()) {
        std::this_thread::yield();
    }
    CHECK(thread.Result == "written before Terminate");
    REQUIRE(waitUntilFinished(thread));
}

TEST_CASE("an exception that escapes Execute is kept, and the thread still finishes") {
    SUBCASE("thrown") {
        TThrowingThread thread;
        thread.Start();
        REQUIRE(waitUntilFinished(thread));
        REQUIRE(thread.FatalException());
        CHECK_THROWS_WITH_AS(std::rethrow_exception(thread.FatalException()), "escaped Execute",
                             std::runtime_error);
    }
    SUBCASE("none thrown") {
        TQuietThread thread;
        thread.Start();
        REQUIRE(waitUntilFinished(thread));
        CHECK_FALSE(thread.FatalException());
    }
}
