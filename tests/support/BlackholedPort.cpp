// SPDX-License-Identifier: MIT

#include "tests/support/BlackholedPort.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

BlackholedPort::BlackholedPort() {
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

BlackholedPort::~BlackholedPort() {
    for (const int descriptor : {m_filler, m_listener}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

int BlackholedPort::hangingConnects() const {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // "sl local_address rem_address st ...", addresses as hex ADDRESS:PORT; 02 is SYN_SENT.
    const QByteArray remote =
        "0100007F:" + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "02") {
            ++count;
        }
    }
    return count;
}
