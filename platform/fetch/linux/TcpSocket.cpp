// SPDX-License-Identifier: MIT
// system

#include "platform/fetch/TcpSocket.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Runs TCP connections on nonblocking sockets, with poll doing the waiting. StartConnect begins an
// attempt, WaitForConnect picks one that has an event, and ConnectOutcome then tells whether it
// connected, after which bytes can be sent and received. Each poll also watches the stop handle,
// so raising the stop ends a wait early. A null FState means closed, and the calls that use the
// descriptor check for it first.
int StopFd(const TFetchDeadlines& deadlines) {
    return static_cast<int>(deadlines.Stop().Handle());
}

// Waits for `events` on the socket, the stop beside it; returns at once when the socket has
// them, else throws once the deadlines pass or the stop is raised.
void WaitFor(int fd, short events, const TFetchDeadlines& deadlines) {
    for (;;) {
        pollfd waited[2] = {{fd, events, 0}, {StopFd(deadlines), POLLIN, 0}};
        const int ready = poll(waited, 2, deadlines.MillisecondsLeft());
        if (ready < 0 && errno != EINTR) {
            FailLoad(ErrorText("could not wait for the server", errno));
        }
        // Errors and hang-ups count too, as poll reports them unasked; the send or receive that
        // follows finds out which. The socket is looked at before the stop, so it wins when both
        // are ready.
        if (ready > 0 && waited[0].revents != 0) {
            return;
        }
        if (waited[1].revents != 0 || deadlines.Passed()) {
            deadlines.FailWait();
        }
    }
}

} // namespace

// Sole owner of the descriptor. Copying is deleted because a second copy would close the same
// number again, by then perhaps another file's.
struct TTcpSocket::TState {
    int Fd;

    explicit TState(int fd) : Fd(fd) {}
    ~TState() { close(Fd); }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;
};

TTcpSocket::TTcpSocket() = default;
TTcpSocket::~TTcpSocket() = default;
TTcpSocket::TTcpSocket(TTcpSocket&& other) noexcept = default;
TTcpSocket& TTcpSocket::operator=(TTcpSocket&& other) noexcept = default;

TTcpSocket TTcpSocket::StartConnect(const TIpAddress& address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.V6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        // The port is held in host order and goes out big-endian: 443 (0x01BB) is stored as the
        // bytes 01 BB. The address bytes are in network order already and are copied as they are.
        v6.sin6_port = htons(address.Port);
        std::memcpy(&v6.sin6_addr, address.Bytes.data(), 16);
        v6.sin6_scope_id = address.ScopeId;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(address.Port);
        std::memcpy(&v4.sin_addr, address.Bytes.data(), 4);
        length = sizeof v4;
    }
    // SOCK_NONBLOCK lets connect return at once and gives the later calls their EAGAIN;
    // SOCK_CLOEXEC keeps the descriptor out of programs the process starts.
    const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailLoad(ErrorText("could not make a socket", errno));
    }
    TTcpSocket attempt;
    // Owned from here on, so the failure below closes it.
    attempt.FState = std::make_unique<TState>(fd);
    // Without it the request waits behind the TLS Finished message for a round trip.
    const int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // After EINPROGRESS or EINTR the connection goes on being made in the background, and its end
    // shows as an event in WaitForConnect.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 &&
        errno != EINPROGRESS && errno != EINTR) {
        FailLoad(ErrorText("could not connect", errno));
    }
    return attempt;
}

// Gives the index of the first attempt with an event, or nothing once `until` has passed. An event
// may mean a refused connection, so ConnectOutcome has to be asked next.
std::optional<std::size_t> TTcpSocket::WaitForConnect(const std::vector<TTcpSocket*>& attempts,
                                                      TFetchDeadlines::TClock::time_point until,
                                                      const TFetchDeadlines& deadlines) {
    std::vector<pollfd> waited;
    for (const TTcpSocket* attempt : attempts) {
        // A closed one is left out: poll passes over a negative descriptor.
        const int fd = attempt != nullptr && attempt->IsOpen() ? attempt->FState->Fd : -1;
        // Left-out attempts still take a place, so positions match: with {open, null, open}, a
        // result of 2 is the third attempt and the stop sits at 3.
        waited.push_back({fd, POLLOUT, 0});
    }
    waited.push_back({StopFd(deadlines), POLLIN, 0});
    for (;;) {
        for (pollfd& each : waited) {
            // The scan below runs even after an interrupted poll, which may not have written
            // these.
            each.revents = 0;
        }
        const int ready = poll(waited.data(), waited.size(), deadlines.MillisecondsTo(until));
        if (ready < 0 && errno != EINTR) {
            FailLoad(ErrorText("could not wait for the server", errno));
        }
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            if (waited[i].revents != 0) {
                return i;
            }
        }
        if (waited.back().revents != 0 || deadlines.Passed()) {
            deadlines.FailWait();
        }
        if (TFetchDeadlines::TClock::now() >= until) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> TTcpSocket::ConnectOutcome() {
    if (!IsOpen()) {
        return "could not connect";
    }
    // SO_ERROR holds the result of a finished connect, and reading it clears it. Before the
    // connect has finished it is 0, which would pass for success here.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(FState->Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error != 0) {
        return ErrorText("could not connect", error);
    }
    return std::nullopt;
}

bool TTcpSocket::IsOpen() const {
    return FState != nullptr;
}

// Returns the count read, WouldBlock when nothing has arrived yet, or 0 at the end. A size of 0
// would also give 0 and look like the end.
int TTcpSocket::ReceiveSome(char* buffer, std::size_t size) {
    if (!IsOpen()) {
        return 0;
    }
    for (;;) {
        const ssize_t received =
            recv(FState->Fd, buffer, std::min<std::size_t>(size, std::size_t{1} << 20), 0);
        if (received >= 0) {
            return static_cast<int>(received);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return WouldBlock;
        }
        if (errno != EINTR) {
            // A reset reads as an end: whether that is a failure is the answer's to say.
            return 0;
        }
    }
}

void TTcpSocket::WaitReadable(const TFetchDeadlines& deadlines) {
    if (!IsOpen()) {
        return; // the next read says it has ended
    }
    WaitFor(FState->Fd, POLLIN, deadlines);
}

// False means the connection is closed or gone; a passed deadline or a raised stop throws from
// WaitFor instead. Either way, part of the bytes may have been sent.
bool TTcpSocket::SendAll(std::string_view bytes, const TFetchDeadlines& deadlines) {
    if (!IsOpen()) {
        return false;
    }
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone is a false here, never a SIGPIPE.
        const ssize_t sent = send(FState->Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // The kernel may take only a part: if 4 of 10 bytes go, the next round sends the other
            // 6.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitFor(FState->Fd, POLLOUT, deadlines);
        } else if (sent == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Whatever does not fit is dropped and no error is reported, so this suits only bytes the caller
// can afford to lose.
void TTcpSocket::SendIfRoom(std::string_view bytes) {
    if (IsOpen() && !bytes.empty()) {
        [[maybe_unused]] const ssize_t sent =
            send(FState->Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

void TTcpSocket::Close() {
    // Destroying the state closes the descriptor; closing again does nothing.
    FState.reset();
}
