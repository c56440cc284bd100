// SPDX-License-Identifier: MIT
// system

#include "tests/support/LoopbackExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Sends line over a new loopback TCP connection and gathers the reply until the peer closes or a
// receive fails. No value means the socket, connection or full send failed; an empty string means
// nothing came back.
std::optional<std::string> ExchangeOverLoopback(std::uint16_t port, const std::string& line) {
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        return std::nullopt;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> reply;
    // MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE.
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(handle, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        reply.emplace();
        char buffer[4096];
        for (ssize_t got; (got = recv(handle, buffer, sizeof buffer, 0)) > 0;) {
            reply->append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(handle);
    return reply;
}
