// The modal dialog that stays on screen while a local project save runs.
#pragma once

#include <QDialog>

namespace orvane {

// Refuses Escape and the close button while busy: the save decides when the dialog ends.
class LocalSaveProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit LocalSaveProgressDialog(QWidget* parent = nullptr);

    bool isBusy() const { return busy; }
    void setBusy(bool value) { busy = value; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool busy = true;
};

} // namespace orvane
