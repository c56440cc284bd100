// SPDX-License-Identifier: MIT

#include "platform/fetch/SystemNetwork.h"

TTlsContext::TTlsContext() = default;

// The set-up may still run on its own thread: it is not left to run on into the end of the
// program.
TTlsContext::~TTlsContext() {
    WaitForTlsSetUp();
}

TTlsContext::TState& TTlsContext::State() {
    if (!FState) {
        // The system's first context waits for what the set-up does once (its libraries, its
        // configuration) rather than do it again beside it.
        WaitForTlsSetUp();
        FState.reset(NewState());
    }
    return *FState;
}
