// Local save dialog: closing is refused until the save's result is applied.
#include "app/commands/LocalSaveProgressDialog.h"

#include <QCloseEvent>

namespace orvane {

LocalSaveProgressDialog::LocalSaveProgressDialog(QWidget* parent)
    : QDialog(parent)
{}

void LocalSaveProgressDialog::reject()
{
    if (!busy)
        QDialog::reject();
}

void LocalSaveProgressDialog::closeEvent(QCloseEvent* event)
{
    if (busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orvane
