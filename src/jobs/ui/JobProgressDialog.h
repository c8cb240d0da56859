// The modal dialog that shows a frame job's progress and forwards cancellation.
#pragma once

#include "jobs/GenerationControl.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane {

// Never closes on the user's request: Cancel, Escape and the close button only set
// `canceled`; the job decides when it has cleaned up, and the caller then accepts.
class JobProgressDialog : public QDialog {
    Q_OBJECT
public:
    // `control` must outlive the dialog.
    JobProgressDialog(GenerationControl* control, int maximum, QWidget* parent);

    // Polled by the caller's timer: shows the job's current progress unless canceled.
    void updateProgress();
    // Pins the label to `text` for jobs that count no frames; the bar still follows the job.
    void setStatusText(const QString& text);

    void reject() override;

Q_SIGNALS:
    // Cancel, Escape or the close button asked the job to stop.
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestCancel();

    GenerationControl* control;
    int maximum;
    QLabel* statusLabel;
    QProgressBar* progressBar;
    QPushButton* cancelButton;
    QString fixedStatus;
};

} // namespace orvane
