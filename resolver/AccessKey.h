// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// The VK access key the user gave the program, if any. Without one, lookups go out as they always
// have; with one, they follow VK's current contract. The key is a secret: it lives in the system's
// credential store and in memory, and goes nowhere but into a request's Authorization header.

// How a key the user gave is kept.
enum class TKeyKeeping {
    Stored,      // in the system's credential store, for later runs too
    ThisRunOnly, // no credential store answered: in memory until the program ends
};

// The key for a lookup about to go out, or std::nullopt when the user has given none. The first
// call may wait on the system's credential store: make it on a worker's thread. Thread-safe.
std::optional<std::string> CurrentAccessKey();

// Keeps a key the user gave, for the lookups that start afterwards. Thread-safe.
TKeyKeeping SaveAccessKey(std::string key);

// Forgets the key, in memory and in the credential store. Thread-safe.
void RemoveAccessKey();
