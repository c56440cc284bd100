// SPDX-License-Identifier: MIT
// system

// Sockets over Winsock. Every socket has a network event of its own (WSAEventSelect), so that a
// wait on it is also a wait on the stop's event.

#include "platform/fetch/TcpSocket.h"

#include "platform/core/Exceptions.h"
#include "platform/fetch/ErrorText.h"
#include "platform/fetch/win32/Winsock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

HANDLE StopEvent(const TFetchDeadlines& deadlines) {
    return reinterpret_cast<HANDLE>(deadlines.Stop().Handle());
}

int SocketAddressOf(const TIpAddress& ip, sockaddr_storage& storage) {
    storage = {};
    if (ip.V6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        std::memcpy(&v6.sin6_addr, ip.Bytes.data(), 16);
        v6.sin6_scope_id = ip.ScopeId;
        v6.sin6_port = SwappedPort(ip.Port);
        return sizeof v6;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, ip.Bytes.data(), 4);
    v4.sin_port = SwappedPort(ip.Port);
    return sizeof v4;
}

} // namespace

// Started once, by the first call that needs it, and never cleaned up: the process's end does
// that.
void StartWinsock() {
    static const bool started = [] {
        WSADATA winsock;
        return WSAStartup(MAKEWORD(2, 2), &winsock) == 0;
    }();
    if (!started) {
        FailLoad("the system's sockets are not available");
    }
}

struct TTcpSocket::TState {
    SOCKET Handle = INVALID_SOCKET;
    WSAEVENT Event = WSA_INVALID_EVENT;
    // The outcome of the connect, once its event came: 0 for connected.
    std::optional<int> ConnectError;

    TState() = default;
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;
    ~TState() {
        if (Handle != INVALID_SOCKET) {
            closesocket(Handle);
        }
        if (Event != WSA_INVALID_EVENT) {
            WSACloseEvent(Event);
        }
    }

    // Resets the event; the outcome of a connect among what happened is kept.
    void TakeEvents() {
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(Handle, Event, &events) == 0 &&
            (events.lNetworkEvents & FD_CONNECT) != 0) {
            ConnectError = events.iErrorCode[FD_CONNECT_BIT];
        }
    }
};

TTcpSocket::TTcpSocket() = default;
TTcpSocket::~TTcpSocket() = default;
TTcpSocket::TTcpSocket(TTcpSocket&& other) noexcept = default;
TTcpSocket& TTcpSocket::operator=(TTcpSocket&& other) noexcept = default;

TTcpSocket TTcpSocket::StartConnect(const TIpAddress& address) {
    StartWinsock();
    TTcpSocket socket;
    socket.FState = std::make_unique<TState>();
    TState& state = *socket.FState;
    state.Handle = ::socket(address.V6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (state.Handle == INVALID_SOCKET) {
        FailLoad(ErrorText("could not make a socket", WSAGetLastError()));
    }
    state.Event = WSACreateEvent();
    // Also makes the socket non-blocking.
    if (state.Event == WSA_INVALID_EVENT ||
        WSAEventSelect(state.Handle, state.Event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) !=
            0) {
        FailLoad("could not set up a socket");
    }
    // Without it the request waits behind the TLS Finished message for a round trip.
    const BOOL noDelay = TRUE;
    setsockopt(state.Handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    sockaddr_storage storage;
    const int length = SocketAddressOf(address, storage);
    if (connect(state.Handle, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        state.ConnectError = 0;
    } else if (const int error = WSAGetLastError(); error != WSAEWOULDBLOCK) {
        FailLoad(ErrorText("could not connect", error));
    }
    return socket;
}

std::optional<std::size_t> TTcpSocket::WaitForConnect(const std::vector<TTcpSocket*>& attempts,
                                                      TFetchDeadlines::TClock::time_point until,
                                                      const TFetchDeadlines& deadlines) {
    for (;;) {
        // Closed sockets take no part; the rest are waited on by their events, in their order.
        std::vector<std::size_t> open;
        std::vector<HANDLE> handles;
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            if (!attempts[i]->IsOpen()) {
                continue;
            }
            if (attempts[i]->FState->ConnectError) {
                return i;
            }
            open.push_back(i);
            handles.push_back(attempts[i]->FState->Event);
        }
        handles.push_back(StopEvent(deadlines));
        const DWORD woken =
            WSAWaitForMultipleEvents(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                     static_cast<DWORD>(deadlines.MillisecondsTo(until)), FALSE);
        if (woken == WSA_WAIT_TIMEOUT) {
            if (deadlines.Passed()) {
                deadlines.FailWait();
            }
            return std::nullopt;
        }
        if (woken >= WSA_WAIT_EVENT_0 + open.size()) {
            deadlines.FailWait();
        }
        attempts[open[woken - WSA_WAIT_EVENT_0]]->FState->TakeEvents();
    }
}

std::optional<std::string> TTcpSocket::ConnectOutcome() {
    const int error = FState->ConnectError.value_or(WSAENOTCONN);
    if (error == 0) {
        return std::nullopt;
    }
    return ErrorText("could not connect", error);
}

bool TTcpSocket::IsOpen() const {
    return FState && FState->Handle != INVALID_SOCKET;
}

int TTcpSocket::ReceiveSome(char* buffer, std::size_t size) {
    const int received =
        recv(FState->Handle, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    if (received >= 0) {
        return received;
    }
    // A reset reads as an end: whether that is a failure is the answer's to say.
    return WSAGetLastError() == WSAEWOULDBLOCK ? WouldBlock : 0;
}

void TTcpSocket::WaitReadable(const TFetchDeadlines& deadlines) {
    const HANDLE handles[] = {FState->Event, StopEvent(deadlines)};
    if (WSAWaitForMultipleEvents(2, handles, FALSE,
                                 static_cast<DWORD>(deadlines.MillisecondsLeft()),
                                 FALSE) != WSA_WAIT_EVENT_0) {
        deadlines.FailWait();
    }
    // What happened is learnt by trying the call again.
    FState->TakeEvents();
}

bool TTcpSocket::SendAll(std::string_view bytes, const TFetchDeadlines& deadlines) {
    while (!bytes.empty()) {
        const int sent = send(FState->Handle, bytes.data(),
                              static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            WaitReadable(deadlines); // the socket's one event also tells of room to send
        } else {
            return false;
        }
    }
    return true;
}

void TTcpSocket::SendIfRoom(std::string_view bytes) {
    if (IsOpen() && !bytes.empty()) {
        send(FState->Handle, bytes.data(), static_cast<int>(bytes.size()), 0);
    }
}

void TTcpSocket::Close() {
    FState.reset();
}
