// Commands of the main window that this build does not offer yet.
#include "app/MainWindow.h"

#include <QStatusBar>

namespace orvane {

namespace {
QString unavailableText()
{
    return QObject::tr("此功能尚未完成迁移。");
}
} // namespace

void MainWindow::reportUnavailableCommand()
{
    statusBar()->showMessage(unavailableText(), 3000);
}

} // namespace orvane
