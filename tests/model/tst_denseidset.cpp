// Dense id sets: the same answers as an ordinary set inside, beside and without the bitmap range.
#include "model/DenseIdSet.h"

#include <QtTest>

#include <unordered_set>

using namespace orvane;

// Replays lists of ids against a DenseIdSet and a std::unordered_set side by side, and requires
// the same answer at each step. Each data row supplies the range and expected count for the
// constructor, plus the ids to insert in order. Ids may repeat or lie outside the range, since
// both arguments only describe what is expected. A last test covers the default constructed set.
class TestDenseIdSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersAsAnOrdinarySet_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("last");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<QList<quint64>>("ids");

        constexpr quint64 Max = UINT64_MAX;
        QList<quint64> run;
        // (id + 1) / 2 never exceeds id, so the second value is always a repeat: 3 adds 3 and then
        // 2, which is already there.
        for (quint64 id = 1; id <= 200; ++id)
            run << id << (id + 1) / 2;
        QTest::newRow("dense run with repeats") << quint64(1) << quint64(200) << quint64(200) << run;
        QTest::newRow("ids beside the range") << quint64(10) << quint64(20) << quint64(11)
                                              << QList<quint64>{9, 10, 20, 21, 0, Max, 10, 21, 0, Max, 9, 20};
        QTest::newRow("range starting at zero")
            << quint64(0) << quint64(63) << quint64(2) << QList<quint64>{0, 63, 64, 0, 63, 64, 1};
        // Counted from 100, the ids 163 and 164 have offsets 63 and 64, and 227 and 228 have 127
        // and 128.
        QTest::newRow("word boundaries") << quint64(100) << quint64(300) << quint64(7)
                                         << QList<quint64>{163, 164, 227, 228, 100, 300, 164, 227, 299, 301};
        QTest::newRow("range too wide for the count")
            << quint64(1) << quint64(1000000000000) << quint64(3)
            << QList<quint64>{1, 1000000000000, 500000000000, 1, 2, 1000000000000};
        // The width last - first + 1 wraps to 0 here.
        QTest::newRow("whole 64-bit range")
            << quint64(0) << Max << quint64(4) << QList<quint64>{Max, 0, Max - 1, 1, Max, 0};
        QTest::newRow("no ids expected") << quint64(1) << quint64(10) << quint64(0) << QList<quint64>{5, 5, 11};
        QTest::newRow("empty range") << quint64(10) << quint64(5) << quint64(3) << QList<quint64>{5, 10, 7, 7};
        QTest::newRow("single id range at the top") << Max << Max << quint64(1) << QList<quint64>{Max, Max - 1, Max, 0};
    }

    void answersAsAnOrdinarySet()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(quint64, count);
        QFETCH(QList<quint64>, ids);

        DenseIdSet set(first, last, count);
        std::unordered_set<quint64> expected;
        for (const quint64 id : ids) {
            // Asked before inserting, because the insert changes the answer.
            QCOMPARE(set.contains(id), expected.contains(id));
            QCOMPARE(set.insert(id), expected.insert(id).second);
            QVERIFY(set.contains(id));
        }
        QCOMPARE(set.size(), expected.size());
        // Unsigned arithmetic wraps: a first of 0 probes UINT64_MAX, and a last of UINT64_MAX
        // probes 0.
        for (const quint64 probe : {quint64(0), first - 1, first, last, last + 1, quint64(UINT64_MAX)})
            QCOMPARE(set.contains(probe), expected.contains(probe));
    }

    void emptySetHoldsNothing()
    {
        DenseIdSet set;
        QCOMPARE(set.size(), std::size_t(0));
        QVERIFY(!set.contains(0));
        QVERIFY(!set.contains(42));
        QVERIFY(set.insert(42));
        QVERIFY(set.contains(42));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestDenseIdSet)
#include "tst_denseidset.moc"
