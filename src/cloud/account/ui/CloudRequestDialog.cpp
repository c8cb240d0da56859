// One background cloud request per dialog, and the refusal to close meanwhile.
#include "cloud/account/ui/CloudRequestDialog.h"

#include "cloud/account/ui/CloudTaskResponse.h"

#include <QCloseEvent>

namespace orvane {

// Keeps a dialog open while its single background request runs. startRequest sets the busy flag
// and hands the work to a task, whose callback clears it; reject() and closeEvent() refuse while
// it is set. A derived class whose work uses its own members must call waitForRequest() in its
// destructor, before they are gone.
CloudRequestDialog::CloudRequestDialog(QWidget* parent)
    : QDialog(parent)
{}

CloudRequestDialog::~CloudRequestDialog()
{
    waitForRequest();
}

void CloudRequestDialog::waitForRequest()
{
    m_tasks.endAll();
}

bool CloudRequestDialog::startRequest(std::function<CloudResponse()> task,
                                      std::function<void(const CloudResponse&)> completion)
{
    if (m_busy)
        return false;
    m_busy = true;
    busyChanged(true);
    m_tasks.add(
        startTask<CloudResponse>(this, cloudRequestWork(std::move(task)),
                                 [this, completion = std::move(completion)](const TaskResult<CloudResponse>& result) {
                                     // Cleared before the completion runs, so that the completion
                                     // may start another request or close the dialog.
                                     m_busy = false;
                                     busyChanged(false);
                                     // A canceled request ends the busy state but delivers no
                                     // response.
                                     if (result.canceled)
                                         return;
                                     completion(taskResponse(result));
                                 }));
    return true;
}

void CloudRequestDialog::busyChanged(bool) {}

void CloudRequestDialog::reject()
{
    if (!m_busy)
        QDialog::reject();
}

void CloudRequestDialog::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orvane
