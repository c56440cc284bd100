// SPDX-License-Identifier: MIT
#pragma once

// One exchange with a plain TCP server on 127.0.0.1, for tests: sends a line, then reads until
// the server closes. Blocking, in the system's own sockets, beside whatever the fetch uses.

#include <cstdint>
#include <optional>
#include <string>

// The server's whole reply, or std::nullopt when the connection could not be made.
std::optional<std::string> ExchangeOverLoopback(std::uint16_t port, const std::string& line);
