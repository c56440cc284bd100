// SPDX-License-Identifier: MIT
// system
#pragma once

// Winsock before <windows.h>: in the other order the old winsock.h comes in with it and clashes.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "platform/core/win32/WideText.h"

#include <cstdint>

// Winsock for this process, started by the first call that needs it; throws ELoadError where
// the system has none.
void StartWinsock();

// Ports travel big-endian; Windows runs little-endian alone. (htons would be one more import.)
inline std::uint16_t SwappedPort(std::uint16_t port) {
    return static_cast<std::uint16_t>(port >> 8 | port << 8);
}
