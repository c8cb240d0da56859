// The background export behind its progress dialog.
#include "media/ui/ExportTask.h"

#include "jobs/FrameJobFailure.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace orvane {

ExportTaskResult runExportTask(QProgressDialog& progress, const ExportTaskFunction& task)
{
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const QMetaObject::Connection canceled =
        QObject::connect(&progress, &QProgressDialog::canceled, [cancel] { cancel->store(true); });

    // Queued calls to the dialog are dropped with it; after a cancel they no longer move the bar.
    QProgressDialog* dialog = &progress;
    const auto report = [dialog, cancel](int done, int) {
        QMetaObject::invokeMethod(
            dialog,
            [dialog, cancel, done] {
                if (!cancel->load())
                    dialog->setValue(done);
            },
            Qt::QueuedConnection);
    };
    auto error = std::make_shared<QString>();
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    const QFuture<bool> future = QtConcurrent::run(QThreadPool::globalInstance(), [task, cancel, report, error] {
        // Nothing may escape the worker: the result is read on the GUI thread.
        try {
            return task(*cancel, report, error.get());
        } catch (const std::exception& failure) {
            *error = QString::fromUtf8(failure.what());
        } catch (...) {
            *error = unknownFrameJobErrorText();
        }
        return false;
    });
    watcher.setFuture(future);
    progress.show();
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    progress.hide();
    QObject::disconnect(canceled);

    ExportTaskResult result;
    result.succeeded = future.result();
    result.canceled = cancel->load();
    result.error = *error;
    return result;
}

} // namespace orvane
