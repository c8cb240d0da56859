// Save progress: stage texts, byte display, the background task's failures and the busy dialog.
#include "app/commands/LocalSaveProgressDialog.h"
#include "cloud/client/ui/SaveProgressEmitter.h"
#include "cloud/client/ui/TransferProgress.h"
#include "jobs/ProjectSaveTask.h"
#include "i18n/UiLanguage.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

using namespace orvane;

// Qt Test keeps column values in a QVariant, so the saver type must be a known metatype before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(orvane::ProjectFileSaver)

class TestProjectSave : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stageTexts_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("text");
        QTest::newRow("preparing") << 0 << QStringLiteral("正在整理工程…");
        QTest::newRow("writing") << 1 << QStringLiteral("正在写入文件");
        QTest::newRow("finalizing") << 2 << QStringLiteral("正在确认文件保存…");
        // Stages 2 and 3 share one text, so the label does not change between them. A number
        // outside the known stages gives an empty text.
        QTest::newRow("committed") << 3 << QStringLiteral("正在确认文件保存…");
        QTest::newRow("unknown") << 9 << QString();
    }

    void stageTexts()
    {
        QFETCH(int, stage);
        QFETCH(QString, text);
        QCOMPARE(projectSaveStageText(ProjectSaveStage(stage)), text);
    }

    // Upload stages shown with their bytes, in either language.
    void uploadStageProgress_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("english");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("checking account") << 0 << false << qint64(0) << QStringLiteral("正在核对云端账号…");
        QTest::newRow("checking file") << 1 << false << qint64(0) << QStringLiteral("正在校验上传文件");
        // The test passes 5242880 bytes as done, which is 5 MiB; the total of 10485760 is 10 MiB.
        // Rows with a total of 0 show the stage text without byte counts.
        QTest::newRow("uploading") << 2 << false << qint64(10485760)
                                   << QStringLiteral("正在上传到云端 · 5.0 / 10.0 MiB");
        QTest::newRow("waiting, English")
            << 3 << true << qint64(0) << QStringLiteral("Upload sent. Waiting for server confirmation…");
        QTest::newRow("uploading, English") << 2 << true << qint64(0) << QStringLiteral("Uploading to cloud");
        QTest::newRow("unknown") << 9 << false << qint64(0) << QString();
    }

    void uploadStageProgress()
    {
        QFETCH(int, stage);
        QFETCH(bool, english);
        QFETCH(qint64, total);
        QFETCH(QString, label);
        setUiLanguage(english);
        QProgressBar bar;
        // The label starts with a text so that the unknown stage has something to clear; an empty
        // label would match without any work being done.
        QLabel text(QStringLiteral("old"));
        showCloudUploadProgress(&bar, &text, CloudUploadStage(stage), 5242880, total);
        // The language is shared state. It is reset before the comparisons, because a failing
        // QCOMPARE returns at once and would leave English on for the next tests.
        setUiLanguage(false);
        QCOMPARE(text.text(), label);
        // A maximum of 0 together with a minimum of 0 makes a QProgressBar show a busy indicator,
        // used while the total is unknown.
        QCOMPARE(bar.maximum(), total > 0 ? 100 : 0);
    }

    void transferProgress_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        // The bar starts at range 0..100, value 7; an indeterminate range resets it (Qt's doing).
        QTest::newRow("unknown total") << qint64(123) << qint64(0) << 0 << -1 << QStringLiteral("stage");
        QTest::newRow("negative total") << qint64(123) << qint64(-4) << 0 << -1 << QStringLiteral("stage");
        QTest::newRow("half") << qint64(5242880) << qint64(10485760) << 100 << 50
                              << QStringLiteral("stage · 5.0 / 10.0 MiB");
        // 100 percent is held down to 99, so a bar whose bytes are all sent does not yet look
        // finished.
        QTest::newRow("all bytes stay below completion")
            << qint64(10485760) << qint64(10485760) << 100 << 99 << QStringLiteral("stage · 10.0 / 10.0 MiB");
        // 30 of 10 bytes would be 300 percent and is capped at 99 too. The byte counts are far
        // below 0.1 MiB and print as 0.0.
        QTest::newRow("beyond the total")
            << qint64(30) << qint64(10) << 100 << 99 << QStringLiteral("stage · 0.0 / 0.0 MiB");
        // -5 of 10 would be -50 percent, so the bar is held at 0. The label is not clamped and
        // keeps the minus sign.
        QTest::newRow("negative done") << qint64(-5) << qint64(10) << 100 << 0
                                       << QStringLiteral("stage · -0.0 / 0.0 MiB");
        // 1999 of 10000 is 19.99 percent. The bar must show 19, where rounding would give 20.
        QTest::newRow("truncated percent")
            << qint64(1999) << qint64(10000) << 100 << 19 << QStringLiteral("stage · 0.0 / 0.0 MiB");
    }

    void transferProgress()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, label);
        QProgressBar bar;
        bar.setRange(0, 100);
        // The starting value 7 matches none of the expected values, so a bar left untouched fails
        // in every row.
        bar.setValue(7);
        QLabel text;
        showTransferProgress(&bar, &text, QStringLiteral("stage"), done, total);
        QCOMPARE(bar.minimum(), 0);
        QCOMPARE(bar.maximum(), maximum);
        QCOMPARE(bar.value(), value);
        QCOMPARE(text.text(), label);
    }

    void taskTurnsEveryFailureIntoAResult_data()
    {
        QTest::addColumn<ProjectFileSaver>("saver");
        QTest::addColumn<QString>("error");
        // The generic parameter pack lets the lambda accept whatever arguments the saver type
        // passes, since the fake looks at none of them.
        QTest::newRow("standard exception") << ProjectFileSaver([](auto&&...) -> ProjectSaveResult {
            // The escaped bytes are the UTF-8 form of ✗. The row passes only if the exception text
            // is decoded as UTF-8.
            throw std::runtime_error("disk said no \xe2\x9c\x97");
        }) << QStringLiteral("disk said no ✗");
        // An int is not a std::exception and has no message, so the task must answer with a fixed
        // text.
        QTest::newRow("exception of another kind") << ProjectFileSaver([](auto&&...) -> ProjectSaveResult { throw 42; })
                                                   << QStringLiteral("后台任务发生未知异常。");
        // Calling an empty std::function throws std::bad_function_call, so a missing saver ends as
        // an ordinary failed result.
        QTest::newRow("no saver") << ProjectFileSaver() << QStringLiteral("bad_function_call");
        QTest::newRow("failed result passes unchanged") << ProjectFileSaver([](auto&&...) {
            ProjectSaveResult result;
            result.error = QStringLiteral("Project path is empty.");
            return result;
        }) << QStringLiteral("Project path is empty.");
    }

    void taskTurnsEveryFailureIntoAResult()
    {
        QFETCH(ProjectFileSaver, saver);
        QFETCH(QString, error);
        // On a pool thread, as in the program: nothing may escape to the caller.
        const ProjectSaveResult result = QtConcurrent::run([&] {
                                             // Capturing the saver by reference works because
                                             // result() blocks until the task has ended, while the
                                             // local is still alive.
                                             return runProjectSaveTask(saver, QStringLiteral("x.vqx"), {}, {}, nullptr);
                                         }).result();
        QVERIFY(!result.ok);
        // A contains() check is used since the wording of what() for bad_function_call differs
        // between standard libraries.
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(result.metadata.isEmpty());
    }

    void taskReportsProgressAcrossThreads()
    {
        auto emitter = makeSaveProgressEmitter();
        QList<QList<qint64>> reports;
        QThread* receiverThread = nullptr;
        // The queued connection runs the lambda on this object's thread, so `reports` is never
        // touched by the worker. It also means that nothing arrives until the event loop runs.
        connect(
            emitter.get(), &SaveProgressEmitter::projectProgress, this,
            [&](ProjectSaveStage stage, qint64 done, qint64 total) {
                receiverThread = QThread::currentThread();
                reports.append({qint64(stage), done, total});
            },
            Qt::QueuedConnection);
        // QPointer does not own the emitter; it turns null when the object is deleted, which the
        // last check waits for.
        QPointer<SaveProgressEmitter> watch = emitter.get();
        const ProjectFileSaver saver = [](const QString& path, ProjectDocument, const QJsonObject& metadata,
                                          const ProgressCallback& progress) {
            progress(ProjectSaveStage::Preparing, 0, 0);
            progress(ProjectSaveStage::Writing, 5, 10);
            progress(ProjectSaveStage::Committed, 0, 0);
            ProjectSaveResult result;
            // ok depends on the path and the metadata, so the later check of future.result().ok
            // also proves that both reached the saver unchanged.
            result.ok = path == QStringLiteral("a.vqx") && metadata.value("k").toInt() == 3;
            result.metadata = metadata;
            return result;
        };
        auto future = QtConcurrent::run([saver, emitter] {
            return runProjectSaveTask(saver, QStringLiteral("a.vqx"), {}, QJsonObject{{"k", 3}},
                                      [emitter](ProjectSaveStage stage, std::int64_t done, std::int64_t total) {
                                          Q_EMIT emitter->projectProgress(stage, done, total);
                                      });
        });
        emitter.reset(); // the task's copy keeps the emitter alive
        // QTRY_COMPARE keeps processing events while it waits, which delivers the three queued
        // reports.
        QTRY_COMPARE(reports.size(), 3);
        QVERIFY(future.result().ok);
        QCOMPARE(reports[1], (QList<qint64>{1, 5, 10}));
        QCOMPARE(receiverThread, QThread::currentThread());
        // The last owner let go on a worker; deletion happens on this thread's event loop.
        QTRY_VERIFY(watch.isNull());
    }

    // The dialog refuses to close from the start, without a setBusy(true) call. Escape and close()
    // are both tried, as they reach a QDialog by different routes: a key press and a close event.
    void busyDialogRefusesEscapeAndClose()
    {
        LocalSaveProgressDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        QVERIFY(dialog.isVisible());
        // Once the dialog is no longer busy, Escape works as in any QDialog: it hides the dialog
        // and sets the result to Rejected.
        dialog.setBusy(false);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

ORVANE_TEST_MAIN(TestProjectSave)
#include "tst_projectsave.moc"
