// Frame jobs: results, exceptions, progress polling and cancellation from the dialog.
#include "jobs/ui/FrameJob.h"
#include "jobs/ui/JobProgressDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace orvane;

namespace {

// The cast gives null while no modal widget is active and also when the active one is of another
// type, so callers can poll this until the job dialog is up.
JobProgressDialog* openJobDialog()
{
    return qobject_cast<JobProgressDialog*>(QApplication::activeModalWidget());
}

// Calls `act` with the job dialog once it is open (polling every 10 ms).
void whenDialogOpen(std::function<void(JobProgressDialog*)> act)
{
    // Has to be called before runFrameJob: that call returns only when the job is over, and the
    // timer fires from the event loop running meanwhile. The timer has no parent and deletes
    // itself after its one hit.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (JobProgressDialog* dialog = openJobDialog()) {
            // Deferred, because this lambda belongs to a connection of the timer itself and still
            // needs its captured `act` below.
            timer->deleteLater();
            // Stopped before `act` runs, so that events handled inside `act` cannot bring a second
            // call.
            timer->stop();
            act(dialog);
        }
    });
    timer->start();
}

// A job that runs until canceled, counting steps; copies the flag into its result.
GeneratedFrames untilCanceled(GenerationControl& control)
{
    GeneratedFrames result;
    while (!control.canceled.load()) {
        control.completed.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Set without a test: the loop above has no other way out than the canceled flag.
    result.canceled = true;
    return result;
}

} // namespace

