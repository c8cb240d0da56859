// Controller records: defaults and the derived port and total capacities.
#include "model/ControllerRecord.h"

#include <QtTest>

using namespace orvane;

// The capacity rows hold expected values worked out by hand; QtTest runs capacities() once for
// each row that capacities_data() adds.
class TestControllerRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const ControllerRecord record;
        QCOMPARE(record.portCount, 1);
        QCOMPARE(record.maxPixelsPerPort, 1024);
        QCOMPARE(record.maxPixelsTotal, 0);
        QCOMPARE(record.sourceControllerNumber, 0);
        QVERIFY(record.key.empty());
        QVERIFY(record.portRoutes.empty());
        QVERIFY(record.portLampLimits.empty());
        // A total of 0 means no overall cap, so one port of 1024 gives 1024.
        QCOMPARE(record.totalCapacity(), quint64(1024));
    }

    void capacities_data()
    {
        // Column names and types must match the QFETCH calls in capacities().
        QTest::addColumn<int>("portCount");
        QTest::addColumn<int>("perPort");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<quint32>>("limits");
        QTest::addColumn<QList<quint64>>("portCapacities");
        QTest::addColumn<quint64>("totalCapacity");
        // Port 0 falls back to 1024 and port 1 keeps 300, giving 1324.
        QTest::newRow("zero limit means model default")
            << 2 << 1024 << 0 << QList<quint32>{0, 300} << QList<quint64>{1024, 300} << quint64(1324);
        // With no limits listed both ports get 1024, and the sum of 2048 is cut to 2000.
        QTest::newRow("total caps the ports")
            << 2 << 1024 << 2000 << QList<quint32>{} << QList<quint64>{1024, 1024} << quint64(2000);
        // The 300 belongs to index 1, but only port 0 exists, so it adds nothing.
        QTest::newRow("limit past the port count is no port")
            << 1 << 100 << 0 << QList<quint32>{0, 300} << QList<quint64>{100, 0} << quint64(100);
        QTest::newRow("no ports") << 0 << 100 << 0 << QList<quint32>{} << QList<quint64>{0} << quint64(0);
        // One port is limited to 1 and the other 2147483646 take 65535 each. Visiting every port
        // would be slow, and the quint64 operand keeps the product from overflowing int.
        QTest::newRow("absurd port count summed at once")
            << 2147483647 << 65535 << 0 << QList<quint32>{1} << QList<quint64>{1, 65535}
            << quint64(1) + quint64(2147483646) * 65535;
    }

    void capacities()
    {
        QFETCH(int, portCount);
        QFETCH(int, perPort);
        QFETCH(int, total);
        QFETCH(QList<quint32>, limits);
        QFETCH(QList<quint64>, portCapacities);
        QFETCH(quint64, totalCapacity);
        ControllerRecord record;
        record.portCount = portCount;
        record.maxPixelsPerPort = perPort;
        record.maxPixelsTotal = total;
        record.portLampLimits.assign(limits.begin(), limits.end());
        // Only the listed ports are queried, which may reach past portCount to expect 0.
        for (qsizetype port = 0; port < portCapacities.size(); ++port)
            QCOMPARE(record.effectivePortLimit(std::size_t(port)), portCapacities[port]);
        QCOMPARE(record.totalCapacity(), totalCapacity);
    }

    void wiredLampCountSumsRoutes()
    {
        ControllerRecord record;
        record.portCount = 3;
        record.portRoutes = {{1, 2, 3}, {}, {4}};
        // The empty middle route counts as zero: 3 + 0 + 1.
        QCOMPARE(record.wiredLampCount(), 4u);
        ControllerRecord copy = record;
        QCOMPARE(copy, record);
        // The move comes last because copy's contents can't be relied on afterwards; record stays
        // as the reference.
        ControllerRecord moved = std::move(copy);
        QCOMPARE(moved, record);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestControllerRecord)
#include "tst_controllerrecord.moc"
