// SPDX-License-Identifier: MIT
// The access key in memory and in the system's credential store. Each case needs a process of
// its own, since the key is read from the store once per run: CTest runs them one by one, with
// the store each needs (tests/CMakeLists.txt).

#include "platform/core/CredentialStore.h"
#include "resolver/AccessKey.h"

#include <chrono>
#include <cstdlib>
#include <doctest.h>
#include <functional>
#include <string>
#include <thread>

namespace {

// Made up; never a real key.
const TSecret StoredKey("made-up-key-0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const TSecret NewKey("another-made-up-key-1234567890abcdef");

// The program's own entry, as the resolver names it.
const TCredential ProgramCredential{u"org.quorbel.Quorbel.AccessKey", u""};

std::optional<TSecret> stored() {
    const TStoredSecret secret = ReadCredential(ProgramCredential);
    REQUIRE(secret.Answer == TStoreAnswer::Done);
    return secret.Secret;
}

// Waits for what a late answer of the store brings about.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Stops or resumes the private Secret Service of tests/secret_service/run.sh.
void signalStore(const std::string& signal) {
    const std::string command = "kill -" + signal + " \"$QUORBEL_SECRET_SERVICE_PID\"";
    REQUIRE(std::getenv("QUORBEL_SECRET_SERVICE_PID") != nullptr);
    REQUIRE(std::system(command.c_str()) == 0);
}

} // namespace

TEST_CASE("a key in the store is read on first use, replaced and removed there") {
    // A key from an earlier run.
    REQUIRE(WriteCredential(ProgramCredential, StoredKey) == TStoreAnswer::Done);
    CHECK(CurrentAccessKey() == StoredKey);
    CHECK(AccessKeyState().HasKey);
    CHECK(AccessKeyState().Keeping == TKeyKeeping::Stored);

    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::Stored);
    CHECK(CurrentAccessKey() == NewKey);
    CHECK(stored() == NewKey);

    CHECK(RemoveAccessKey() == TKeyRemoval::Removed);
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(stored() == std::nullopt);
    CHECK_FALSE(AccessKeyState().HasKey);
    CHECK_FALSE(AccessKeyState().RemovalPending);
    // Removing what is not there is no failure.
    CHECK(DeleteCredential(ProgramCredential) == TStoreAnswer::Done);
    CHECK(RemoveAccessKey() == TKeyRemoval::Removed);
}

TEST_CASE("a stored key that breaks the rule for a typed one is not used, and said so") {
    // Written by another program: a line break after the key.
    REQUIRE(WriteCredential(ProgramCredential, TSecret(std::string(StoredKey.View()) + "\n")) ==
            TStoreAnswer::Done);
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(StoredAccessKeyProblem() == TKeyProblem::SpaceOrControl);
    const TAccessKeyState state = AccessKeyState();
    CHECK_FALSE(state.HasKey);
    CHECK(state.StoredKeyProblem == TKeyProblem::SpaceOrControl);
    // A key the user gives replaces it.
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::Stored);
    CHECK(StoredAccessKeyProblem() == TKeyProblem::None);
    CHECK(CurrentAccessKey() == NewKey);
    CHECK(stored() == NewKey);
    CHECK(RemoveAccessKey() == TKeyRemoval::Removed);
}

TEST_CASE("with no store the key is kept for this run only") {
    CHECK(ReadCredential(ProgramCredential).Answer == TStoreAnswer::NoStore);
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(AccessKeyState().Keeping == TKeyKeeping::ThisRunOnly);
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::ThisRunOnly);
    CHECK(CurrentAccessKey() == NewKey);
    CHECK(AccessKeyState().HasKey);
    CHECK(RemoveAccessKey() == TKeyRemoval::Removed);
    CHECK(CurrentAccessKey() == std::nullopt);
}

TEST_CASE("a key saved before the store is first read stays") {
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::ThisRunOnly);
    // A first read made after the save would take the key away once it ends, a few milliseconds
    // on with no store to ask; nothing here tells when, so the key is watched for a second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until && CurrentAccessKey() == NewKey) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CHECK(CurrentAccessKey() == NewKey);
}

TEST_CASE("a store that never answers holds nobody up for long") {
    // The window's calls come back while the store is still silent, not confirmed; the key the
    // user gave is used for the run, the one the user took back is not.
    CHECK(AccessKeyState().Keeping == TKeyKeeping::ThisRunOnly);
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::NotConfirmed);
    CHECK(CurrentAccessKey() == NewKey);
    CHECK(RemoveAccessKey() == TKeyRemoval::NotConfirmed);
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(AccessKeyState().RemovalPending);
}

TEST_CASE("a store that stalls: its late answers are the truth") {
    REQUIRE(WriteCredential(ProgramCredential, StoredKey) == TStoreAnswer::Done);
    CHECK(CurrentAccessKey() == StoredKey);

    signalStore("STOP");
    CHECK(RemoveAccessKey() == TKeyRemoval::NotConfirmed);
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(AccessKeyState().RemovalPending);
    signalStore("CONT");
    // The delete still queued lands; nothing is left for the next run to send.
    CHECK(eventually([] { return !AccessKeyState().RemovalPending; }));
    CHECK(stored() == std::nullopt);

    signalStore("STOP");
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::NotConfirmed);
    CHECK(CurrentAccessKey() == NewKey);
    signalStore("CONT");
    // The late write is what the store keeps, and the dialog then says so.
    CHECK(eventually([] { return stored() == NewKey; }));
    CHECK(AccessKeyState().Keeping == TKeyKeeping::Stored);
    CHECK(RemoveAccessKey() == TKeyRemoval::Removed);
}

TEST_CASE("a store that refuses leaves the key as it was") {
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::NotKept);
    CHECK(CurrentAccessKey() == std::nullopt);
    // It answered: a key would be kept there once it takes one.
    CHECK(AccessKeyState().Keeping == TKeyKeeping::Stored);
}

TEST_CASE("a malformed key is refused with its reason") {
    struct TRow {
        const char* name;
        std::u16string key;
        TKeyProblem problem;
    };
    const TRow rows[] = {
        {"a service key",
         u"0123abcdef0123abcdef0123abcdef0123abcdef0123abcdef0123abcdef0123abcdef0123abcdef0123",
         TKeyProblem::None},
        {"empty", u"", TKeyProblem::Empty},
        {"a space inside", u"abc def", TKeyProblem::SpaceOrControl},
        {"a trailing line break", u"abcdef\n", TKeyProblem::SpaceOrControl},
        {"a tab", u"\tabcdef", TKeyProblem::SpaceOrControl},
        {"a no-break space", u"abc\u00A0def", TKeyProblem::SpaceOrControl},
        {"a C1 control", u"abc\u0085def", TKeyProblem::SpaceOrControl},
        {"DEL", u"abc\u007Fdef", TKeyProblem::SpaceOrControl},
        {"at the bound", std::u16string(MaxAccessKeyLength, u'a'), TKeyProblem::None},
        {"over the bound", std::u16string(MaxAccessKeyLength + 1, u'a'), TKeyProblem::TooLong},
        {"Cyrillic", u"ключ", TKeyProblem::NotAscii},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            CHECK(ProblemOfAccessKey(row.key) == row.problem);
        }
    }
}
