// SPDX-License-Identifier: MIT

#include "platform/fetch/win32/Socket.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// As the Linux client: a name may have many addresses; four get their turn within the limits.
constexpr std::size_t MaxAddressesTried = 4;
// An address whose packets vanish costs this much before the next one is tried beside it.
constexpr std::chrono::milliseconds AttemptDelay{250};

[[noreturn]] void Fail(const std::string& reason) {
    throw EXmlLoadError(TextOfAscii(reason));
}

// Ends a wait that did not end on the caller's own event. Polling the stop event with a zero
// timeout tells the two reasons apart, and a stop is named first even when a deadline has passed
// too. A wait that failed outright also reads as a timeout.
[[noreturn]] void FailWait(const TFetchDeadlines& deadlines) {
    if (WaitForSingleObject(deadlines.Stop(), 0) == WAIT_OBJECT_0) {
        Fail("the network thread is stopping");
    }
    Fail("no answer in time");
}

std::string ErrorText(const char* what, int code) {
    return std::string(what) + " (error " + std::to_string(code) + ")";
}

// Wide enough for either family; Length holds the real size, which connect needs along with the
// bytes.
struct TAddress {
    sockaddr_storage Storage{};
    int Length = 0;

    int Family() const { return Storage.ss_family; }
    // An IPv4-mapped IPv6 address travels over IPv4.
    bool IsIpv4() const {
        if (Family() == AF_INET) {
            return true;
        }
        // Binding the reference reads nothing; the address bytes are looked at only once the
        // family is known to be IPv6.
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(Storage);
        return Family() == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr);
    }
};

// Copies the entries by value, so the resolver's list can be freed straight afterwards. Entries of
// other families are skipped, so a successful lookup can still add nothing.
void AppendAddresses(const ADDRINFOW* list, std::vector<TAddress>& addresses) {
    for (const ADDRINFOW* info = list; info != nullptr; info = info->ai_next) {
        if ((info->ai_family == AF_INET || info->ai_family == AF_INET6) &&
            info->ai_addrlen <= sizeof(sockaddr_storage)) {
            TAddress address;
            std::memcpy(&address.Storage, info->ai_addr, info->ai_addrlen);
            address.Length = static_cast<int>(info->ai_addrlen);
            addresses.push_back(address);
        }
    }
}

// A literal address, without any lookup; false when it is a name.
bool AppendLiteral(TStringView host, std::uint16_t port, std::vector<TAddress>& addresses) {
    ADDRINFOW hints{};
    // With AI_NUMERICHOST a name fails here instead of going out to a name server, so this call
    // can run on the fetch's own thread.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const std::wstring service = std::to_wstring(port);
    if (GetAddrInfoW(WideOf(host).c_str(), service.c_str(), &hints, &found) != 0) {
        return false;
    }
    AppendAddresses(found, addresses);
    FreeAddrInfoW(found);
    return true;
}

// A name lookup runs on a thread of its own that nothing waits for: one that never answers
// cannot hold up a fetch beyond its deadlines, nor the end of the program.
struct THostLookup {
    // Held by both the waiting fetch and the lookup thread through a shared_ptr. Whichever lets go
    // last closes the event, so a late lookup can still store its result and signal after the
    // fetch has given up.
    std::mutex Mutex;
    std::vector<TAddress> Addresses; // guarded by Mutex
    int Error = 0;                   // guarded by Mutex
    HANDLE Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    THostLookup() = default;
    // A copy would close the same event handle twice.
    THostLookup(const THostLookup&) = delete;
    THostLookup& operator=(const THostLookup&) = delete;
    ~THostLookup() {
        if (Done != nullptr) {
            CloseHandle(Done);
        }
    }
};

std::vector<TAddress> LookUp(const TString& host, std::uint16_t port,
                             const TFetchDeadlines& deadlines) {
    const auto lookup = std::make_shared<THostLookup>();
    if (lookup->Done == nullptr) {
        Fail("could not look up the server");
    }
    // The thread gets its own copies of the name and the port, since the caller's strings may be
    // gone before the resolver returns.
    std::thread([lookup, name = WideOf(host), service = std::to_wstring(port)] {
        ADDRINFOW hints{};
        hints.ai_flags = AI_NUMERICSERV;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        ADDRINFOW* found = nullptr;
        const int error = GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found);
        {
            std::lock_guard lock(lookup->Mutex);
            lookup->Error = error;
            if (error == 0) {
                AppendAddresses(found, lookup->Addresses);
            }
        }
        if (found != nullptr) {
            FreeAddrInfoW(found);
        }
        // Set only after the results are stored and the mutex released, so a woken waiter finds
        // them complete.
        SetEvent(lookup->Done);
    }).detach();

    // The lowest signalled index is returned, so an answer that arrives together with a stop is
    // still used.
    const HANDLE handles[] = {lookup->Done, deadlines.Stop()};
    if (WaitForMultipleObjects(2, handles, FALSE, deadlines.MillisecondsLeft()) != WAIT_OBJECT_0) {
        FailWait(deadlines);
    }
    std::lock_guard lock(lookup->Mutex);
    // An empty list with error 0 is possible when the resolver returned only entries that
    // AppendAddresses skips.
    if (lookup->Error != 0 || lookup->Addresses.empty()) {
        Fail(ErrorText("could not look up the server", lookup->Error));
    }
    return lookup->Addresses;
}

