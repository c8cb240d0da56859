// The record of handled event sequence numbers: exact for any count, bounded by the holes kept.
#include "interconnect/HandledSequences.h"

#include <QTest>

#include <algorithm>
#include <limits>

using namespace orvane;

// Exercises a set of 64-bit sequence numbers that is held as runs of neighbouring numbers. The
// table-driven cases feed numbers in and compare the answers, the total count and the number of
// runs left over; the others cover a long stream, the bound on runs, and clearing. The set reports
// when it is over its bound and closes a hole only on request, so the bound case plays the owner
// that decides. Each case builds its own set, so the cases share no state.
class TestHandledSequences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The accepted column has one answer for each number of seqs, in the same order; runs is the
    // count after the last insert.
    void insert_data()
    {
        QTest::addColumn<QList<quint64>>("seqs");
        QTest::addColumn<QList<bool>>("accepted");
        QTest::addColumn<int>("runs");
        // The top value has no successor, since adding 1 to it wraps to 0; a neighbour check has
        // to cope with that.
        const quint64 top = std::numeric_limits<quint64>::max();
        QTest::newRow("in order") << QList<quint64>{1, 2, 3, 4} << QList<bool>{true, true, true, true} << 1;
        QTest::newRow("repeated") << QList<quint64>{5, 5, 6, 5} << QList<bool>{true, false, true, false} << 1;
        QTest::newRow("a hole") << QList<quint64>{1, 3} << QList<bool>{true, true} << 2;
        QTest::newRow("a hole filled joins both runs")
            << QList<quint64>{1, 3, 2, 2} << QList<bool>{true, true, true, false} << 1;
        QTest::newRow("joins the run after it") << QList<quint64>{7, 6, 5} << QList<bool>{true, true, true} << 1;
        // 7, 3 and 9 make three runs, then 8 joins 7 to 9, which leaves 3 and 7-9.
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
        // A refused repeat must not be counted: 5, 5, 6, 5 gives a count of 2.
        QCOMPARE(handled.count(), quint64(std::count(accepted.begin(), accepted.end(), true)));
    }

    // A long stream read in order costs one run: nothing handled is forgotten, whatever the count.
    void longStreamStaysOneRun()
    {
        // The bound of 4 is far below the 100000 numbers inserted, so the case holds only if
        // neighbours extend a run.
        HandledSequences handled(4);
        for (quint64 seq = 1; seq <= 100000; ++seq)
            QVERIFY(handled.insert(seq));
        QCOMPARE(handled.runCount(), std::size_t(1));
        QCOMPARE(handled.count(), quint64(100000));
        QVERIFY(!handled.insert(1));
        QVERIFY(!handled.insert(100000));
        QVERIFY(handled.insert(100001));
    }

    // At the bound a number that needs a run of its own is told apart before it is recorded; one
    // that joins a run is not. Nothing is given up by itself: the lowest hole only when asked,
    // and then its numbers count as handled.
    void theBoundIsTheOwnersToKeep()
    {
        HandledSequences handled(3);
        for (quint64 seq : {1, 3, 5})
            QVERIFY(handled.insert(seq));
        // 1, 3 and 5 are three runs, which is at the bound but not over it.
        QVERIFY(!handled.isOverBound());
        QVERIFY(handled.wouldGrow(7));
        QVERIFY(!handled.wouldGrow(6)); // joins 5
        QVERIFY(!handled.wouldGrow(2)); // joins 1 and 3
        QVERIFY(!handled.wouldGrow(5)); // handled already
        QVERIFY(!handled.contains(2));
        // The insert succeeds past the bound and makes a fourth run; the set does not shrink
        // itself.
        QVERIFY(handled.insert(7));
        QVERIFY(handled.isOverBound());
        // The lowest hole is the single number 2, hence the result 1. The runs are then 1-3, 5 and
        // 7, five numbers in all.
        QCOMPARE(handled.giveUpLowestHole(), quint64(1));
        QVERIFY(!handled.isOverBound());
        QVERIFY(handled.contains(2));
        QVERIFY(!handled.insert(2));
        QVERIFY(!handled.contains(4));
        QCOMPARE(handled.count(), quint64(5));
        // A set without holes has nothing to give up and answers 0.
        QCOMPARE(HandledSequences(3).giveUpLowestHole(), quint64(0));
    }

    void settle_data()
    {
        QTest::addColumn<QList<quint64>>("seqs");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("last");
        QTest::addColumn<int>("runs");
        QTest::addColumn<quint64>("count");
        const quint64 top = std::numeric_limits<quint64>::max();
        // 1-10 swallows 2, 4 and 6 while 20 stays apart: two runs, 10 + 1 numbers.
        QTest::newRow("holes inside") << QList<quint64>{2, 4, 6, 20} << quint64(1) << quint64(10) << 2 << quint64(11);
        QTest::newRow("joins the runs beside it")
            << QList<quint64>{1, 2, 12} << quint64(3) << quint64(11) << 1 << quint64(12);
        QTest::newRow("empty set") << QList<quint64>{} << quint64(5) << quint64(7) << 1 << quint64(3);
        QTest::newRow("inside a run") << QList<quint64>{1, 2, 3, 4} << quint64(2) << quint64(3) << 1 << quint64(4);
        QTest::newRow("up to the highest number") << QList<quint64>{top} << quint64(top - 2) << top << 1 << quint64(3);
        // A range whose first number is above its last changes nothing.
        QTest::newRow("reversed range") << QList<quint64>{1, 9} << quint64(8) << quint64(2) << 2 << quint64(2);
    }

    // A catch-up page read the stream through a range: the holes in it close, counted once.
    void settle()
    {
        QFETCH(QList<quint64>, seqs);
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(int, runs);
        QFETCH(quint64, count);
        HandledSequences handled;
        for (quint64 seq : seqs)
            QVERIFY(handled.insert(seq));
        handled.settle(first, last);
        QCOMPARE(int(handled.runCount()), runs);
        QCOMPARE(handled.count(), count);
        // The break at last matters for the row that ends at the top value, where another
        // increment would wrap to 0. For a reversed range the body never runs.
        for (quint64 seq = first; first <= last && seq <= last && seq >= first; ++seq) {
            QVERIFY(handled.contains(seq));
            if (seq == last)
                break;
        }
        for (quint64 seq : seqs)
            QVERIFY(handled.contains(seq));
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
