// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/LoopbackBlackhole.h"

#include <QtGlobal>

// A loopback port whose packets vanish (LoopbackBlackhole), for the Qt tests, with a count of the
// connects to it that still hang.
class BlackholedPort {
public:
    bool isValid() const { return port() != 0; }
    quint16 port() const { return m_blackhole.port(); }

    // Connects to this port, from any process, still waiting for their handshake: attempts that
    // nobody has closed.
    int hangingConnects() const;

private:
    LoopbackBlackhole m_blackhole;
};