// The two families alternate, beginning with the family of the first address, each keeping its
// own order; at most `max` are kept, counted after the interleaving so both families get a turn.
std::vector<TAddress> InterleaveFamilies(const std::vector<TAddress>& addresses, std::size_t max) {
    // For A6, B6, C6, A4, B4 and a max of 4, the result is A6, A4, B6, B4; cutting the list first
    // would have left only one IPv4 address. An empty input gives an empty result, as front() is
    // reached only inside the loop.
    std::vector<TAddress> first, second;
    for (const TAddress& address : addresses) {
        (address.IsIpv4() == addresses.front().IsIpv4() ? first : second).push_back(address);
    }
    std::vector<TAddress> order;
    for (std::size_t i = 0; order.size() < max && (i < first.size() || i < second.size()); ++i) {
        if (i < first.size()) {
            order.push_back(first[i]);
        }
        // The size is checked again because the push above may just have filled the list, as
        // happens with an odd max.
        if (i < second.size() && order.size() < max) {
            order.push_back(second[i]);
        }
    }
    return order;
}

// Fixed endpoints take precedence over the host and must be literal addresses: one that does not
// parse is dropped, without a lookup. Otherwise the host is tried as a literal first, which spares
// a thread and a wait.
std::vector<TAddress> AddressesOf(const TFetchTarget& target, const TFetchDeadlines& deadlines) {
    std::vector<TAddress> addresses;
    if (!target.ConnectEndpoints.empty()) {
        for (const TFetchEndpoint& endpoint : target.ConnectEndpoints) {
            AppendLiteral(endpoint.Address, endpoint.Port, addresses);
        }
    } else if (!AppendLiteral(target.ConnectHost, target.ConnectPort, addresses)) {
        addresses = LookUp(target.ConnectHost, target.ConnectPort, deadlines);
    }
    if (addresses.empty()) {
        Fail("no address to connect to");
    }
    return InterleaveFamilies(addresses, MaxAddressesTried);
}

} // namespace

