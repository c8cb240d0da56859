// Platform file dialogs of the program's commands and the switch that replaces them.
#include "platform/ProjectFileDialogs.h"
#include "platform/DialogStartPath.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace orvane {

namespace {

class PlatformFileDialogs final : public ProjectFileDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                         const QString& filter) override
    {
        // Without a window to live with, or asked again while it shows: a dialog of its own.
        if (parent == nullptr || (m_open && m_open->isVisible()))
            return QFileDialog::getOpenFileName(parent, title, usableDialogStart(directory), filter);
        // One dialog for every open of a window, kept hidden in between: a file dialog that goes
        // saves its state to the settings and syncs them to disk, and takes its widgets and its
        // watcher of folders down, tens of milliseconds on the GUI thread right when the chosen
        // file's open begins. It saves its state when its window goes.
        if (!m_open) {
            m_open = new QFileDialog(parent);
            m_open->setFileMode(QFileDialog::ExistingFile);
        } else if (m_open->parentWidget() != parent) {
            m_open->setParent(parent, m_open->windowFlags());
        }
        QFileDialog& dialog = *m_open;
        dialog.setWindowTitle(title);
        // Each time as a new dialog starts: the first filter, no file chosen unless the start names one.
        dialog.setNameFilter(filter);
        const QString start = usableDialogStart(directory);
        const QFileInfo startInfo(start);
        if (startInfo.isDir()) {
            dialog.setDirectory(start);
            dialog.selectFile(QString());
        } else {
            dialog.setDirectory(startInfo.absolutePath());
            dialog.selectFile(startInfo.fileName());
        }
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return dialog.selectedFiles().value(0);
    }

    QString saveFileName(QWidget* parent, const QString& title, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        return QFileDialog::getSaveFileName(parent, title, usableDialogStart(directory), filter, selectedFilter);
    }

private:
    QPointer<QFileDialog> m_open;
};

std::shared_ptr<ProjectFileDialogs>& installedDialogs()
{
    static std::shared_ptr<ProjectFileDialogs> dialogs = std::make_shared<PlatformFileDialogs>();
    return dialogs;
}

} // namespace

ProjectFileDialogs& projectFileDialogs()
{
    return *installedDialogs();
}

std::shared_ptr<ProjectFileDialogs> setProjectFileDialogs(std::shared_ptr<ProjectFileDialogs> dialogs)
{
    if (!dialogs)
        dialogs = std::make_shared<PlatformFileDialogs>();
    installedDialogs().swap(dialogs);
    return dialogs;
}

} // namespace orvane
