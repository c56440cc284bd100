// SPDX-License-Identifier: MIT
#pragma once

// A TCP socket whose every wait ends at the fetch's deadlines or at the network thread's stop:
// each system's part, in linux/TcpSocket.cpp and win32/TcpSocket.cpp. Failures throw ELoadError.

#include "platform/fetch/FetchDeadlines.h"
#include "platform/fetch/HostLookup.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A non-blocking TCP socket.
class TTcpSocket {
public:
    TTcpSocket();
    ~TTcpSocket();
    TTcpSocket(TTcpSocket&& other) noexcept;
    TTcpSocket& operator=(TTcpSocket&& other) noexcept;
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // Starts connecting, with TCP_NODELAY set. Fails when the system refuses at once.
    static TTcpSocket StartConnect(const TIpAddress& address);

    // Waits until one of the connecting sockets has its outcome, or until `until`. Returns the
    // index of that socket, or std::nullopt at `until`; throws at the deadlines or the stop.
    static std::optional<std::size_t> WaitForConnect(const std::vector<TTcpSocket*>& attempts,
                                                     TFetchDeadlines::TClock::time_point until,
                                                     const TFetchDeadlines& deadlines);
    // After WaitForConnect named this socket: std::nullopt once connected, else the reason.
    std::optional<std::string> ConnectOutcome();

    bool IsOpen() const;

    // Reads what is there without waiting: the count of bytes read, 0 once the peer has closed
    // or reset the connection, or WouldBlock.
    static constexpr int WouldBlock = -1;
    int ReceiveSome(char* buffer, std::size_t size);
    // Waits until there is something to read (or the end); throws at the deadlines or the stop.
    // It may also return with nothing there (on Windows, the socket's one event tells of room to
    // send too): a caller tries its read again.
    void WaitReadable(const TFetchDeadlines& deadlines);

    // False when the connection is gone before all of it was taken.
    bool SendAll(std::string_view bytes, const TFetchDeadlines& deadlines);
    // One attempt that never waits, for a farewell nobody waits for.
    void SendIfRoom(std::string_view bytes);

    void Close();

private:
    struct TState; // the system's handle and whatever it waits with
    std::unique_ptr<TState> FState;
};
