// Deleting once the GUI thread is idle: an object goes when nothing else runs, not while a modal
// window shows (a job's progress) or the GUI thread is busy, and one that went with its parent
// meanwhile is let be.
#include "platform/IdleDeletion.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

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
        QTest::newRow("a modal window shows") << true;
        QTest::newRow("the GUI thread is busy") << false;
    }
    void waitsWhileTheGuiIsTaken()
    {
        QFETCH(bool, modal);
        QDialog progress;
        progress.setWindowModality(Qt::ApplicationModal);
        // Turns of 30 ms in every 40.
        QTimer work;
        work.setInterval(10);
        connect(&work, &QTimer::timeout, &work, [] {
            QElapsedTimer turn;
            turn.start();
            while (turn.elapsed() < 30) {}
        });
        if (modal)
            progress.show();
        else
            work.start();

        QPointer<QObject> object = new QObject;
        deleteWhenIdle(object);
        QTest::qWait(2500);
        QVERIFY(!object.isNull());
        progress.hide();
        work.stop();
        QTRY_VERIFY_WITH_TIMEOUT(object.isNull(), 10000);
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
