// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/SystemProxy.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/FetchUrl.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <poll.h>
#include <proxy.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

// The environment as curl reads it comes first; where it names no proxy, the desktop's settings
// through libproxy. Only libproxy's declarations come from its header: the library is mapped on
// the first query, off the window's thread, so that a program that never fetches maps nothing.

namespace {

// The first of the variables that is set and not blank, in the order curl asks them: a value of
// white space alone, as a shell's profile may leave one, names no proxy, and the next is asked.
std::string_view FirstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const std::string_view value = std::getenv(name) != nullptr ? std::getenv(name) : "";
        if (value.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            return value;
        }
    }
    return {};
}

class TEventFd {
public:
    TEventFd() : FFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (FFd < 0) {
            throw ELoadError(u"the system refused an event for the proxy's query");
        }
    }
    ~TEventFd() { close(FFd); }
    TEventFd(const TEventFd&) = delete;
    TEventFd& operator=(const TEventFd&) = delete;

    int Fd() const { return FFd; }
    void Raise() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(FFd, &one, sizeof one);
    }

private:
    int FFd;
};

// One question to libproxy. The asking thread may give up at its deadlines; the answer then goes
// to a query nobody reads any more, which the shared pointer keeps alive until it is written.
struct TDesktopQuery {
    std::string Url;
    TEventFd Answered;
    // Written by the querying thread before it raises Answered; the lock makes that ordering
    // one that ThreadSanitizer sees too.
    std::mutex Lock;
    bool Known = false; // false where libproxy is missing or answered nothing
    std::vector<std::string> Proxies;
};

// libproxy's factory and the one thread that asks it, kept for the process's life: the factory
// reads the desktop's settings when made, and a PAC script or WPAD may hold a query for long,
// so the queries wait their turn on that thread, never on the fetch's.
class TDesktopProxies {
public:
    static TDesktopProxies& Instance() {
        // Never destroyed: its thread may still be inside libproxy when the program ends.
        static TDesktopProxies* const instance = new TDesktopProxies;
        return *instance;
    }

    // Starts the thread, which loads libproxy and makes its factory first.
    void Start() {
        const std::lock_guard lock(FLock);
        StartLocked();
    }

    void Ask(std::shared_ptr<TDesktopQuery> query) {
        {
            const std::lock_guard lock(FLock);
            FQueue.push_back(std::move(query));
            StartLocked();
        }
        FWake.notify_one();
    }

private:
    TDesktopProxies() = default;

    void StartLocked() {
        if (!FStarted) {
            FStarted = true;
            std::thread([this] { Run(); }).detach();
        }
    }

    struct TLibrary {
        decltype(&px_proxy_factory_new) NewFactory = nullptr;
        decltype(&px_proxy_factory_get_proxies) GetProxies = nullptr;
        decltype(&px_proxy_factory_free_proxies) FreeProxies = nullptr;
        pxProxyFactory* Factory = nullptr;
    };

    template <class TFunction> static void Find(void* library, const char* name, TFunction& f) {
        f = reinterpret_cast<TFunction>(dlsym(library, name));
    }

    // Null members where the system has no libproxy. Never unloaded, as its factory stays.
    static TLibrary Load() {
        TLibrary library;
        void* handle = dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return library;
        }
        Find(handle, "px_proxy_factory_new", library.NewFactory);
        Find(handle, "px_proxy_factory_get_proxies", library.GetProxies);
        Find(handle, "px_proxy_factory_free_proxies", library.FreeProxies);
        if (library.NewFactory && library.GetProxies && library.FreeProxies) {
            library.Factory = library.NewFactory();
        }
        return library;
    }

    static void Answer(const TLibrary& library, TDesktopQuery& query) {
        if (library.Factory != nullptr) {
            if (char** proxies = library.GetProxies(library.Factory, query.Url.c_str())) {
                std::vector<std::string> answer;
                for (char** proxy = proxies; *proxy != nullptr; ++proxy) {
                    answer.emplace_back(*proxy);
                }
                library.FreeProxies(proxies);
                const std::lock_guard lock(query.Lock);
                query.Proxies = std::move(answer);
                query.Known = true;
            }
        }
        query.Answered.Raise();
    }

    void Run() {
        const TLibrary library = Load();
        for (;;) {
            std::shared_ptr<TDesktopQuery> query;
            {
                std::unique_lock lock(FLock);
                FWake.wait(lock, [this] { return !FQueue.empty(); });
                query = std::move(FQueue.front());
                FQueue.pop_front();
            }
            Answer(library, *query);
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::shared_ptr<TDesktopQuery>> FQueue;
    bool FStarted = false;
};

// What libproxy says for the origin; std::nullopt where it cannot say.
std::optional<std::vector<std::string>> DesktopProxies(std::string_view host, std::uint16_t port,
                                                       const TFetchDeadlines& deadlines) {
    auto query = std::make_shared<TDesktopQuery>();
    query->Url = "https://" + AuthorityOf(host, port) + "/";
    TDesktopProxies::Instance().Ask(query);

    pollfd waits[2] = {{query->Answered.Fd(), POLLIN, 0},
                       {static_cast<int>(deadlines.Stop().Handle()), POLLIN, 0}};
    for (;;) {
        const int ready = poll(waits, 2, deadlines.MillisecondsLeft());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            break;
        }
        if (ready != 0 && waits[1].revents == 0) {
            throw ELoadError(u"the system refused to wait for the proxy's settings");
        }
        deadlines.FailWait();
    }
    const std::lock_guard lock(query->Lock);
    if (!query->Known) {
        return std::nullopt;
    }
    return std::move(query->Proxies);
}

} // namespace

void PrepareSystemProxy() {
    // The environment's proxy needs no libproxy.
    if (FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}).empty()) {
        TDesktopProxies::Instance().Start();
    }
}

std::optional<TProxyServer> SystemProxyFor(std::string_view host, std::uint16_t port,
                                           const TFetchDeadlines& deadlines) {
    if (NoProxyExempts(FirstSet({"no_proxy", "NO_PROXY"}), host)) {
        return std::nullopt;
    }
    const auto fromEnvironment = FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    if (!fromEnvironment.empty()) {
        return ParseProxyAddress(fromEnvironment);
    }
    const auto fromDesktop = DesktopProxies(host, port, deadlines);
    return fromDesktop ? FirstUsableProxy(*fromDesktop) : std::nullopt;
}