TSocket::TSocket(SOCKET handle) : FHandle(handle) {
    FEvent = WSACreateEvent();
    // Also makes the socket non-blocking.
    if (FEvent == WSA_INVALID_EVENT ||
        WSAEventSelect(FHandle, FEvent, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        // A constructor that throws gets no destructor call, so the socket it has taken over must
        // be closed here.
        Close();
        Fail("could not set up a socket");
    }
}

TSocket::~TSocket() {
    Close();
}

TSocket::TSocket(TSocket&& other) noexcept
    : FHandle(std::exchange(other.FHandle, INVALID_SOCKET)),
      FEvent(std::exchange(other.FEvent, WSA_INVALID_EVENT)) {}

TSocket& TSocket::operator=(TSocket&& other) noexcept {
    // Without this test a self-assignment would close the very handle it is meant to keep.
    if (this != &other) {
        Close();
        FHandle = std::exchange(other.FHandle, INVALID_SOCKET);
        FEvent = std::exchange(other.FEvent, WSA_INVALID_EVENT);
    }
    return *this;
}

// Resetting both members makes a second call, or one on a moved-from socket, do nothing.
void TSocket::Close() {
    if (FHandle != INVALID_SOCKET) {
        closesocket(FHandle);
        FHandle = INVALID_SOCKET;
    }
    if (FEvent != WSA_INVALID_EVENT) {
        WSACloseEvent(FEvent);
        FEvent = WSA_INVALID_EVENT;
    }
}

// Returns the number of bytes read, 0 at the end of the stream, or WouldBlock when nothing has
// arrived yet. The size is capped at 1 MiB because recv takes an int.
int TSocket::ReceiveSome(char* buffer, std::size_t size) {
    const int received =
        recv(FHandle, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    if (received >= 0) {
        return received;
    }
    // A reset reads as an end: whether that is a failure is the answer's to say.
    return WSAGetLastError() == WSAEWOULDBLOCK ? WouldBlock : 0;
}

// Returns false when the connection fails, while a passed deadline or a stop throws from Wait.
// Each call may take only part of the bytes: if 1000 are offered and 600 accepted, the next round
// offers the last 400.
bool TSocket::SendAll(std::string_view bytes, TFetchDeadlines& deadlines) {
    while (!bytes.empty()) {
        const int sent = send(FHandle, bytes.data(),
                              static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            // Waiting comes only after a refused send, since Winsock reports renewed room only
            // after such a refusal. Incoming data may end the wait as well; the loop then merely
            // tries again.
            Wait(deadlines);
        } else {
            return false;
        }
    }
    return true;
}

// Makes one attempt without waiting and drops the result, so the caller does not learn whether the
// bytes went out.
void TSocket::SendIfRoom(std::string_view bytes) {
    if (IsOpen() && !bytes.empty()) {
        send(FHandle, bytes.data(), static_cast<int>(bytes.size()), 0);
    }
}

// Returns on any of the socket's selected events, not a particular one. As it also resets the
// event, callers try their send or receive first and wait only when that would block. The idle
// deadline is left as it is.
void TSocket::Wait(const TFetchDeadlines& deadlines) {
    const HANDLE handles[] = {FEvent, deadlines.Stop()};
    if (WSAWaitForMultipleEvents(2, handles, FALSE, deadlines.MillisecondsLeft(), FALSE) !=
        WSA_WAIT_EVENT_0) {
        FailWait(deadlines);
    }
    // Resets the event; what happened is learnt by trying the call again.
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(FHandle, FEvent, &events);
}

// Starts the addresses in order, 250 ms apart, and returns the first connection completed. With
// three silent addresses the attempts begin at about 0, 250 and 500 ms and run side by side. A
// refusal reported at 40 ms brings the next start forward to that moment.
TSocket ConnectToServer(const TFetchTarget& target, TFetchDeadlines& deadlines) {
    const std::vector<TAddress> addresses = AddressesOf(target, deadlines);
    std::vector<TSocket> attempts; // still connecting
    std::size_t next = 0;
    auto nextStart = TFetchDeadlines::TClock::now();
    std::string lastError = "could not connect";

    for (;;) {
        // With nothing in flight there is nothing to give a head start to, so the next address
        // begins without the delay.
        if (next < addresses.size() &&
            (attempts.empty() || TFetchDeadlines::TClock::now() >= nextStart)) {
            const TAddress& address = addresses[next++];
            nextStart = TFetchDeadlines::TClock::now() + AttemptDelay;
            const SOCKET handle = socket(address.Family(), SOCK_STREAM, IPPROTO_TCP);
            if (handle == INVALID_SOCKET) {
                lastError = ErrorText("could not make a socket", WSAGetLastError());
                continue;
            }
            // Owns the handle from here, so the early exits below close it. Its constructor must
            // run before connect: it makes the socket non-blocking and registers for the event
            // that reports the outcome.
            TSocket attempt(handle);
            // Without it the request waits behind the TLS Finished message for a round trip.
            const BOOL noDelay = TRUE;
            setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                       sizeof noDelay);
            if (connect(handle, reinterpret_cast<const sockaddr*>(&address.Storage),
                        address.Length) == 0) {
                return attempt;
            }
            if (const int error = WSAGetLastError(); error != WSAEWOULDBLOCK) {
                lastError = ErrorText("could not connect", error);
                continue;
            }
            attempts.push_back(std::move(attempt));
            continue;
        }
        // Reached only when the addresses are used up too, as an unused one would have been
        // started above. The error reported is the latest one.
        if (attempts.empty()) {
            Fail(lastError);
        }

        // Built anew each round, because attempts come and go and a handle's index must match its
        // attempt's. The stop event goes last, just past them.
        std::vector<HANDLE> handles;
        for (const TSocket& attempt : attempts) {
            handles.push_back(attempt.Event());
        }
        handles.push_back(deadlines.Stop());
        const DWORD timeout = next < addresses.size() ? deadlines.MillisecondsTo(nextStart)
                                                      : deadlines.MillisecondsLeft();
        const DWORD woken = WSAWaitForMultipleEvents(static_cast<DWORD>(handles.size()),
                                                     handles.data(), FALSE, timeout, FALSE);
        if (woken == WSA_WAIT_TIMEOUT && !deadlines.Passed()) {
            continue; // time for the next attempt
        }
        // With two attempts, indexes 0 and 1 are theirs and 2 is the stop event. The timeout and
        // failure codes are larger still, so this one comparison catches them all before the index
        // is used.
        if (woken >= WSA_WAIT_EVENT_0 + attempts.size()) {
            FailWait(deadlines);
        }
        TSocket& attempt = attempts[woken - WSA_WAIT_EVENT_0];
        WSANETWORKEVENTS events{};
        WSAEnumNetworkEvents(attempt.Handle(), attempt.Event(), &events);
        // The attempt stays in the list, and the enumeration above has already reset its event.
        if ((events.lNetworkEvents & FD_CONNECT) == 0) {
            continue;
        }
        if (const int error = events.iErrorCode[FD_CONNECT_BIT]; error != 0) {
            lastError = ErrorText("could not connect", error);
            // Closes the failed socket and shifts the later ones down, which ends the use of the
            // reference and of this round's indexes.
            attempts.erase(attempts.begin() + (woken - WSA_WAIT_EVENT_0));
            nextStart = TFetchDeadlines::TClock::now();
            continue;
        }
        // The TLS handshake that follows gets a full idle period instead of what connecting left
        // over.
        deadlines.Progress();
        // The name is a reference into the vector, so the move must be explicit; the emptied
        // element then closes nothing.
        return std::move(attempt); // the other attempts close with the vector
    }
}
