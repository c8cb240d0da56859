// Controller records: defaults and the derived port and total capacities.
#include "model/ControllerRecord.h"

#include <QtTest>

using namespace orvane;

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
        QCOMPARE(record.totalCapacity(), 1024);
    }

    void capacities_data()
    {
        QTest::addColumn<int>("portCount");
        QTest::addColumn<int>("perPort");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("limits");
        QTest::addColumn<QList<qint64>>("portCapacities");
        QTest::addColumn<qint64>("totalCapacity");
        QTest::newRow("zero limit means model default")
            << 2 << 1024 << 0 << QList<int>{0, 300} << QList<qint64>{1024, 300} << qint64(1324);
        QTest::newRow("total caps the ports")
            << 2 << 1024 << 2000 << QList<int>{} << QList<qint64>{1024, 1024} << qint64(2000);
        QTest::newRow("negative limit falls back")
            << 2 << 100 << 0 << QList<int>{-5, 300} << QList<qint64>{100, 300} << qint64(400);
    }

    void capacities()
    {
        QFETCH(int, portCount);
        QFETCH(int, perPort);
        QFETCH(int, total);
        QFETCH(QList<int>, limits);
        QFETCH(QList<qint64>, portCapacities);
        QFETCH(qint64, totalCapacity);
        ControllerRecord record;
        record.portCount = portCount;
        record.maxPixelsPerPort = perPort;
        record.maxPixelsTotal = total;
        record.portLampLimits.assign(limits.begin(), limits.end());
        for (qsizetype port = 0; port < portCapacities.size(); ++port)
            QCOMPARE(record.effectivePortLimit(std::size_t(port)), portCapacities[port]);
        QCOMPARE(record.totalCapacity(), totalCapacity);
    }

    void wiredLampCountSumsRoutes()
    {
        ControllerRecord record;
        record.portCount = 3;
        record.portRoutes = {{1, 2, 3}, {}, {4}};
        QCOMPARE(record.wiredLampCount(), 4u);
        ControllerRecord copy = record;
        QCOMPARE(copy, record);
        ControllerRecord moved = std::move(copy);
        QCOMPARE(moved, record);
    }
};

QTEST_GUILESS_MAIN(TestControllerRecord)
#include "tst_controllerrecord.moc"
