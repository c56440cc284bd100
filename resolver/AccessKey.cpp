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

// One store operation, its answer filled in on the store's thread. Settle, where there is one,
// runs there under the keeper's mutex with the answer, however late it comes.
struct TStoreJob {
    std::function<TStoreAnswer()> Run;
    std::function<void(TStoreAnswer)> Settle;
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

    std::optional<TSecret> Current() {
        std::unique_lock lock(FMutex);
        LoadOnce(lock);
        RetryRemoval(lock);
        FChanged.wait_for(lock, WorkerWait, [this] { return FLoaded; });
        return FKey;
    }

    void Prepare() {
        std::unique_lock lock(FMutex);
        LoadOnce(lock);
        RetryRemoval(lock);
    }

    TAccessKeyState State() {
        std::unique_lock lock(FMutex);
        LoadOnce(lock);
        RetryRemoval(lock);
        FChanged.wait_for(lock, WindowWait, [this] { return FStoreAnswers.has_value(); });
        return {FKey.has_value(),
                FStoreAnswers.value_or(false) ? TKeyKeeping::Stored : TKeyKeeping::ThisRunOnly,
                FStoredKeyProblem, FRemovalPending};
    }

    TKeyProblem StoredKeyProblem() {
        const std::lock_guard lock(FMutex);
        return FStoredKeyProblem;
    }

    TKeyKeeping Save(TSecret key) {
        std::unique_lock lock(FMutex);
        // The first read goes before the write, so that its answer cannot undo this save.
        LoadOnce(lock);
        auto job = std::make_shared<TStoreJob>();
        job->Run = [key] { return WriteCredential(AccessKeyCredential, key); };
        // A key stored over one whose removal is pending replaces it, unless the user asked for
        // a removal since.
        job->Settle = [this, removals = FRemovals](TStoreAnswer answer) {
            --FWritesInFlight;
            if (answer == TStoreAnswer::Done && removals == FRemovals) {
                FRemovalPending = false;
            }
        };
        ++FWritesInFlight;
        const std::optional<TStoreAnswer> answer = RunWithin(lock, job, WindowWait);
        if (answer == TStoreAnswer::Failed) {
            return TKeyKeeping::NotKept;
        }
        SetKey(std::move(key));
        if (!answer) {
            return TKeyKeeping::NotConfirmed;
        }
        return answer == TStoreAnswer::Done ? TKeyKeeping::Stored : TKeyKeeping::ThisRunOnly;
    }

    TKeyRemoval Forget() {
        std::unique_lock lock(FMutex);
        LoadOnce(lock);
        // Out of use at once: a key the user took back is not sent, whatever the store does.
        SetKey(std::nullopt);
        ++FRemovals;
        FRemovalPending = true;
        FRetryQueued = true;
        const std::optional<TStoreAnswer> answer = RunWithin(lock, DeleteJob(), WindowWait);
        if (!FRemovalPending) {
            return TKeyRemoval::Removed;
        }
        return answer == TStoreAnswer::Failed ? TKeyRemoval::Refused : TKeyRemoval::NotConfirmed;
    }

private:
    TKeyKeeper() = default;

