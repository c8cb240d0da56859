// The gate of the ticket checks of unconfirmed LAN callers: the shared bucket, the growing and bounded
// back-off of an address whose tickets fail, and what it forgets.
#include "lansync/LanCallerGate.h"

#include <QTest>

using namespace orvane;

namespace {

const QHostAddress kStranger(QStringLiteral("192.168.1.66"));
const QHostAddress kPeer(QStringLiteral("192.168.1.20"));

} // namespace

class TestLanCallerGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A burst goes at once; then one check per refill, whoever asks.
    void theBucketSpacesChecksOut()
    {
        LanCallerGate gate;
        const qint64 t0 = 1000000;
        for (int i = 0; i < LanCallerGate::Burst; ++i) {
            QCOMPARE(gate.waitMs(kPeer, t0), qint64(0));
            gate.checkStarted(t0);
        }
        QCOMPARE(gate.waitMs(kPeer, t0), LanCallerGate::RefillMs);
        QCOMPARE(gate.waitMs(kStranger, t0 + 100), LanCallerGate::RefillMs - 100);
        QCOMPARE(gate.waitMs(kPeer, t0 + LanCallerGate::RefillMs), qint64(0));
        gate.checkStarted(t0 + LanCallerGate::RefillMs);
        QCOMPARE(gate.waitMs(kPeer, t0 + LanCallerGate::RefillMs), LanCallerGate::RefillMs);
        // A quiet while fills the bucket again, never beyond its burst.
        const qint64 later = t0 + 100 * LanCallerGate::RefillMs;
        for (int i = 0; i < LanCallerGate::Burst; ++i) {
            QCOMPARE(gate.waitMs(kPeer, later), qint64(0));
            gate.checkStarted(later);
        }
        QVERIFY(gate.waitMs(kPeer, later) > 0);
    }

    void failedTicketsBackOff_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("backoffMs");
        QTest::newRow("one") << 1 << LanCallerGate::FirstBackoffMs;
        QTest::newRow("two") << 2 << 2 * LanCallerGate::FirstBackoffMs;
        QTest::newRow("three") << 3 << 4 * LanCallerGate::FirstBackoffMs;
        QTest::newRow("many, bounded") << 40 << LanCallerGate::MaxBackoffMs;
    }

    // Each failure of an address doubles its wait up to the bound; other addresses wait for nothing
    // but the bucket.
    void failedTicketsBackOff()
    {
        QFETCH(int, failures);
        QFETCH(qint64, backoffMs);
        LanCallerGate gate;
        qint64 now = 5000;
        for (int i = 0; i < failures; ++i) {
            now += 10;
            gate.checkFailed(kStranger, now);
        }
        QCOMPARE(gate.backoffMs(kStranger), backoffMs);
        QVERIFY(gate.isHeldBack(kStranger, now));
        QCOMPARE(gate.waitMs(kStranger, now), backoffMs);
        QCOMPARE(gate.waitMs(kStranger, now + backoffMs), qint64(0));
        QVERIFY(!gate.isHeldBack(kStranger, now + backoffMs));
        QCOMPARE(gate.waitMs(kPeer, now), qint64(0));
        QCOMPARE(gate.backoffMs(kPeer), qint64(0));
    }

    // A confirmed ticket, or a long quiet after the wait, starts the address afresh.
    void addressesAreForgotten()
    {
        LanCallerGate gate;
        gate.checkFailed(kPeer, 0);
        gate.checkFailed(kPeer, 10);
        gate.checkPassed(kPeer);
        QCOMPARE(gate.backoffMs(kPeer), qint64(0));
        QCOMPARE(gate.rememberedAddresses(), qsizetype(0));

        gate.checkFailed(kStranger, 0);
        gate.checkFailed(kStranger, 10);
        const qint64 quiet = 10 + 2 * LanCallerGate::FirstBackoffMs + LanCallerGate::ForgetMs;
        gate.checkFailed(kPeer, quiet);
        QCOMPARE(gate.backoffMs(kStranger), qint64(0));
        QCOMPARE(gate.rememberedAddresses(), qsizetype(1));
        gate.checkFailed(kStranger, quiet);
        QCOMPARE(gate.backoffMs(kStranger), LanCallerGate::FirstBackoffMs);
    }

    // However many addresses fail, only so many are remembered; the one whose wait ends first goes.
    void memoryIsBounded()
    {
        LanCallerGate gate;
        const quint32 count = quint32(3 * LanCallerGate::MaxAddresses);
        for (quint32 i = 0; i < count; ++i)
            gate.checkFailed(QHostAddress(0x0a000000u + i), qint64(i));
        QCOMPARE(gate.rememberedAddresses(), LanCallerGate::MaxAddresses);
        QCOMPARE(gate.backoffMs(QHostAddress(0x0a000000u)), qint64(0));
        QCOMPARE(gate.backoffMs(QHostAddress(0x0a000000u + count - 1)), LanCallerGate::FirstBackoffMs);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanCallerGate)
#include "tst_lancallergate.moc"
