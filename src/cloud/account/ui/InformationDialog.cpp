// Information centre window with a close lock.
#include "cloud/account/ui/InformationDialog.h"

#include <QCloseEvent>

namespace orvane {

void InformationDialog::reject()
{
    if (!closeLocked)
        QDialog::reject();
}

void InformationDialog::closeEvent(QCloseEvent* event)
{
    if (closeLocked) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orvane
