// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// A loopback port whose packets vanish, as on a broken network path: a connect to it neither
// succeeds nor fails until the caller gives up. 0 where the system could not make one.
class LoopbackBlackhole {
public:
    LoopbackBlackhole();
    ~LoopbackBlackhole();
    LoopbackBlackhole(const LoopbackBlackhole&) = delete;
    LoopbackBlackhole& operator=(const LoopbackBlackhole&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
};
