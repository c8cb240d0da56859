// A dialog that runs one cloud request at a time and cannot be closed while it runs.
#pragma once

#include "cloud/client/CloudResponse.h"

#include <QDialog>
#include <QPointer>

#include <functional>

template<typename T>
class QFutureWatcher;

namespace orvane {

// The request runs on the global thread pool; its completion comes back on the GUI thread. Close
// button, Escape and the window's close control are refused while it runs, so the completion
// always finds the dialog.
class CloudRequestDialog : public QDialog {
    Q_OBJECT
public:
    explicit CloudRequestDialog(QWidget* parent);
    ~CloudRequestDialog() override;

    bool isBusy() const { return m_busy; }
    void reject() override;

protected:
    // Starts `task` unless a request runs (then it is dropped and false returned). `completion`
    // gets the response once the dialog is no longer busy.
    bool startRequest(std::function<CloudResponse()> task, std::function<void(const CloudResponse&)> completion);
    // Blocks until a running request has ended; for destructors of dialogs whose tasks use members.
    void waitForRequest();
    // Called when a request starts (true) and when it has ended (false), before its completion.
    virtual void busyChanged(bool busy);
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QFutureWatcher<CloudResponse>> m_watcher;
    bool m_busy = false;
};

} // namespace orvane
