// SPDX-License-Identifier: MIT
// system

#include "tests/support/LoopbackBlackhole.h"

#include <arpa/inet.h>
#include <initializer_list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// It listens, but its accept queue is already full with a connection nobody accepts, so Linux
// drops every further SYN.
LoopbackBlackhole::LoopbackBlackhole() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A backlog of 0 holds one connection: the filler's.
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_filler < 0 ||
        connect(m_filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
}

LoopbackBlackhole::~LoopbackBlackhole() {
    for (const int descriptor : {m_filler, m_listener}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}
