// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/FetchTarget.h"
#include "platform/fetch/win32/FetchDeadlines.h"
#include "platform/fetch/win32/Winsock.h"

#include <cstddef>
#include <string_view>

// A non-blocking TCP socket with its own network event, so that every wait on it can also end
// at a deadline or when the network thread is to stop.
class TSocket {
public:
    TSocket() = default;
    // Takes a socket that is not yet connected.
    explicit TSocket(SOCKET handle);
    ~TSocket();

    TSocket(TSocket&& other) noexcept;
    TSocket& operator=(TSocket&& other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    bool IsOpen() const { return FHandle != INVALID_SOCKET; }
    SOCKET Handle() const { return FHandle; }
    WSAEVENT Event() const { return FEvent; }

    // Reads what is there without waiting: the count of bytes read, 0 once the peer has closed
    // or reset the connection, or WouldBlock.
    static constexpr int WouldBlock = -1;
    int ReceiveSome(char* buffer, std::size_t size);

    // False when the connection is gone before all of it was taken.
    bool SendAll(std::string_view bytes, TFetchDeadlines& deadlines);
    // One attempt that never waits, for a farewell nobody waits for.
    void SendIfRoom(std::string_view bytes);

    // Waits for a network event on the socket; throws EXmlLoadError at the deadline or the stop.
    void Wait(const TFetchDeadlines& deadlines);

    void Close();

private:
    SOCKET FHandle = INVALID_SOCKET;
    WSAEVENT FEvent = WSA_INVALID_EVENT;
};

// A TCP connection to the target's server: its endpoints (or the addresses its host name has)
// raced as the Linux client races them, each attempt started a moment after the one before or
// at once when that one fails; the first to connect wins.
TSocket ConnectToServer(const TFetchTarget& target, TFetchDeadlines& deadlines);
