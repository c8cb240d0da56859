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
    // `control` must outlive the dialog. A dialog made ahead of its job (its window made before it is
    // needed) is given none here and gets it from attach() before it shows.
    JobProgressDialog(GenerationControl* control, int maximum, QWidget* parent);

    // Gives a dialog made ahead its job, as the constructor would.
    void attach(GenerationControl* jobControl, int jobMaximum);
    // Whether the dialog has its job (from the constructor or attach()).
    bool attached() const { return control != nullptr; }
    // Makes the dialog's window on the display while it is hidden, as showing it would, at the size
    // and place it shows at, with its backing store (see readyWindowAhead()).
    void makeWindowAhead();

    // Polled by the caller's timer: shows the job's current progress unless canceled.
    void updateProgress();
    // Pins the label to `text` for jobs that count no frames; the bar still follows the job.
    void setStatusText(const QString& text);
    // The text setStatusText() pinned, or none.
    const QString& statusText() const { return fixedStatus; }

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
