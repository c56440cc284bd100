// SPDX-License-Identifier: MIT
// system

#include "tests/support/LoopbackBlackhole.h"

#include "platform/fetch/win32/Winsock.h"

// As on Linux, whose sockets Wine's are: it listens, but its accept queue is already full with a
// connection nobody accepts, so every further SYN is dropped.
LoopbackBlackhole::LoopbackBlackhole() {
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        return;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_listener = listener == INVALID_SOCKET ? -1 : static_cast<int>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (m_listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    const SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_filler = filler == INVALID_SOCKET ? -1 : static_cast<int>(filler);
    if (m_filler < 0 ||
        connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
}

LoopbackBlackhole::~LoopbackBlackhole() {
    for (const int descriptor : {m_filler, m_listener}) {
        if (descriptor >= 0) {
            closesocket(static_cast<SOCKET>(descriptor));
        }
    }
}
