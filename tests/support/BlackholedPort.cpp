// SPDX-License-Identifier: MIT

#include "tests/support/BlackholedPort.h"

#include <QByteArray>
#include <QFile>
#include <QList>

int BlackholedPort::hangingConnects() const {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // "sl local_address rem_address st ...", addresses as hex ADDRESS:PORT; 02 is SYN_SENT.
    const QByteArray remote =
        "0100007F:" + QByteArray::number(port(), 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The size test guards the indexes: the empty piece after the last newline has too few
        // fields.
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "02") {
            ++count;
        }
    }
    return count;
}
