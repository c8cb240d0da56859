// Deleting and working once the program is idle: an object goes, or work runs, when nothing else
// runs, not while a modal window shows (a job's progress) or the GUI thread or workers are busy;
// one at a time in the order asked; an object that went with its parent meanwhile is let be, and
// work whose context went is dropped.
#include "platform/IdleDeletion.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace orvane;

class TestIdleDeletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goesWhenNothingElseRuns()
    {
        QPointer<QObject> object = new QObject;
        deleteWhenIdle(object);
        deleteWhenIdle(object); // asked twice, deleted once
        QVERIFY(!object.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(object.isNull(), 10000);
    }

    void waitsWhileTheGuiIsTaken_data()
    {
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("work");
        QTest::addColumn<bool>("workers");
        QTest::newRow("a deletion while a modal window shows") << true << false << false;
        QTest::newRow("a deletion while the GUI thread is busy") << false << false << false;
        QTest::newRow("work while a modal window shows") << true << true << false;
        // The GUI thread idle meanwhile, waiting for what they make.
        QTest::newRow("work while workers are busy") << false << true << true;
    }
    void waitsWhileTheGuiIsTaken()
    {
        QFETCH(bool, modal);
        QFETCH(bool, work);
        QFETCH(bool, workers);
        // Two, so that a loaded machine still leaves them more than an idle program's share.
        std::atomic<bool> stop{false};
        std::vector<std::thread> spinning;
        const auto stopWorkers = [&] {
            stop = true;
            for (std::thread& worker : spinning)
                worker.join();
            spinning.clear();
        };
        const auto guard = qScopeGuard(stopWorkers);
        QDialog progress;
        progress.setWindowModality(Qt::ApplicationModal);
        // Turns of 30 ms in every 40.
        QTimer busy;
        busy.setInterval(10);
        connect(&busy, &QTimer::timeout, &busy, [] {
            QElapsedTimer turn;
            turn.start();
            while (turn.elapsed() < 30) {}
        });
        if (modal) {
            progress.show();
        } else if (workers) {
            for (int i = 0; i < 2; ++i)
                spinning.emplace_back([&stop] {
                    while (!stop) {}
                });
        } else {
            busy.start();
        }

        QPointer<QObject> object = new QObject;
        if (work)
            runWhenIdle(object, [object] { delete object.data(); });
        else
            deleteWhenIdle(object);
        QTest::qWait(2500);
        QVERIFY(!object.isNull());
        progress.hide();
        busy.stop();
        stopWorkers();
        QTRY_VERIFY_WITH_TIMEOUT(object.isNull(), 10000);
    }

    void workTakesItsTurnAmongTheDeletions()
    {
        QPointer<QObject> first = new QObject;
        QPointer<QObject> last = new QObject;
        QObject context;
        bool firstGoneFirst = false;
        bool lastStillThere = false;
        int runs = 0;
        deleteWhenIdle(first);
        runWhenIdle(&context, [&] {
            ++runs;
            firstGoneFirst = first.isNull();
            lastStillThere = !last.isNull();
        });
        deleteWhenIdle(last);
        QTRY_VERIFY_WITH_TIMEOUT(last.isNull(), 20000);
        QCOMPARE(runs, 1);
        QVERIFY(firstGoneFirst);
        QVERIFY(lastStillThere);
    }

    void workWhoseContextWentIsDropped()
    {
        auto context = std::make_unique<QObject>();
        bool ran = false;
        runWhenIdle(context.get(), [&ran] { ran = true; });
        context.reset();
        QPointer<QObject> after = new QObject;
        deleteWhenIdle(after);
        QTRY_VERIFY_WITH_TIMEOUT(after.isNull(), 10000);
        QVERIFY(!ran);
    }

    void oneThatWentWithItsParentIsLetBe()
    {
        auto parent = std::make_unique<QObject>();
        QPointer<QObject> first = new QObject(parent.get());
        QPointer<QObject> second = new QObject;
        deleteWhenIdle(first);
        deleteWhenIdle(second);
        parent.reset();
        QVERIFY(first.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 10000);
    }
};

ORVANE_TEST_MAIN(TestIdleDeletion)
#include "tst_idledeletion.moc"
