// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The VK access key the user gave the program, if any. Without one, lookups go out as they always
// have; with one, they follow VK's current contract. The key is a secret: it lives in the system's
// credential store and in memory, and goes nowhere but into a request's Authorization header.
//
// The store is read once, on a thread of its own, when a key is first asked for; every store
// operation runs there in turn. The calls below that a window makes (saving, removing, asking
// where a key is kept) wait for the store a short while at most: a store that does not answer in
// that time counts as none for this run, and the key is kept in memory.

// How a key the user gave is kept.
enum class TKeyKeeping {
    Stored,      // in the system's credential store, for later runs too
    ThisRunOnly, // no credential store answered: in memory until the program ends
    NotKept,     // the store refused it: the previous key, if any, stands, here and in the store
};

// The key for a lookup about to go out, or std::nullopt when the user has given none. The first
// call may wait on the system's credential store: make it on a worker's thread. Thread-safe.
std::optional<std::string> CurrentAccessKey();

// Has the store read in the background, so that the lookup about to go out does not wait on it.
// Never waits. Thread-safe.
void PrepareAccessKey();

// Keeps a key the user gave, for the lookups that start afterwards. Thread-safe.
TKeyKeeping SaveAccessKey(std::string key);

// Forgets the key, in memory and in the credential store. False when the store refused: the key
// then stands, here and in the store. Thread-safe.
bool RemoveAccessKey();

// What a window shows: whether a key is given, and where one is or would be kept (Stored or
// ThisRunOnly). Waits for the store's first answer a short while at most. Thread-safe.
struct TAccessKeyState {
    bool HasKey = false;
    TKeyKeeping Keeping = TKeyKeeping::ThisRunOnly;
};
TAccessKeyState AccessKeyState();

// Why a key as typed cannot be a VK access key, or None. VK's keys are long runs of Latin letters
// and digits; the bound keeps a pasted text from going out as a header.
enum class TKeyProblem { None, Empty, SpaceOrControl, TooLong, NotAscii };
constexpr std::size_t MaxAccessKeyLength = 512; // in characters
TKeyProblem ProblemOfAccessKey(std::u16string_view key);
