// SPDX-License-Identifier: MIT

// The TLS set-up's one thread, started by the network thread as it starts (PrepareTls) and
// joined before the first connection (WaitForTlsSetUp), and the context that waits for it.

#include "platform/fetch/TlsContext.h"

#include "platform/fetch/TlsStream.h"

#include <mutex>
#include <system_error>
#include <thread>

namespace {

class TTlsPreparation {
public:
    static TTlsPreparation& Instance() {
        // Never destroyed: a program that ends before its first connection leaves it be.
        static TTlsPreparation* const instance = new TTlsPreparation;
        return *instance;
    }

    void Start() {
        const std::lock_guard lock(FLock);
        if (FStarted) {
            return;
        }
        FStarted = true;
        try {
            FThread = std::thread(&SetUpTls);
        } catch (const std::system_error&) {
            // No thread for it: the first connection sets TLS up itself.
        }
    }

    void Wait() {
        const std::lock_guard lock(FLock);
        if (FThread.joinable()) {
            FThread.join();
        }
    }

private:
    std::mutex FLock;
    std::thread FThread; // guarded by FLock
    bool FStarted = false;
};

} // namespace

void PrepareTls() {
    TTlsPreparation::Instance().Start();
}

void WaitForTlsSetUp() {
    TTlsPreparation::Instance().Wait();
}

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
