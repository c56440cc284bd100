// SPDX-License-Identifier: MIT

#include "resolver/AccessKey.h"

#include "platform/core/CredentialStore.h"
#include "platform/core/Text.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Long enough for a store that works, short enough that a window waiting on one that hangs
// stays usable.
constexpr auto WindowWait = 2s;
// A lookup's worker may wait longer: D-Bus gives up on a silent service after 25 s.
constexpr auto WorkerWait = 30s;

const TCredential AccessKeyCredential{u"org.quorbel.Quorbel.AccessKey",
                                      u"Quorbel: ключ доступа VK"};

// One store operation, its answer filled in on the store's thread.
struct TStoreJob {
    std::function<TStoreAnswer()> Run;
    std::optional<TStoreAnswer> Answer; // guarded by the keeper's mutex
};

// The key in memory and the one thread that talks to the store. Never destroyed: at the end of
// the program its thread may still wait on a store that does not answer, and is left to it.
class TKeyKeeper {
public:
    static TKeyKeeper& Instance() {
        static TKeyKeeper* const keeper = new TKeyKeeper;
        return *keeper;
    }

    std::optional<std::string> Current() {
        std::unique_lock lock(FMutex);
        LoadOnce(lock);
        FChanged.wait_for(lock, WorkerWait, [this] { return FLoaded; });
        return FKey;
    }

    void Prepare() {
        std::unique_lock lock(FMutex);
        LoadOnce(lock);
    }

    TAccessKeyState State() {
        std::unique_lock lock(FMutex);
        LoadOnce(lock);
        FChanged.wait_for(lock, WindowWait, [this] { return FStoreAnswers.has_value(); });
        return {FKey.has_value(),
                FStoreAnswers.value_or(false) ? TKeyKeeping::Stored : TKeyKeeping::ThisRunOnly};
    }

    TKeyKeeping Save(std::string key) {
        auto job = std::make_shared<TStoreJob>();
        job->Run = [key] { return WriteCredential(AccessKeyCredential, key); };
        std::unique_lock lock(FMutex);
        const TStoreAnswer answer = RunWithin(lock, job, WindowWait);
        if (answer == TStoreAnswer::Failed) {
            return TKeyKeeping::NotKept;
        }
        SetKey(std::move(key));
        return answer == TStoreAnswer::Done ? TKeyKeeping::Stored : TKeyKeeping::ThisRunOnly;
    }

    bool Forget() {
        auto job = std::make_shared<TStoreJob>();
        job->Run = [] { return DeleteCredential(AccessKeyCredential); };
        std::unique_lock lock(FMutex);
        if (RunWithin(lock, job, WindowWait) == TStoreAnswer::Failed) {
            return false;
        }
        SetKey(std::nullopt);
        return true;
    }

private:
    TKeyKeeper() = default;

    // What the user gave last is the key, whatever a store's late answer to the first read says.
    void SetKey(std::optional<std::string> key) {
        FKey = std::move(key);
        FLoaded = true;
        ++FGeneration;
        FChanged.notify_all();
    }

    void LoadOnce(const std::unique_lock<std::mutex>& lock) {
        if (FLoadQueued) {
            return;
        }
        FLoadQueued = true;
        const unsigned generation = FGeneration;
        auto job = std::make_shared<TStoreJob>();
        job->Run = [this, generation] {
            TStoredSecret stored = ReadCredential(AccessKeyCredential);
            const std::lock_guard guard(FMutex);
            if (generation == FGeneration) {
                FKey = std::move(stored.Secret);
                FLoaded = true;
            }
            return stored.Answer;
        };
        Queue(lock, job);
    }

    // The store's answer, or NoStore when it gives none within wait; the job still runs, and a
    // late answer still tells whether the store works.
    TStoreAnswer RunWithin(std::unique_lock<std::mutex>& lock,
                           const std::shared_ptr<TStoreJob>& job,
                           std::chrono::steady_clock::duration wait) {
        Queue(lock, job);
        FChanged.wait_for(lock, wait, [&job] { return job->Answer.has_value(); });
        return job->Answer.value_or(TStoreAnswer::NoStore);
    }

    void Queue(const std::unique_lock<std::mutex>&, std::shared_ptr<TStoreJob> job) {
        FJobs.push_back(std::move(job));
        if (!FThreadStarted) {
            FThreadStarted = true;
            std::thread([this] { RunJobs(); }).detach();
        }
        FChanged.notify_all();
    }

    [[noreturn]] void RunJobs() {
        std::unique_lock lock(FMutex);
        for (;;) {
            FChanged.wait(lock, [this] { return !FJobs.empty(); });
            const std::shared_ptr<TStoreJob> job = std::move(FJobs.front());
            FJobs.pop_front();
            lock.unlock();
            const TStoreAnswer answer = job->Run();
            lock.lock();
            job->Answer = answer;
            FStoreAnswers = answer != TStoreAnswer::NoStore;
            FChanged.notify_all();
        }
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    // All guarded by FMutex.
    std::deque<std::shared_ptr<TStoreJob>> FJobs;
    bool FThreadStarted = false;
    bool FLoadQueued = false;
    bool FLoaded = false; // FKey holds the store's key, or the user's since
    unsigned FGeneration = 0;
    std::optional<std::string> FKey;
    std::optional<bool> FStoreAnswers; // unknown until the store's first answer
};

} // namespace

std::optional<std::string> CurrentAccessKey() {
    return TKeyKeeper::Instance().Current();
}

void PrepareAccessKey() {
    TKeyKeeper::Instance().Prepare();
}

TKeyKeeping SaveAccessKey(std::string key) {
    return TKeyKeeper::Instance().Save(std::move(key));
}

bool RemoveAccessKey() {
    return TKeyKeeper::Instance().Forget();
}

TAccessKeyState AccessKeyState() {
    return TKeyKeeper::Instance().State();
}

TKeyProblem ProblemOfAccessKey(std::u16string_view key) {
    if (key.empty()) {
        return TKeyProblem::Empty;
    }
    bool ascii = true;
    for (const char16_t unit : key) {
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0) || IsSpace(unit)) {
            return TKeyProblem::SpaceOrControl;
        }
        ascii = ascii && unit < 0x80;
    }
    if (key.size() > MaxAccessKeyLength) {
        return TKeyProblem::TooLong;
    }
    // The key goes out in a header, whose text is ASCII.
    return ascii ? TKeyProblem::None : TKeyProblem::NotAscii;
}
