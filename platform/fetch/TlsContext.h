// SPDX-License-Identifier: MIT
#pragma once

// TLS's set-up on a thread of its own and what TLS keeps for the network thread's life, the same
// on both systems (TlsContext.cpp); the context's state and the set-up itself are the system's
// (TlsStream.h).

#include <memory>

// Across the fetch, Prepare… starts a thing in the background and returns at once; SetUp… does it
// now, on the caller's thread.
//
// Runs SetUpTls on a thread of its own, once, so that it goes by beside the proxy's settings,
// the lookup and the connect.
void PrepareTls();
// Waits for PrepareTls's set-up, if one runs: a TTlsContext does before its first connection,
// and before it goes, so that the set-up does not run on into the end of the program.
void WaitForTlsSetUp();

// What TLS keeps for the life of the network thread: the system's context and its session
// cache, so that a new connection to the same server resumes the last session.
class TTlsContext {
public:
    TTlsContext();
    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    // The system's context and cache, made on first use once the set-up has run: throws
    // ELoadError when the system refuses, and tries again on the next call.
    struct TState;
    TState& State();

private:
    // The system's, in its TlsStream.cpp: TState is complete there alone.
    static TState* NewState();
    struct TStateFree {
        void operator()(TState* state) const;
    };
    std::unique_ptr<TState, TStateFree> FState;
};
