// Jobs behind the progress dialog with a result of their own type: the value, a pinned status
// text, Cancel that abandons work which cannot stop early, and a dialog made ahead of its job (at the
// size and place it shows at, with its backing store).
#include "jobs/ui/ProgressJob.h"
#include "jobs/ui/JobProgressDialog.h"
#include "support/ModalDialogs.h"

#include <QApplication>
#include <QBackingStore>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace orvane;
using testing::ModalDialogDriver;
using testing::ShowWatch;

namespace {

struct Written {
    QString path;
    int files = 0;
};

} // namespace

class TestProgressJob : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedResultAndPinnedStatus()
    {
        auto release = std::make_shared<std::atomic_bool>(false);
        QString shown;
        int barMaximum = -1;
        ModalDialogDriver driver([&](QDialog* dialog) {
            // After a few progress polls the label still holds the caller's text.
            QTimer::singleShot(250, dialog, [&, dialog] {
                shown = dialog->findChild<QLabel*>()->text();
                barMaximum = dialog->findChild<QProgressBar*>()->maximum();
                release->store(true);
            });
        });
        ProgressJobOptions options;
        options.statusText = QStringLiteral("正在读取");
        const TaskResult<Written> result =
            runProgressJob<Written>(nullptr, QStringLiteral("Job"), options, [release](GenerationControl& control) {
                while (!release->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                control.completed.store(1);
                return Written{QStringLiteral("/out"), 3};
            });
        QCOMPARE(result.value.path, QStringLiteral("/out"));
        QCOMPARE(result.value.files, 3);
        QVERIFY(!result.canceled);
        QVERIFY(result.error.isEmpty());
        QCOMPARE(shown, QStringLiteral("正在读取"));
        QCOMPARE(barMaximum, 0); // no step count: a busy bar
        QVERIFY(!QApplication::activeModalWidget());
    }

    void cancelAbandonsWorkThatCannotStop_data()
    {
        QTest::addColumn<bool>("useEscape");
        QTest::addColumn<bool>("madeAhead");
        QTest::newRow("cancel button") << false << false;
        QTest::newRow("escape") << true << false;
        QTest::newRow("cancel button, dialog made ahead") << false << true;
        QTest::newRow("escape, dialog made ahead") << true << true;
    }

    void cancelAbandonsWorkThatCannotStop()
    {
        QFETCH(bool, useEscape);
        QFETCH(bool, madeAhead);
        QWidget parent;
        ProgressJobOptions options;
        options.abandonOnCancel = true;
        if (madeAhead)
            prepareJobDialog(&parent, QStringLiteral("Job"), options);
        auto release = std::make_shared<std::atomic_bool>(false);
        auto ended = std::make_shared<std::atomic_bool>(false);
        ModalDialogDriver driver([useEscape](QDialog* dialog) {
            if (useEscape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton*>()->click();
        });
        const TaskResult<Written> result =
            runProgressJob<Written>(&parent, QStringLiteral("Job"), options, [release, ended](GenerationControl&) {
                // Ignores cancellation, as a reader that cannot stop part-way does.
                while (!release->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ended->store(true);
                return Written{QStringLiteral("/late"), 1};
            });
        QVERIFY(result.canceled);
        QVERIFY(result.value.path.isEmpty());
        QVERIFY(!ended->load()); // returned while the work still ran
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(parent.findChildren<JobProgressDialog*>().isEmpty());
        release->store(true);
        QTRY_VERIFY(ended->load());
    }

    // A dialog made ahead has its window before the job; a job that shows as it was made for takes it,
    // another job makes its own and leaves it waiting, and making one for another job replaces it.
    void dialogMadeAheadIsTakenByItsJob_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same title and text") << QStringLiteral("Open") << QStringLiteral("Reading") << true;
        QTest::newRow("other title") << QStringLiteral("Export") << QStringLiteral("Reading") << false;
        QTest::newRow("other text") << QStringLiteral("Open") << QString() << false;
    }

    void dialogMadeAheadIsTakenByItsJob()
    {
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(bool, taken);
        QWidget parent;
        auto* sibling = new QWidget(&parent);
        ProgressJobOptions ahead;
        ahead.statusText = QStringLiteral("Reading");
        prepareJobDialog(&parent, QStringLiteral("Open"), ahead);
        prepareJobDialog(&parent, QStringLiteral("Open"), ahead);
        const QList<JobProgressDialog*> waiting = parent.findChildren<JobProgressDialog*>();
        QCOMPARE(waiting.size(), 1);
        QPointer<JobProgressDialog> made = waiting.front();
        QVERIFY(made->testAttribute(Qt::WA_WState_Created));
        QVERIFY(!made->isVisible());
        // Laid out, placed and with its backing store as it shows: showing it moves and resizes
        // nothing.
        const QRect placed = made->geometry();
        QVERIFY(made->backingStore() != nullptr);
        QCOMPARE(made->backingStore()->size(), placed.size());
        // The parent's other children stay drawn in the parent's window.
        QVERIFY(!sibling->testAttribute(Qt::WA_NativeWindow));

        QPointer<JobProgressDialog> shown;
        QString shownTitle;
        QString shownStatus;
        QRect shownAt;
        ShowWatch<JobProgressDialog> watch([&](JobProgressDialog* dialog) {
            shown = dialog;
            shownAt = dialog->geometry();
            shownTitle = dialog->windowTitle();
            shownStatus = dialog->findChild<QLabel*>()->text();
        });
        ProgressJobOptions options;
        options.statusText = status;
        const TaskResult<Written> result =
            runProgressJob<Written>(&parent, title, options, [](GenerationControl& control) {
                control.completed.store(1);
                return Written{QStringLiteral("/out"), 1};
            });
        QCOMPARE(result.value.files, 1);
        QCOMPARE(watch.count, 1);
        QCOMPARE(shown == made, taken);
        if (taken)
            QCOMPARE(shownAt, placed);
        QCOMPARE(shownTitle, title);
        if (!status.isEmpty())
            QCOMPARE(shownStatus, status);
        QVERIFY(!QApplication::activeModalWidget());
        // The dialog shown goes with its job; one made for another job still waits, hidden.
        QCOMPARE(made.isNull(), taken);
        QCOMPARE(parent.findChildren<JobProgressDialog*>().size(), taken ? 0 : 1);
        if (taken) {
            // Asked for while a job's dialog shows (the job began first), nothing is made.
            ShowWatch<JobProgressDialog> late(
                [&parent, ahead](JobProgressDialog*) { prepareJobDialog(&parent, QStringLiteral("Open"), ahead); });
            runProgressJob<Written>(&parent, title, options, [](GenerationControl&) { return Written{}; });
            QCOMPARE(late.count, 1);
            QVERIFY(parent.findChildren<JobProgressDialog*>().isEmpty());
        } else {
            ProgressJobOptions other;
            prepareJobDialog(&parent, QStringLiteral("Save"), other);
            QVERIFY(made.isNull());
            QCOMPARE(parent.findChildren<JobProgressDialog*>().size(), 1);
        }
    }
};

ORVANE_TEST_MAIN(TestProgressJob)
#include "tst_progressjob.moc"
