// SPDX-License-Identifier: MIT

#include "platform/core/Thread.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ReleasedBeforeExecuteReturned = Release.Released.load(std::memory_order_acquire);
        Terminate();
    }
};

} // namespace

class TestThread : public QObject {
    Q_OBJECT

private slots:
    void keptObjectOutlivesTheDoneSignalOnItsThread();
    void keptObjectElsewhereIsReleasedAtOnce();
};

void TestThread::keptObjectOutlivesTheDoneSignalOnItsThread() {
    TKeepingThread thread;
    thread.Start();
    QTRY_VERIFY_WITH_TIMEOUT(thread.Finished(), 10000);
    QVERIFY(!thread.ReleasedBeforeExecuteReturned);
    QVERIFY(thread.Release.Released.load(std::memory_order_acquire));
    QVERIFY(thread.Release.TerminatedAtRelease);
    QCOMPARE(thread.Release.ReleasedOn, thread.ExecutedOn);
}

void TestThread::keptObjectElsewhereIsReleasedAtOnce() {
    // On the test's own thread, and on a thread that is no TThread.
    TRelease onMain;
    KeepUntilThreadEnd(RecordedObject(onMain, nullptr));
    QVERIFY(onMain.Released.load(std::memory_order_acquire));
    QCOMPARE(onMain.ReleasedOn, std::this_thread::get_id());

    TRelease onPlain;
    bool releasedWithinTheCall = false;
    std::thread plain([&] {
        KeepUntilThreadEnd(RecordedObject(onPlain, nullptr));
        releasedWithinTheCall = onPlain.Released.load(std::memory_order_acquire);
    });
    plain.join();
    QVERIFY(releasedWithinTheCall);
}

QTEST_GUILESS_MAIN(TestThread)
#include "test_thread.moc"
