// Jobs behind the progress dialog with a result of their own type: the value, a pinned status
// text, and Cancel that abandons work which cannot stop early.
#include "jobs/ui/ProgressJob.h"
#include "support/ModalDialogs.h"

#include <QApplication>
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
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }

    void cancelAbandonsWorkThatCannotStop()
    {
        QFETCH(bool, useEscape);
        auto release = std::make_shared<std::atomic_bool>(false);
        auto ended = std::make_shared<std::atomic_bool>(false);
        ModalDialogDriver driver([useEscape](QDialog* dialog) {
            if (useEscape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton*>()->click();
        });
        ProgressJobOptions options;
        options.abandonOnCancel = true;
        const TaskResult<Written> result =
            runProgressJob<Written>(nullptr, QStringLiteral("Job"), options, [release, ended](GenerationControl&) {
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
        release->store(true);
        QTRY_VERIFY(ended->load());
    }
};

ORVANE_TEST_MAIN(TestProgressJob)
#include "tst_progressjob.moc"
