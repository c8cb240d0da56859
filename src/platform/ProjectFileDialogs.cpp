// Platform file dialogs of the program's commands and the switch that replaces them.
#include "platform/ProjectFileDialogs.h"
#include "platform/DialogStartPath.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace orvane {

namespace {

const QString& keptOpenDialogName()
{
    static const QString name = QStringLiteral("keptOpenFileDialog");
    return name;
}

QFileDialog* keptOpenDialog(QWidget* window)
{
    return window->findChild<QFileDialog*>(keptOpenDialogName(), Qt::FindDirectChildrenOnly);
}

// The open dialog a window keeps between opens, made at the first. A file dialog that goes saves its
// state to the settings and syncs them to disk, and takes its widgets, their windows and its watcher
// of folders down: tens of milliseconds on the GUI thread in the very turn in which the chosen file's
// open begins and its progress shows. Kept, it saves its state when its window goes.
QFileDialog& keepOpenDialog(QWidget* window)
{
    if (QFileDialog* kept = keptOpenDialog(window))
        return *kept;
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(keptOpenDialogName());
    dialog->setFileMode(QFileDialog::ExistingFile);
    return *dialog;
}

class PlatformFileDialogs final : public ProjectFileDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                         const QString& filter) override
    {
        QWidget* window = parent ? parent->window() : nullptr;
        // Without a window to live with, without filters to start from, or asked again while the kept
        // one shows: a dialog of its own, as the platform's.
        const QFileDialog* kept = window ? keptOpenDialog(window) : nullptr;
        if (window == nullptr || filter.isEmpty() || (kept && kept->isVisible()))
            return QFileDialog::getOpenFileName(parent, title, usableDialogStart(directory), filter);
        QFileDialog& dialog = keepOpenDialog(window);
        dialog.setWindowTitle(title);
        // Each open starts as a new dialog would: the first filter, and no file chosen unless the start
        // names one.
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
        const QPointer<QFileDialog> guard(&dialog);
        if (dialog.exec() != QDialog::Accepted || guard.isNull())
            return QString();
        return dialog.selectedFiles().value(0);
    }

    QString saveFileName(QWidget* parent, const QString& title, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        return QFileDialog::getSaveFileName(parent, title, usableDialogStart(directory), filter, selectedFilter);
    }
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
