// The job progress dialog's life around one running task.
#include "jobs/ui/ProgressJob.h"

#include "jobs/ui/JobProgressDialog.h"

#include <QPointer>
#include <QTimer>

namespace orvane {

namespace {

// A dialog made ahead on `parent` that no job has taken yet, or none.
JobProgressDialog* waitingDialog(QWidget* parent)
{
    if (!parent)
        return nullptr;
    for (JobProgressDialog* dialog : parent->findChildren<JobProgressDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!dialog->attached() && !dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Whether a dialog made ahead shows as a job of `title` and `options` does: another job on the same
// parent may come first, where the one it was made for never started (a file dialog canceled).
bool madeFor(const JobProgressDialog* dialog, const QString& title, const ProgressJobOptions& options)
{
    return dialog->windowTitle() == title && dialog->statusText() == options.statusText;
}

// What the job's dialog shows before its job's progress: the same whether made ahead or at once.
void describe(JobProgressDialog* dialog, const QString& title, const ProgressJobOptions& options)
{
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(title);
    if (!options.statusText.isEmpty())
        dialog->setStatusText(options.statusText);
}

} // namespace

void prepareJobDialog(QWidget* parent, const QString& title, const ProgressJobOptions& options)
{
    if (!parent)
        return;
    // Asked for too late (the job it was meant for began first): making it now would cost the job's
    // own dialog that wait.
    for (const JobProgressDialog* dialog : parent->findChildren<JobProgressDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog->attached())
            return;
    }
    if (JobProgressDialog* waiting = waitingDialog(parent)) {
        if (madeFor(waiting, title, options))
            return;
        delete waiting;
    }
    auto* dialog = new JobProgressDialog(nullptr, options.maximum, parent);
    describe(dialog, title, options);
    // Its window made with every property it shows with, laid out at the size it shows at.
    dialog->makeWindowAhead();
}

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
    JobProgressDialog* dialog = waitingDialog(parent);
    if (dialog && madeFor(dialog, title, options))
        dialog->attach(task.control(), options.maximum);
    else
        dialog = new JobProgressDialog(task.control(), options.maximum, parent);
    m_parts->dialog = dialog;
    // Without its dialog nobody could cancel the job any more, and the wait would never end.
    m_parts->cancelWithDialog = QObject::connect(dialog, &QObject::destroyed, [task] { task.cancel(); });
    describe(dialog, title, options);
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
