// SPDX-License-Identifier: MIT
// system

#include "tests/support/LoopbackExchange.h"

#include <winsock2.h>

std::optional<std::string> ExchangeOverLoopback(std::uint16_t port, const std::string& line) {
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> reply;
    const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle != INVALID_SOCKET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            send(handle, line.data(), static_cast<int>(line.size()), 0) ==
                static_cast<int>(line.size())) {
            // Set before the first read, so a peer that closes without a word gives an empty
            // string, not nullopt.
            reply.emplace();
            char buffer[4096];
            for (int got; (got = recv(handle, buffer, sizeof buffer, 0)) > 0;) {
                reply->append(buffer, static_cast<std::size_t>(got));
            }
        }
        closesocket(handle);
    }
    // Balances the WSAStartup that succeeded above.
    WSACleanup();
    return reply;
}
