// Progress polling and cancellation of the frame job dialog.
#include "jobs/ui/JobProgressDialog.h"

#include "platform/WindowAhead.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

JobProgressDialog::JobProgressDialog(GenerationControl* control, int maximum, QWidget* parent)
    : QDialog(parent)
    , control(control)
    , maximum(maximum)
{
    auto* layout = new QVBoxLayout(this);
    statusLabel = new QLabel(QObject::tr("正在处理；完成前不会更改工程或目标文件。"), this);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, maximum);
    progressBar->setValue(0);
    cancelButton = new QPushButton(QObject::tr("取消"), this);
    layout->addWidget(statusLabel);
    layout->addWidget(progressBar);
    layout->addWidget(cancelButton);
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        requestCancel();
        cancelButton->setEnabled(false);
        statusLabel->setText(QObject::tr("正在取消并清理，请稍候…"));
    });
}

void JobProgressDialog::attach(GenerationControl* jobControl, int jobMaximum)
{
    control = jobControl;
    maximum = jobMaximum;
    progressBar->setRange(0, maximum);
    progressBar->setValue(0);
}

void JobProgressDialog::makeWindowAhead()
{
    // Not through winId(): that asks for a native window, which makes every sibling of the dialog in
    // its parent native too (windows of their own over the parent's).
    create();
    readyWindowAhead(this);
    // Where showing puts it, over its parent, and left to be put there again as it shows: it then
    // moves nowhere. Moved as it was mapped, its new place and its frame were asked of the display
    // server again in that turn.
    adjustPosition(parentWidget());
    setAttribute(Qt::WA_Moved, false);
}

void JobProgressDialog::requestCancel()
{
    // A dialog still waiting for its job has nothing to cancel.
    if (!control)
        return;
    control->canceled.store(true, std::memory_order_seq_cst);
    Q_EMIT cancelRequested();
}

void JobProgressDialog::setStatusText(const QString& text)
{
    fixedStatus = text;
    statusLabel->setText(text);
}

void JobProgressDialog::reject()
{
    requestCancel();
}

void JobProgressDialog::closeEvent(QCloseEvent* event)
{
    requestCancel();
    event->ignore();
}

void JobProgressDialog::updateProgress()
{
    if (!control || control->canceled.load())
        return;
    const int completed = control->completed.load();
    if (!fixedStatus.isEmpty()) {
        const int total = control->total.load();
        progressBar->setRange(0, total >= 1 ? total : maximum);
    } else if (control->scanning.load()) {
        progressBar->setRange(0, 0);
        statusLabel->setText(
            QObject::tr("正在读取原视频帧清单，已扫描%1帧；可随时取消。").arg(control->scanned.load()));
    } else {
        const int total = control->total.load();
        const int steps = total >= 1 ? total : maximum;
        progressBar->setRange(0, steps);
        statusLabel->setText(QObject::tr("正在处理第%1／%2帧；完成前不会更改工程。").arg(completed).arg(steps));
    }
    progressBar->setValue(completed);
}

} // namespace orvane
