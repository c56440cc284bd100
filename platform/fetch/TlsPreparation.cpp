// SPDX-License-Identifier: MIT

// The TLS set-up's one thread, started by the network thread as it starts (PrepareTls) and
// joined before the first connection (WaitForTlsSetUp).

#include "platform/fetch/SystemNetwork.h"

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
