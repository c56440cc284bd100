// SPDX-License-Identifier: MIT
// The order in which a server's addresses are raced. The race itself is tested through lookups,
// in test_uni_th.

#include "platform/fetch/qt/ConnectionRace.h"

#include <QTest>

class TestConnectionRace : public QObject {
    Q_OBJECT

private slots:
    void ordersAddressesByFamily_data();
    void ordersAddressesByFamily();
};

void TestConnectionRace::ordersAddressesByFamily_data() {
    QTest::addColumn<QStringList>("resolved");
    QTest::addColumn<QStringList>("tried");

    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("IPv6 first") << QStringList{"2001:db8::1", "2001:db8::2", "192.0.2.1",
                                               "192.0.2.2"}
                                << QStringList{"2001:db8::1", "192.0.2.1", "2001:db8::2",
                                               "192.0.2.2"};
    QTest::newRow("IPv4 first") << QStringList{"192.0.2.1", "192.0.2.2", "2001:db8::1"}
                                << QStringList{"192.0.2.1", "2001:db8::1", "192.0.2.2"};
    QTest::newRow("one family: the first four, in order")
        << QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"}
        << QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"};
    QTest::newRow("capped after interleaving: the last, lone IPv4 address gets a turn")
        << QStringList{"2001:db8::1", "2001:db8::2", "2001:db8::3",
                       "2001:db8::4", "2001:db8::5", "192.0.2.1"}
        << QStringList{"2001:db8::1", "192.0.2.1", "2001:db8::2", "2001:db8::3"};
    QTest::newRow("an IPv4-mapped address counts as IPv4")
        << QStringList{"2001:db8::1", "2001:db8::2", "::ffff:192.0.2.1"}
        << QStringList{"2001:db8::1", "::ffff:192.0.2.1", "2001:db8::2"};
}

void TestConnectionRace::ordersAddressesByFamily() {
    QFETCH(QStringList, resolved);
    QFETCH(QStringList, tried);

    QList<TConnectionEndpoint> endpoints;
    for (const QString& address : resolved) {
        endpoints.append({QHostAddress(address), 443});
    }
    QStringList order;
    for (const TConnectionEndpoint& endpoint : InterleaveFamilies(endpoints, 4)) {
        order.append(endpoint.Address.toString());
    }
    QCOMPARE(order, tried);
}

QTEST_GUILESS_MAIN(TestConnectionRace)
#include "test_connection_race.moc"
