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

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestCancel();

    GenerationControl* control;
    int maximum;
    QLabel* statusLabel;
    QProgressBar* progressBar;
    QPushButton* cancelButton;
};

} // namespace orvane