// The cases with a job block the test's thread in runFrameJob, so whatever must happen meanwhile
// is arranged beforehand with whenDialogOpen and brought back in locals captured by reference. The
// last two cases run no job and call updateProgress themselves, which keeps them free of timing.
class TestFrameJob : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resultIsMovedToTheCaller()
    {
        const auto result = runFrameJob(nullptr, QStringLiteral("Job"), 3, [](GenerationControl& control) {
            GeneratedFrames frames;
            for (int i = 0; i < 3; ++i) {
                AnimationFrame frame;
                // Gives 40, 41 and 42, so the check of frames[2] for 42 also shows that the order
                // was kept.
                frame.durationMs = 40 + i;
                frames.frames.push_back(frame);
                control.completed.store(i + 1);
            }
            frames.summary = QStringLiteral("three");
            frames.sourceFrameCount = 9;
            return frames;
        });
        QVERIFY(result);
        QCOMPARE(result->frames.size(), std::size_t(3));
        QCOMPARE(result->frames[2].durationMs, 42u);
        QCOMPARE(result->summary, QStringLiteral("three"));
        QCOMPARE(result->sourceFrameCount, 9);
        QVERIFY(result->error.isEmpty());
        QVERIFY(!result->canceled);
        // By the time the call returns, its dialog must no longer be the active modal one.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void exceptionsBecomeErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        // The Chinese part shows that the bytes of what() are read as UTF-8 on their way into the
        // QString.
        QTest::newRow("runtime_error") << 0 << QStringLiteral("磁盘已满: disk full");
        QTest::newRow("unknown type") << 1 << QStringLiteral("后台任务发生未知异常。");
        // An empty expected text stands for any error that is not empty, since the wording of
        // bad_function_call differs between standard libraries.
        QTest::newRow("empty job function") << 2 << QString();
    }

    void exceptionsBecomeErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        // Stays empty for kind 2, so that calling it is what throws.
        FrameJobFunction job;
        if (kind == 0)
            job = [](GenerationControl&) -> GeneratedFrames { throw std::runtime_error("磁盘已满: disk full"); };
        else if (kind == 1)
            job = [](GenerationControl&) -> GeneratedFrames { throw 42; };
        const auto result = runFrameJob(nullptr, QStringLiteral("Job"), 0, job);
        QVERIFY(result);
        QVERIFY(result->frames.empty());
        QVERIFY(!result->canceled);
        if (error.isEmpty())
            QVERIFY(!result->error.isEmpty()); // the library's bad_function_call text
        else
            QCOMPARE(result->error, error);
    }

    void cancelButtonAsksTheJobToStop()
    {
        QString title;
        QString labelAfterCancel;
        bool buttonEnabledAfterCancel = true;
        whenDialogOpen([&](JobProgressDialog* dialog) {
            // Copied here because the dialog is not available after runFrameJob has returned.
            title = dialog->windowTitle();
            QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
            auto* button = dialog->findChild<QPushButton*>();
            button->click();
            // Read right after click() in the same callback, so the button and the label must
            // change in the click itself, not at a later progress tick.
            buttonEnabledAfterCancel = button->isEnabled();
            labelAfterCancel = dialog->findChild<QLabel*>()->text();
        });
        const auto result = runFrameJob(nullptr, QStringLiteral("采集"), 0, untilCanceled);
        QVERIFY(result);
        QVERIFY(result->canceled);
        QCOMPARE(title, QStringLiteral("采集"));
        QVERIFY(!buttonEnabledAfterCancel);
        QCOMPARE(labelAfterCancel, QStringLiteral("正在取消并清理，请稍候…"));
    }

    // Escape and the close button only request cancellation: the dialog stays open until
    // the job returns, the button stays enabled and the label keeps its progress text.
    void escapeAndCloseOnlyRequestCancel_data()
    {
        QTest::addColumn<bool>("useEscape");
        QTest::newRow("escape") << true;
        QTest::newRow("close button") << false;
    }

    void escapeAndCloseOnlyRequestCancel()
    {
        QFETCH(bool, useEscape);
        // Keeps the job running after the cancel request. A job that stopped on its own would take
        // the dialog down before its state could be read.
        std::atomic_bool release{false};
        bool visibleAfterRequest = false;
        bool buttonEnabled = false;
        QString labelBefore;
        QString labelAfter;
        whenDialogOpen([&](JobProgressDialog* dialog) {
            // Let one progress tick pass first so the label shows the processing text.
            QTimer::singleShot(200, dialog, [&, dialog] {
                labelBefore = dialog->findChild<QLabel*>()->text();
                if (useEscape)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else
                    dialog->close();
                // Leaves time for a progress tick after the request. The job's count stays at 2 of
                // 5 throughout, so a different label here could only come from the cancel request.
                QTimer::singleShot(200, dialog, [&, dialog] {
                    visibleAfterRequest = dialog->isVisible();
                    buttonEnabled = dialog->findChild<QPushButton*>()->isEnabled();
                    labelAfter = dialog->findChild<QLabel*>()->text();
                    // Comes last, as the job may return and end the dialog as soon as it sees
                    // this.
                    release = true;
                });
            });
        });
        const auto result = runFrameJob(nullptr, QStringLiteral("Job"), 5, [&](GenerationControl& control) {
            control.completed.store(2);
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            GeneratedFrames frames;
            // Read after the release, so it is true only if Escape or close() had set the flag by
            // then.
            frames.canceled = control.canceled.load();
            return frames;
        });
        QVERIFY(result);
        QVERIFY(result->canceled);
        QVERIFY(visibleAfterRequest);
        QVERIFY(buttonEnabled);
        // The 2 is the job's completed count and the 5 is the step count given to runFrameJob, as
        // the job sets no total of its own.
        QCOMPARE(labelBefore, QStringLiteral("正在处理第2／5帧；完成前不会更改工程。"));
        QCOMPARE(labelAfter, labelBefore);
    }

    // The dialog's polling alone, driven step by step.
    void progressFollowsTheControl()
    {
        // Declared before the dialog, which keeps a pointer to it, so that it is destroyed after
        // the dialog.
        GenerationControl control;
        JobProgressDialog dialog(&control, 0, nullptr);
        auto* bar = dialog.findChild<QProgressBar*>();
        auto* label = dialog.findChild<QLabel*>();
        QCOMPARE(label->text(), QStringLiteral("正在处理；完成前不会更改工程或目标文件。"));

        control.completed.store(4);
        dialog.updateProgress();
        QCOMPARE(bar->maximum(), 0); // unknown total and maximum 0: indeterminate
        QCOMPARE(label->text(), QStringLiteral("正在处理第4／0帧；完成前不会更改工程。"));

        // A total set by the job replaces the maximum of 0 given to the constructor: the bar now
        // runs to 10 and stands at 4.
        control.total.store(10);
        dialog.updateProgress();
        QCOMPARE(bar->maximum(), 10);
        QCOMPARE(bar->value(), 4);

        // Scanning takes precedence over a known total: total is still 10, yet the bar turns busy
        // and the label counts the 77 scanned frames.
        control.scanning.store(true);
        control.scanned.store(77);
        dialog.updateProgress();
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(label->text(), QStringLiteral("正在读取原视频帧清单，已扫描77帧；可随时取消。"));

        // With no scan and no total the bar falls back to the constructor's maximum, here 0.
        control.scanning.store(false);
        control.total.store(0);
        dialog.updateProgress();
        QCOMPARE(bar->maximum(), 0);

        const QString before = label->text();
        // Once canceled, polling must leave the display alone, or it would overwrite the cancel
        // text. The new 9 and 50 therefore never show: the label, the maximum of 0 and the value
        // of 4 all stay.
        control.canceled.store(true);
        control.completed.store(9);
        control.total.store(50);
        dialog.updateProgress();
        QCOMPARE(label->text(), before);
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(bar->value(), 4);
    }

    // The constructor's maximum counts only while the control's total is 0: the bar goes from 25
    // to 8 when the total becomes 8, and back to 25 when it is 0 again.
    void maximumUntilTheJobKnowsItsTotal()
    {
        GenerationControl control;
        JobProgressDialog dialog(&control, 25, nullptr);
        auto* bar = dialog.findChild<QProgressBar*>();
        dialog.updateProgress();
        QCOMPARE(bar->maximum(), 25);
        control.total.store(8);
        dialog.updateProgress();
        QCOMPARE(bar->maximum(), 8);
        control.total.store(0);
        dialog.updateProgress();
        QCOMPARE(bar->maximum(), 25);
    }
};

ORVANE_TEST_MAIN(TestFrameJob)
#include "tst_framejob.moc"
