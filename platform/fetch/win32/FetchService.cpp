// SPDX-License-Identifier: MIT

// The program's one network thread, started on the first fetch or warm-up, with the one client
// on it; linked into the program, as Windows has its sockets and TLS from the start.

#include "platform/core/Exceptions.h"
#include "platform/core/HttpsFetch.h"
#include "platform/fetch/win32/FetchUrl.h"
#include "platform/fetch/win32/HttpsClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The caller waits a little longer than the network thread's own total deadline, which ends
// every fetch first; this only keeps a caller from waiting on a network thread that is gone.
constexpr std::chrono::milliseconds WaitBeyondDeadline{2000};
// At the end of the program the thread is given this long to close its connection.
constexpr std::chrono::milliseconds StopWait{2000};

struct TFetchCall {
    TString Address;
    std::optional<std::string> BearerToken;
    bool PrepareOnly = false;
    // For a fetch: its outcome, set once under Mutex.
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::string Body;
    std::optional<TString> Error;

    void Finish(std::string body, std::optional<TString> error) {
        {
            std::lock_guard lock(Mutex);
            Body = std::move(body);
            Error = std::move(error);
            Finished = true;
        }
        Done.notify_all();
    }
};

class TNetworkThread : public std::enable_shared_from_this<TNetworkThread> {
public:
    TNetworkThread()
        : FWakeUp(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          FStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          FEnded(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    TNetworkThread(const TNetworkThread&) = delete;
    TNetworkThread& operator=(const TNetworkThread&) = delete;

    ~TNetworkThread() {
        for (const HANDLE handle : {FWakeUp, FStop, FEnded}) {
            if (handle != nullptr) {
                CloseHandle(handle);
            }
        }
    }

    // The thread holds its own reference: a thread left running at the end of the program (one
    // deep in a certificate download, say) never sees this object go.
    void Start() {
        if (FWakeUp == nullptr || FStop == nullptr || FEnded == nullptr) {
            FStopping = true;
            return;
        }
        std::thread([self = shared_from_this()] { self->Run(); }).detach();
    }

    // False once the thread is stopping.
    bool Post(std::shared_ptr<TFetchCall> call) {
        {
            std::lock_guard lock(FMutex);
            if (FStopping) {
                return false;
            }
            FInbox.push_back(std::move(call));
        }
        SetEvent(FWakeUp);
        return true;
    }

    // Ends the thread's waits at once, and gives it a moment to close its connection.
    void Stop() {
        {
            std::lock_guard lock(FMutex);
            if (FStopping) {
                return;
            }
            FStopping = true;
        }
        SetEvent(FStop);
        WaitForSingleObject(FEnded, static_cast<DWORD>(StopWait.count()));
    }

private:
    void Run() {
        WSADATA winsock;
        bool winsockStarted = false;
        try {
            winsockStarted = WSAStartup(MAKEWORD(2, 2), &winsock) == 0;
        } catch (const EXmlLoadError&) {
            // A system without Winsock: every fetch then fails as it reaches for a socket.
        }
        {
            THttpsClient client(FStop);
            const HANDLE handles[] = {FWakeUp, FStop};
            while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
                while (std::shared_ptr<TFetchCall> call = Next()) {
                    Serve(client, *call);
                }
            }
            // Stopping: whatever still waits fails at once.
            while (std::shared_ptr<TFetchCall> call = Next()) {
                call->Finish({}, TextOfAscii("the network thread has stopped"));
            }
        }
        if (winsockStarted) {
            WSACleanup();
        }
        SetEvent(FEnded);
    }

    std::shared_ptr<TFetchCall> Next() {
        std::lock_guard lock(FMutex);
        if (FInbox.empty()) {
            return nullptr;
        }
        std::shared_ptr<TFetchCall> call = std::move(FInbox.front());
        FInbox.pop_front();
        return call;
    }

    static void Serve(THttpsClient& client, TFetchCall& call) {
        if (call.PrepareOnly) {
            client.Prepare(call.Address);
            return;
        }
        try {
            call.Finish(client.Get(call.Address, call.BearerToken), std::nullopt);
        } catch (const EXmlLoadError& error) {
            call.Finish({}, error.Message());
        } catch (const std::exception&) {
            client.Drop();
            call.Finish({}, TextOfAscii("the fetch failed"));
        }
    }

    const HANDLE FWakeUp; // auto-reset: set whenever a call is posted
    const HANDLE FStop;   // manual-reset: the thread is to end
    const HANDLE FEnded;  // manual-reset: the thread has closed its connection
    std::mutex FMutex;
    std::deque<std::shared_ptr<TFetchCall>> FInbox; // guarded by FMutex
    bool FStopping = false;                         // guarded by FMutex
};

// Owns the network thread from its first use to the end of the program, when its destruction
// stops the thread; a caller still inside a fetch then keeps the object alive through its own
// reference.
class TNetwork {
public:
    static std::shared_ptr<TNetworkThread> Thread() {
        static TNetwork network;
        std::call_once(network.FStarted, [&] {
            network.FThread = std::make_shared<TNetworkThread>();
            network.FThread->Start();
        });
        return network.FThread;
    }

    ~TNetwork() {
        if (FThread) {
            FThread->Stop();
        }
    }

private:
    TNetwork() = default;

    std::once_flag FStarted;
    std::shared_ptr<TNetworkThread> FThread;
};

} // namespace

std::string FetchHttps(const TString& address, const std::optional<std::string>& bearerToken) {
    const std::optional<TFetchUrl> url = ParseHttpsUrl(address);
    if (!url) {
        throw EXmlLoadError(TextOfAscii("not an https address"));
    }
    if (bearerToken && !IsSendableBearerToken(*bearerToken)) {
        throw EXmlLoadError(TextOfAscii("the access key cannot go into a request"));
    }
    const std::chrono::milliseconds deadline =
        FetchTargetFor(TextOfAscii(url->Host), url->Port).Limits.TotalTimeout;
    const std::shared_ptr<TNetworkThread> thread = TNetwork::Thread();
    const auto call = std::make_shared<TFetchCall>();
    call->Address = address;
    call->BearerToken = bearerToken;
    if (!thread->Post(call)) {
        throw EXmlLoadError(TextOfAscii("the network thread has stopped"));
    }
    std::unique_lock lock(call->Mutex);
    if (!call->Done.wait_for(lock, deadline + WaitBeyondDeadline, [&] { return call->Finished; })) {
        throw EXmlLoadError(TextOfAscii("no answer in time"));
    }
    if (call->Error) {
        throw EXmlLoadError(*call->Error);
    }
    return std::move(call->Body);
}

void PrepareFetch(const TString& address) {
    const auto call = std::make_shared<TFetchCall>();
    call->Address = address;
    call->PrepareOnly = true;
    TNetwork::Thread()->Post(call);
}
