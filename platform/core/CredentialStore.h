// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Secret.h"
#include "platform/core/Text.h"

#include <optional>
#include <string>

// One secret of the user's in the system's credential store: the Credential Manager on Windows,
// the Secret Service on Linux. The store is another process on Linux, one that may be slow to
// answer or not answer at all: each call may wait on it, so none belongs on a window's thread.

// Which secret: Name identifies it in the store (the Windows target, the Secret Service schema);
// Label is what the system's own manager of secrets shows the user.
struct TCredential {
    TString Name;
    TString Label;
};

enum class TStoreAnswer {
    Done,    // the store did as asked
    NoStore, // no store answered: none runs, none can be reached, or it did not answer in time
    Failed,  // the store answered with a refusal (locked, a prompt dismissed, an error of its own)
};

struct TStoredSecret {
    TStoreAnswer Answer = TStoreAnswer::NoStore;
    std::optional<TSecret> Secret; // with Done: the secret, or none when the store has none
};

TStoredSecret ReadCredential(const TCredential& credential);                        // system
TStoreAnswer WriteCredential(const TCredential& credential, const TSecret& secret); // system
// Done also when the store had no such secret.
TStoreAnswer DeleteCredential(const TCredential& credential); // system
