// One background cloud request per dialog, and the refusal to close meanwhile.
#include "cloud/account/ui/CloudRequestDialog.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace orvane {

CloudRequestDialog::CloudRequestDialog(QWidget* parent)
    : QDialog(parent)
{}

CloudRequestDialog::~CloudRequestDialog()
{
    waitForRequest();
}

void CloudRequestDialog::waitForRequest()
{
    if (m_watcher)
        m_watcher->waitForFinished();
}

bool CloudRequestDialog::startRequest(std::function<CloudResponse()> task,
                                      std::function<void(const CloudResponse&)> completion)
{
    if (m_busy)
        return false;
    m_busy = true;
    busyChanged(true);
    auto* watcher = new QFutureWatcher<CloudResponse>(this);
    m_watcher = watcher;
    connect(watcher, &QFutureWatcher<CloudResponse>::finished, this,
            [this, watcher, completion = std::move(completion)] {
                const CloudResponse response = watcher->result();
                watcher->deleteLater();
                m_busy = false;
                busyChanged(false);
                completion(response);
            });
    watcher->setFuture(QtConcurrent::run(std::move(task)));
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
