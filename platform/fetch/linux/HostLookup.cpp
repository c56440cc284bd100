// SPDX-License-Identifier: MIT
// system

#include "platform/core/Exceptions.h"
#include "platform/fetch/SystemNetwork.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The host as the C library takes it; std::nullopt when it could name something else there
// (a NUL would end it early) or is no ASCII name at all.
std::optional<std::string> AsciiHost(TStringView host) {
    // Units above 0x7F are refused here, so narrowing each char16_t to a char below loses nothing.
    if (host.empty() || std::any_of(host.begin(), host.end(),
                                    [](char16_t unit) { return unit == 0 || unit > 0x7F; })) {
        return std::nullopt;
    }
    return std::string(host.begin(), host.end());
}

struct TAddressInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using TAddressInfo = std::unique_ptr<addrinfo, TAddressInfoFree>;

// Looks up with the given flags; the error of getaddrinfo, 0 when it found something.
int GetAddresses(const std::string& host, std::uint16_t port, int flags,
                 std::vector<TIpAddress>& addresses) {
    addrinfo hints{};
    // The port goes in as decimal digits, so no service name has to be looked up for it.
    hints.ai_flags = flags | AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type it knows.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    // Takes the list over before the error is looked at, so every return below frees it; a null
    // list is never passed to freeaddrinfo.
    const TAddressInfo list(found);
    if (error != 0) {
        return error;
    }
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
        TIpAddress address;
        address.Port = port;
        // The length is checked before the cast, so that a shorter address is skipped rather than
        // read past its end.
        if (info->ai_family == AF_INET && info->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto& v4 = *reinterpret_cast<const sockaddr_in*>(info->ai_addr);
            std::memcpy(address.Bytes.data(), &v4.sin_addr, 4);
        } else if (info->ai_family == AF_INET6 && info->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto& v6 = *reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
            address.V6 = true;
            std::memcpy(address.Bytes.data(), &v6.sin6_addr, 16);
            address.ScopeId = v6.sin6_scope_id;
        } else {
            continue;
        }
        // Keeps the first of equal addresses and the resolver's order: A, B, A becomes A, B.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    // May be returned with nothing added, when each entry was of another family; callers look at
    // the addresses as well as the error.
    return 0;
}

// What the lookup's thread hands back; shared, since the thread may outlive the fetch.
struct THostLookup {
    std::mutex Mutex;
    std::vector<TIpAddress> Addresses; // guarded by Mutex
    int Error = 0;                     // guarded by Mutex
    // Becomes readable once the result is stored. It is negative when the system refused it, which
    // LookUpHost checks before it starts the thread.
    const int Done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    THostLookup() = default;
    THostLookup(const THostLookup&) = delete;
    THostLookup& operator=(const THostLookup&) = delete;
    // Runs when the last of the fetch and the lookup's thread lets go, so neither can use a
    // descriptor the other has closed.
    ~THostLookup() {
        if (Done >= 0) {
            close(Done);
        }
    }
};

} // namespace

std::optional<TIpAddress> LiteralAddress(TStringView host, std::uint16_t port) {
    const std::optional<std::string> ascii = AsciiHost(host);
    if (!ascii) {
        return std::nullopt;
    }
    TIpAddress address;
    address.Port = port;
    // inet_pton takes the four decimal parts alone, where getaddrinfo would also read 127.1 or
    // 0x7f.0.0.1 as addresses.
    if (inet_pton(AF_INET, ascii->c_str(), address.Bytes.data()) == 1) {
        return address;
    }
    // getaddrinfo for IPv6, since it also reads a zone (fe80::1%eth0) into the scope id.
    std::vector<TIpAddress> found;
    // An IPv6 literal always has a colon, so "127.1" or a plain name is turned away before
    // getaddrinfo sees it. AI_NUMERICHOST keeps the rest from being looked up on the network.
    if (ascii->find(':') == std::string::npos ||
        GetAddresses(*ascii, port, AI_NUMERICHOST, found) != 0 || found.size() != 1 ||
        !found.front().V6) {
        return std::nullopt;
    }
    return found.front();
}

std::vector<TIpAddress> LookUpHost(TStringView host, std::uint16_t port,
                                   const TFetchDeadlines& deadlines) {
    const std::optional<std::string> ascii = AsciiHost(host);
    if (!ascii) {
        FailLoad("could not look up the server: its name is not in ASCII");
    }
    const auto lookup = std::make_shared<THostLookup>();
    if (lookup->Done < 0) {
        FailLoad("could not look up the server (error " + std::to_string(errno) + ")");
    }
    try {
        // The thread is detached and may still sit in getaddrinfo after this function has thrown,
        // so it holds copies of the name and port and a share of the lookup, and nothing of the
        // caller's stack.
        std::thread([lookup, name = *ascii, port] {
            // Filled without the lock, which is then held only for the hand-over and not while the
            // resolver blocks.
            std::vector<TIpAddress> addresses;
            const int error = GetAddresses(name, port, 0, addresses);
            {
                std::lock_guard lock(lookup->Mutex);
                lookup->Error = error;
                lookup->Addresses = std::move(addresses);
            }
            const std::uint64_t one = 1;
            // Signalled only after the result is stored, so a waiter that wakes finds it there. A
            // write interrupted by a signal is tried again.
            while (write(lookup->Done, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        FailLoad("could not look up the server: no thread for it");
    }

    for (;;) {
        pollfd waited[2] = {{lookup->Done, POLLIN, 0},
                            {static_cast<int>(deadlines.Stop().Handle()), POLLIN, 0}};
        const int ready = poll(waited, 2, deadlines.MillisecondsLeft());
        // Looked at before the stop and the deadline: an answer that is already there is used even
        // if either came at the same time.
        if (ready > 0 && waited[0].revents != 0) {
            break;
        }
        // An interrupted poll, or one that ends slightly before the deadline has passed, goes
        // round again with the time left worked out afresh.
        if ((ready < 0 && errno != EINTR) || waited[1].revents != 0 || deadlines.Passed()) {
            deadlines.FailWait();
        }
    }
    std::lock_guard lock(lookup->Mutex);
    if (lookup->Error != 0 || lookup->Addresses.empty()) {
        FailLoad("could not look up the server (error " + std::to_string(lookup->Error) + ")");
    }
    return lookup->Addresses;
}
