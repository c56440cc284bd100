// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/SystemProxy.h"

#include "platform/core/linux/SharedLibrary.h"
#include "platform/fetch/BackgroundCall.h"
#include "platform/fetch/FetchUrl.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <proxy.h>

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

// libproxy and its factory, made once for the process's life: the factory reads the desktop's
// settings when made. Null where the system has no libproxy. Never unloaded: a query nobody
// waits for any more may still be inside it when the program ends.
struct TLibproxy {
    TSharedLibrary Library{"libproxy.so.1"};
    decltype(&px_proxy_factory_get_proxies) GetProxies = nullptr;
    decltype(&px_proxy_factory_free_proxies) FreeProxies = nullptr;
    pxProxyFactory* Factory = nullptr;
};

const TLibproxy* Libproxy() {
    static const TLibproxy* const libproxy = []() -> const TLibproxy* {
        auto loaded = std::make_unique<TLibproxy>();
        decltype(&px_proxy_factory_new) newFactory = nullptr;
        if (!loaded->Library.Find("px_proxy_factory_new", newFactory) ||
            !loaded->Library.Find("px_proxy_factory_get_proxies", loaded->GetProxies) ||
            !loaded->Library.Find("px_proxy_factory_free_proxies", loaded->FreeProxies)) {
            return nullptr;
        }
        loaded->Factory = newFactory();
        return loaded->Factory != nullptr ? loaded.release() : nullptr;
    }();
    return libproxy;
}

// The thread that loads libproxy and asks it, kept for the process's life: libproxy's first query
// on a thread costs it a millisecond or more again, and a PAC script or WPAD may hold a query for
// long, so the queries wait their turn there, never on the fetch's thread.
TBackgroundQueue& LibproxyQueue() {
    // Never destroyed: its thread may still be inside libproxy when the program ends.
    static TBackgroundQueue* const queue = new TBackgroundQueue;
    return *queue;
}

// libproxy's answer for `url`, blocking for as long as it takes; std::nullopt where it is
// missing or answers nothing.
std::optional<std::vector<std::string>> AskLibproxy(const std::string& url) {
    const TLibproxy* libproxy = Libproxy();
    char** proxies =
        libproxy != nullptr ? libproxy->GetProxies(libproxy->Factory, url.c_str()) : nullptr;
    if (proxies == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> answer;
    for (char** proxy = proxies; *proxy != nullptr; ++proxy) {
        answer.emplace_back(*proxy);
    }
    libproxy->FreeProxies(proxies);
    return answer;
}

// What libproxy says for the origin; std::nullopt where it cannot say.
std::optional<std::vector<std::string>> DesktopProxies(std::string_view host, std::uint16_t port,
                                                       const TFetchDeadlines& deadlines) {
    const std::string url = "https://" + AuthorityOf(host, port) + "/";
    return *CallInBackground([url] { return AskLibproxy(url); }, deadlines,
                             TFetchDeadlines::TClock::time_point::max(), &LibproxyQueue());
}

} // namespace

void PrepareSystemProxy() {
    // The environment's proxy needs no libproxy.
    if (FirstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}).empty()) {
        LibproxyQueue().Post([] { Libproxy(); });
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
