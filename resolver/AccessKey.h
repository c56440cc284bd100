// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Secret.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The VK access key the user gave the program, if any. Without one, lookups go out as they always
// have; with one, they follow VK's current contract. The key is a secret: it lives in the system's
// credential store and in memory, and goes nowhere but into a request's Authorization header.
//
// The store is read once, on a thread of its own, when a key is first asked for; every store
// operation runs there in turn, a save or a removal after that first read. The calls below that a
// window makes (saving, removing, asking where a key is kept) wait for the store a short while at
// most; what the store has not answered by then is reported as not confirmed, never as done.

// How a key the user gave is kept.
enum class TKeyKeeping {
    Stored,       // in the system's credential store, for later runs too
    ThisRunOnly,  // no credential store answered: in memory until the program ends
    NotKept,      // the store refused it: the previous key, if any, stands, here and in the store
    NotConfirmed, // the store did not answer in time: the key is used for this run, and whether
                  // the store keeps it for later runs is not known
};

// The key for a lookup about to go out, or std::nullopt when the user has given none. The first
// call may wait on the system's credential store: make it on a worker's thread. Thread-safe.
std::optional<TSecret> CurrentAccessKey();

// Has the store read in the background, so that the lookup about to go out does not wait on it.
// Never waits. Thread-safe.
void PrepareAccessKey();

// Keeps a key the user gave, for the lookups that start afterwards. Thread-safe.
TKeyKeeping SaveAccessKey(TSecret key);

// How a removal ended. The key is out of use at once, whatever the store answers; where the store
// has not confirmed the delete, it is tried again with each later use of the key, so that a key
// the user took back is not sent, this run or, once the store answers, the next.
enum class TKeyRemoval {
    Removed,      // gone, here and in the store
    Refused,      // the store refused to delete it: it may stay there until a retry succeeds
    NotConfirmed, // the store did not answer in time
};

// Forgets the key, in memory and in the credential store. Thread-safe.
TKeyRemoval RemoveAccessKey();

// What a window shows: whether a key is given, and where one is or would be kept (Stored or
// ThisRunOnly). Waits for the store's first answer a short while at most. Thread-safe.
// Why a key as typed cannot be a VK access key, or None. VK's keys are long runs of Latin letters
// and digits; the bound keeps a pasted text from going out as a header.
enum class TKeyProblem { None, Empty, SpaceOrControl, TooLong, NotAscii };
constexpr std::size_t MaxAccessKeyLength = 512; // in characters
TKeyProblem ProblemOfAccessKey(std::u16string_view key);
// The same for a key's UTF-8 bytes, read where they lie.
TKeyProblem ProblemOfAccessKey(const TSecret& key);

struct TAccessKeyState {
    bool HasKey = false;
    TKeyKeeping Keeping = TKeyKeeping::ThisRunOnly;
    // The key found in the store breaks the rule for a typed one, and is not used.
    TKeyProblem StoredKeyProblem = TKeyProblem::None;
    // A removal the store has not confirmed yet.
    bool RemovalPending = false;
};
TAccessKeyState AccessKeyState();

// What was wrong with the key found in the store, once it has been read. Never waits.
TKeyProblem StoredAccessKeyProblem();
