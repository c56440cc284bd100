// SPDX-License-Identifier: MIT
// system

#include "platform/core/linux/SharedLibrary.h"
#include "platform/fetch/FetchService.h"

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The module sits at a fixed place beside the executable (QUORBEL_FETCH_MODULE is relative to
// the executable's folder, the same in the build tree and once installed), never on a search
// path: nothing outside the installation can stand in for it.
std::string FetchModulePath() {
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof executable)) {
        return {};
    }
    std::string path(executable, static_cast<std::size_t>(length));
    path.erase(path.rfind('/') + 1);
    return path + QUORBEL_FETCH_MODULE;
}

// The module once its entry has run: held here, never unmapped, so that it stays owned.
TSharedLibrary* KeptModule = nullptr;

TFetchService* LoadFetchService() {
    const std::string path = FetchModulePath();
    if (path.empty()) {
        return nullptr;
    }
    // Resolved whole now, so that a broken module fails here rather than inside a lookup. Kept
    // for the process's life once its entry has run, never unmapped: its network thread runs
    // until the end of the program.
    auto module = std::make_unique<TSharedLibrary>(path);
    const auto entry = module->Function<TFetchModuleEntry>(FetchModuleEntryName);
    if (entry == nullptr) {
        return nullptr;
    }
    KeptModule = module.release();
    return entry(FetchModuleInterface, &FetchTargetFor);
}

// The network module, loaded once on a thread of its own: the key press that asks for it first
// goes on at once, while the dynamic linker maps TLS and its libraries.
class TFetchModule {
public:
    static TFetchModule& Instance() {
        static TFetchModule module;
        return module;
    }

    TFetchModule(const TFetchModule&) = delete;
    TFetchModule& operator=(const TFetchModule&) = delete;

    // The loader is detached, so that a process that ends at once (_exit) leaves no thread
    // unjoined; an orderly end waits here for it to be done with this object.
    ~TFetchModule() {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return !FLoading; });
    }

    // Waits for the load; null when the module could not be loaded.
    TFetchService* Service() {
        std::unique_lock lock(FMutex);
        StartLoading(lock);
        FChanged.wait(lock, [this] { return FLoaded; });
        return FService;
    }

    // Returns at once. The address is prepared as soon as the module is there.
    void Prepare(const TString& address) {
        std::unique_lock lock(FMutex);
        if (FLoaded) {
            TFetchService* service = FService;
            lock.unlock();
            if (service != nullptr) {
                service->Prepare(address);
            }
            return;
        }
        FPrepareOnLoad = address;
        StartLoading(lock);
    }

private:
    TFetchModule() = default;

    void StartLoading(const std::unique_lock<std::mutex>&) {
        if (FLoading || FLoaded) {
            return;
        }
        std::thread([this] {
            TFetchService* service = LoadFetchService();
            std::optional<TString> prepare;
            {
                std::lock_guard lock(FMutex);
                FService = service;
                FLoaded = true;
                prepare.swap(FPrepareOnLoad);
            }
            FChanged.notify_all();
            if (service != nullptr && prepare) {
                service->Prepare(*prepare);
            }
            // Notified under the lock: once it is released, this object may be gone.
            std::lock_guard lock(FMutex);
            FLoading = false;
            FChanged.notify_all();
        }).detach();
        FLoading = true;
    }

    std::mutex FMutex;
    std::condition_variable FChanged;      // FLoaded or FLoading changed
    bool FLoading = false;                 // guarded by FMutex: the loader runs
    bool FLoaded = false;                  // guarded by FMutex
    TFetchService* FService = nullptr;     // guarded by FMutex; set once, with FLoaded
    std::optional<TString> FPrepareOnLoad; // guarded by FMutex
};

} // namespace

TFetchService* FetchService() {
    return TFetchModule::Instance().Service();
}

void PrepareFetchService(const TString& address) {
    TFetchModule::Instance().Prepare(address);
}
