// A dialog that runs one cloud request at a time and cannot be closed while it runs.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "jobs/OwnedTasks.h"

#include <QDialog>

#include <functional>

namespace orvane {

// The request runs on the global thread pool; its completion comes back on the GUI thread. Close
// button, Escape and the window's close control are refused while it runs, so the completion
// always finds the dialog. A dialog destroyed meanwhile (its parent went, the program quits) ends
// the request's cloud calls at once and hears nothing more of it.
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
    // Ends a running request: its cloud calls are canceled and its work is waited for; for
    // destructors of dialogs whose tasks use members.
    void waitForRequest();
    // Called when a request starts (true) and when it has ended (false), before its completion.
    virtual void busyChanged(bool busy);
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_busy = false;
    OwnedTasks m_tasks;
};

} // namespace orvane
