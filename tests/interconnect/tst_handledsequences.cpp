// The record of handled event sequence numbers: exact for any count, bounded by the holes kept.
#include "interconnect/HandledSequences.h"

#include <QTest>

#include <algorithm>
#include <limits>

using namespace orvane;

class TestHandledSequences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insert_data()
    {
        QTest::addColumn<QList<quint64>>("seqs");
        QTest::addColumn<QList<bool>>("accepted");
        QTest::addColumn<int>("runs");
        const quint64 top = std::numeric_limits<quint64>::max();
        QTest::newRow("in order") << QList<quint64>{1, 2, 3, 4} << QList<bool>{true, true, true, true} << 1;
        QTest::newRow("repeated") << QList<quint64>{5, 5, 6, 5} << QList<bool>{true, false, true, false} << 1;
        QTest::newRow("a hole") << QList<quint64>{1, 3} << QList<bool>{true, true} << 2;
        QTest::newRow("a hole filled joins both runs")
            << QList<quint64>{1, 3, 2, 2} << QList<bool>{true, true, true, false} << 1;
        QTest::newRow("joins the run after it") << QList<quint64>{7, 6, 5} << QList<bool>{true, true, true} << 1;
        QTest::newRow("out of order") << QList<quint64>{7, 3, 9, 8} << QList<bool>{true, true, true, true} << 2;
        QTest::newRow("the highest number") << QList<quint64>{top, top - 1, top} << QList<bool>{true, true, false} << 1;
    }

    void insert()
    {
        QFETCH(QList<quint64>, seqs);
        QFETCH(QList<bool>, accepted);
        QFETCH(int, runs);
        HandledSequences handled;
        QList<bool> answers;
        for (quint64 seq : seqs)
            answers.append(handled.insert(seq));
        QCOMPARE(answers, accepted);
        QCOMPARE(int(handled.runCount()), runs);
        for (quint64 seq : seqs)
            QVERIFY(handled.contains(seq));
        QCOMPARE(handled.count(), quint64(std::count(accepted.begin(), accepted.end(), true)));
    }

    // A long stream read in order costs one run: nothing handled is forgotten, whatever the count.
    void longStreamStaysOneRun()
    {
        HandledSequences handled(4);
        for (quint64 seq = 1; seq <= 100000; ++seq)
            QVERIFY(handled.insert(seq));
        QCOMPARE(handled.runCount(), std::size_t(1));
        QCOMPARE(handled.count(), quint64(100000));
        QVERIFY(!handled.insert(1));
        QVERIFY(!handled.insert(100000));
        QVERIFY(handled.insert(100001));
    }

    // Past the bound the oldest hole counts as handled: a late event in it is dropped, never one
    // that was not handed on yet above it, and never one handed on before.
    void holesBeyondTheBoundAreGivenUp()
    {
        HandledSequences handled(3);
        for (quint64 seq : {1, 3, 5, 7})
            QVERIFY(handled.insert(seq));
        QCOMPARE(handled.runCount(), std::size_t(3));
        QVERIFY(handled.contains(2)); // the oldest hole, given up
        QVERIFY(!handled.insert(2));
        QVERIFY(!handled.contains(4));
        QVERIFY(handled.insert(4));
        QVERIFY(handled.insert(6));
        QCOMPARE(handled.runCount(), std::size_t(1));
        QCOMPARE(handled.count(), quint64(7));
        for (quint64 seq = 1; seq <= 7; ++seq)
            QVERIFY(!handled.insert(seq));
    }

    void clearForgetsEverything()
    {
        HandledSequences handled;
        QVERIFY(handled.insert(4));
        QVERIFY(handled.insert(9));
        handled.clear();
        QCOMPARE(handled.runCount(), std::size_t(0));
        QCOMPARE(handled.count(), quint64(0));
        QVERIFY(handled.insert(4));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestHandledSequences)
#include "tst_handledsequences.moc"
