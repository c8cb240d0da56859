// The background export behind its progress dialog.
#include "media/ui/ExportTask.h"

#include "jobs/BackgroundTask.h"

#include <QProgressDialog>

namespace orvane {

namespace {

struct ExportOutcome {
    bool succeeded = false;
    QString error;
};

} // namespace

ExportTaskResult runExportTask(QProgressDialog& progress, const ExportTaskFunction& task)
{
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QMetaObject::Connection canceled;

    // Reports run on this thread before the result; after a cancel they no longer move the bar.
    QProgressDialog* dialog = &progress;
    const TaskResult<ExportOutcome> outcome = runTaskInLoop<ExportOutcome>(
        [task, dialog](TaskContext& context) {
            const auto report = [context, dialog](int done, int) {
                // The control lives as long as the task's reports can run.
                context.post([control = &context.control(), dialog, done] {
                    if (!control->canceled.load())
                        dialog->setValue(done);
                });
            };
            ExportOutcome result;
            result.succeeded = task(context.control().canceled, report, &result.error);
            return result;
        },
        [&](const TaskHandle& handle) {
            canceled = QObject::connect(&progress, &QProgressDialog::canceled, [handle] { handle.cancel(); });
            progress.show();
        });
    progress.hide();
    QObject::disconnect(canceled);

    ExportTaskResult result;
    result.succeeded = outcome.error.isEmpty() && outcome.value.succeeded;
    result.canceled = outcome.canceled;
    result.error = outcome.error.isEmpty() ? outcome.value.error : outcome.error;
    return result;
}

} // namespace orvane
