// SPDX-License-Identifier: MIT
// The access key in memory and in the system's credential store. Each case needs a process of
// its own, since the key is read from the store once per run: CTest runs them one by one, with
// the store each needs (tests/CMakeLists.txt).

#include "platform/core/CredentialStore.h"
#include "resolver/AccessKey.h"

#include <doctest.h>
#include <string>

namespace {

// Made up; never a real key.
const std::string StoredKey = "made-up-key-0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string NewKey = "another-made-up-key-1234567890abcdef";

// The program's own entry, as the resolver names it.
const TCredential ProgramCredential{u"org.quorbel.Quorbel.AccessKey", u""};

std::optional<std::string> stored() {
    const TStoredSecret secret = ReadCredential(ProgramCredential);
    REQUIRE(secret.Answer == TStoreAnswer::Done);
    return secret.Secret;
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

    CHECK(RemoveAccessKey());
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(stored() == std::nullopt);
    CHECK_FALSE(AccessKeyState().HasKey);
    // Removing what is not there is no failure.
    CHECK(DeleteCredential(ProgramCredential) == TStoreAnswer::Done);
    CHECK(RemoveAccessKey());
}

TEST_CASE("with no store the key is kept for this run only") {
    CHECK(ReadCredential(ProgramCredential).Answer == TStoreAnswer::NoStore);
    CHECK(CurrentAccessKey() == std::nullopt);
    CHECK(AccessKeyState().Keeping == TKeyKeeping::ThisRunOnly);
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::ThisRunOnly);
    CHECK(CurrentAccessKey() == NewKey);
    CHECK(AccessKeyState().HasKey);
    CHECK(RemoveAccessKey());
    CHECK(CurrentAccessKey() == std::nullopt);
}

TEST_CASE("a store that never answers holds nobody up for long") {
    // The window's calls come back while the store is still silent, with the key in memory.
    CHECK(AccessKeyState().Keeping == TKeyKeeping::ThisRunOnly);
    CHECK(SaveAccessKey(NewKey) == TKeyKeeping::ThisRunOnly);
    CHECK(CurrentAccessKey() == NewKey);
    CHECK(RemoveAccessKey());
    CHECK(CurrentAccessKey() == std::nullopt);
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
