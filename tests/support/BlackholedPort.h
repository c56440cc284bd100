// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// A loopback port whose packets vanish, as on a network path that is broken: it listens, but
// its accept queue is already full with a connection that is never accepted, so Linux drops
// every further SYN and a connect to it hangs until the caller gives up.
class BlackholedPort {
public:
    BlackholedPort();
    ~BlackholedPort();

    BlackholedPort(const BlackholedPort&) = delete;
    BlackholedPort& operator=(const BlackholedPort&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    // Connects to this port, from any process, still waiting for their handshake: attempts that
    // nobody has closed.
    int hangingConnects() const;

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};