    // What the user gave last is the key, whatever a store's late answer to the first read says.
    void SetKey(std::optional<TSecret> key) {
        FKey = std::move(key);
        FStoredKeyProblem = TKeyProblem::None;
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
            // Held to the rule for a typed key: another program may have written anything there.
            const TKeyProblem problem =
                stored.Secret ? ProblemOfAccessKey(*stored.Secret) : TKeyProblem::None;
            if (problem != TKeyProblem::None) {
                stored.Secret.reset();
            }
            const std::lock_guard guard(FMutex);
            if (generation == FGeneration) {
                FKey = std::move(stored.Secret);
                FStoredKeyProblem = problem;
                FLoaded = true;
            }
            return stored.Answer;
        };
        Queue(lock, job);
    }

    std::shared_ptr<TStoreJob> DeleteJob() {
        auto job = std::make_shared<TStoreJob>();
        job->Run = [] { return DeleteCredential(AccessKeyCredential); };
        job->Settle = [this](TStoreAnswer answer) {
            FRetryQueued = false;
            // With no store at all, nothing was kept to delete; a store that answered before
            // and is out of reach now may still hold the key.
            if (answer == TStoreAnswer::Done ||
                (answer == TStoreAnswer::NoStore && !FStoreAnswered)) {
                FRemovalPending = false;
            }
        };
        return job;
    }

    // A delete the store has not confirmed is tried again, one at a time, as the key is next
    // asked for; not behind a save, which would replace the stored key, lest it delete the new one.
    void RetryRemoval(const std::unique_lock<std::mutex>& lock) {
        if (!FRemovalPending || FRetryQueued || FWritesInFlight > 0) {
            return;
        }
        FRetryQueued = true;
        Queue(lock, DeleteJob());
    }

    // The store's answer, or none when it gives none within wait; the job still runs, and a late
    // answer still settles what it did.
    std::optional<TStoreAnswer> RunWithin(std::unique_lock<std::mutex>& lock,
                                          const std::shared_ptr<TStoreJob>& job,
                                          std::chrono::steady_clock::duration wait) {
        Queue(lock, job);
        FChanged.wait_for(lock, wait, [&job] { return job->Answer.has_value(); });
        return job->Answer;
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
            if (job->Settle) {
                job->Settle(answer);
            }
            FStoreAnswers = answer != TStoreAnswer::NoStore;
            FStoreAnswered = FStoreAnswered || *FStoreAnswers;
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
    std::optional<TSecret> FKey;
    TKeyProblem FStoredKeyProblem = TKeyProblem::None;
    std::optional<bool> FStoreAnswers; // unknown until the store's first answer
    bool FStoreAnswered = false;       // the store has answered at least once this run
    // A removal the store has not confirmed: the key stays out of use and its delete is retried.
    bool FRemovalPending = false;
    bool FRetryQueued = false;
    unsigned FRemovals = 0;
    unsigned FWritesInFlight = 0;
};

} // namespace

std::optional<TSecret> CurrentAccessKey() {
    return TKeyKeeper::Instance().Current();
}

void PrepareAccessKey() {
    TKeyKeeper::Instance().Prepare();
}

TKeyKeeping SaveAccessKey(TSecret key) {
    return TKeyKeeper::Instance().Save(std::move(key));
}

TKeyRemoval RemoveAccessKey() {
    return TKeyKeeper::Instance().Forget();
}

TAccessKeyState AccessKeyState() {
    return TKeyKeeper::Instance().State();
}

TKeyProblem StoredAccessKeyProblem() {
    return TKeyKeeper::Instance().StoredKeyProblem();
}

namespace {

// The rule over a key's UTF-16 code units, as each comes.
class TKeyCheck {
public:
    bool Take(char16_t unit) {
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0) || IsSpace(unit)) {
            return false;
        }
        FAscii = FAscii && unit < 0x80;
        ++FLength;
        return true;
    }

    TKeyProblem Problem() const {
        if (FLength == 0) {
            return TKeyProblem::Empty;
        }
        if (FLength > MaxAccessKeyLength) {
            return TKeyProblem::TooLong;
        }
        // The key goes out in a header, whose text is ASCII.
        return FAscii ? TKeyProblem::None : TKeyProblem::NotAscii;
    }

private:
    bool FAscii = true;
    std::size_t FLength = 0;
};

// The code point of the UTF-8 sequence at `at`, moving past it; U+FFFD for a byte that begins
// none, as TextOfUtf8 reads it. Decoded here so that the key's text is never copied out.
char32_t NextCodePoint(std::string_view bytes, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(bytes[at++]);
    if (lead < 0x80) {
        return lead;
    }
    const int length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF5) {
        return 0xFFFD;
    }
    char32_t point = lead & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) {
        if (at >= bytes.size() || (static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        point = point << 6 | (static_cast<unsigned char>(bytes[at++]) & 0x3F);
    }
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    return overlong || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000) ? 0xFFFD : point;
}

} // namespace

TKeyProblem ProblemOfAccessKey(std::u16string_view key) {
    TKeyCheck check;
    for (const char16_t unit : key) {
        if (!check.Take(unit)) {
            return TKeyProblem::SpaceOrControl;
        }
    }
    return check.Problem();
}

TKeyProblem ProblemOfAccessKey(const TSecret& key) {
    const std::string_view bytes = key.View();
    TKeyCheck check;
    for (std::size_t at = 0; at < bytes.size();) {
        const char32_t point = NextCodePoint(bytes, at);
        const bool taken =
            point < 0x10000
                ? check.Take(static_cast<char16_t>(point))
                : check.Take(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10))) &&
                      check.Take(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        if (!taken) {
            return TKeyProblem::SpaceOrControl;
        }
    }
    return check.Problem();
}
