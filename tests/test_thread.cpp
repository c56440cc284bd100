// SPDX-License-Identifier: MIT

#include "platform/core/Thread.h"
#include "platform/core/ThreadSystem.h"
#include "tests/support/ThreadPriority.h"

#include <chrono>
#include <doctest.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Small threads check what a TThread shows to whoever starts and watches it: its priority as the
// system sees it, the order between its writes and its Terminated flag, and the keeping of an
// exception that escaped. Each test starts a thread and waits for Finished through this poll,
// which gives up with false after ten seconds. Results left in plain members are read only once
// Finished or Terminated has been seen.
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
        // Keeps Execute running after Terminate, so that the test can read Result before the
        // thread ends; the order must then come from Terminated itself.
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

// Each case on a starter thread of its own: a Linux thread that lowered its nice value could
// not raise it again.
TEST_CASE("a thread runs at its priority in the system's own terms, whoever starts it") {
    for (const TPriorityCase& row : PriorityCases()) {
        SUBCASE(row.Name) {
            // The outcome is carried out in these two variables and checked after the join,
            // because a failed REQUIRE throws, and an exception that leaves a std::thread ends the
            // program.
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
        // Rethrowing shows that both the type and the message of the exception were kept.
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
