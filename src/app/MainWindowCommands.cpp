// Project commands of the main window; those this build does not offer yet say so.
#include "app/MainWindow.h"

#include <QMessageBox>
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

void MainWindow::showHistoryTrimmedNotice(int droppedEntries)
{
    statusBar()->showMessage(tr("撤销历史达到额外帧数据 10 GiB 上限，已清理最旧的 %1 步。").arg(droppedEntries), 8000);
}

bool MainWindow::saveProject(bool saveAs)
{
    Q_UNUSED(saveAs);
    // Saving must never look successful when nothing was written.
    QMessageBox::warning(this, tr("保存工程失败"), unavailableText());
    return false;
}

void MainWindow::saveAndClose()
{
    if (saveProject(false) && !session.isDirty()) {
        closeApproved = true;
        close();
    }
}

bool MainWindow::openCloudProjectCopy(const QString &path)
{
    Q_UNUSED(path);
    reportUnavailableCommand();
    return false;
}

} // namespace orvane
