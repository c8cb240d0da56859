// runFrameJob: the job on the global pool, the dialog's local event loop on the GUI thread.
#include "jobs/ui/FrameJob.h"

#include "jobs/ui/JobProgressDialog.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace orvane {

std::shared_ptr<GeneratedFrames> runFrameJob(QWidget* parent, const QString& title, int maximum,
                                             const FrameJobFunction& job)
{
    using Result = std::shared_ptr<GeneratedFrames>;
    auto control = std::make_shared<GenerationControl>();

    // On the heap behind a guard: a parent that goes away during the job takes the dialog with
    // it, and the wait below must then still happen.
    QPointer<JobProgressDialog> dialog = new JobProgressDialog(control.get(), maximum, parent);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(title);

    QFutureWatcher<Result> watcher;
    QObject::connect(&watcher, &QFutureWatcher<Result>::finished, dialog.data(), &QDialog::accept);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, dialog.data(), [dialog] {
        if (dialog)
            dialog->updateProgress();
    });

    QFuture<Result> future = QtConcurrent::run(QThreadPool::globalInstance(), [job, control]() -> Result {
        // Nothing may escape into the future: every failure becomes the record's error.
        try {
            return std::make_shared<GeneratedFrames>(job(*control));
        } catch (const std::exception& error) {
            return std::make_shared<GeneratedFrames>(frameJobFailure(QString::fromUtf8(error.what())));
        } catch (...) {
            return std::make_shared<GeneratedFrames>(frameJobFailure(unknownFrameJobErrorText()));
        }
    });
    watcher.setFuture(future);

    poll.start(80);
    dialog->exec();
    poll.stop();
    if (!watcher.isFinished())
        control->canceled.store(true);
    future.waitForFinished();
    delete dialog.data();
    return future.resultCount() > 0 ? future.result() : Result();
}

} // namespace orvane
