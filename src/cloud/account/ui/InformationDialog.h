// The information centre window, which refuses to close while one of its requests runs.
#pragma once

#include <QDialog>

namespace orvane {

class InformationDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    // Set while a request of the centre runs: closing would leave its outcome unseen.
    bool closeLocked = false;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace orvane
