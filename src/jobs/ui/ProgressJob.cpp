// The job progress dialog's life around one running task.
#include "jobs/ui/ProgressJob.h"

#include "jobs/ui/JobProgressDialog.h"

#include <QPointer>
#include <QTimer>

namespace orvane {

struct JobDialogScope::Parts {
    QPointer<JobProgressDialog> dialog;
    QTimer poll;
    QMetaObject::Connection cancelWithDialog;
};

JobDialogScope::JobDialogScope(QWidget* parent, const QString& title, const ProgressJobOptions& options,
                               const TaskHandle& task)
    : m_parts(std::make_unique<Parts>())
{
    // Behind a guard: a parent that goes away during the job takes the dialog with it.
    auto* dialog = new JobProgressDialog(task.control(), options.maximum, parent);
    m_parts->dialog = dialog;
    // Without its dialog nobody could cancel the job any more, and the wait would never end.
    m_parts->cancelWithDialog = QObject::connect(dialog, &QObject::destroyed, [task] { task.cancel(); });
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(title);
    if (!options.statusText.isEmpty())
        dialog->setStatusText(options.statusText);
    if (options.abandonOnCancel)
        QObject::connect(dialog, &JobProgressDialog::cancelRequested, dialog, [task] { task.abandon(); });
    QObject::connect(&m_parts->poll, &QTimer::timeout, dialog, [dialog] { dialog->updateProgress(); });
    m_parts->poll.start(80);
    dialog->show();
}

JobDialogScope::~JobDialogScope()
{
    m_parts->poll.stop();
    QObject::disconnect(m_parts->cancelWithDialog);
    delete m_parts->dialog.data();
}

} // namespace orvane
