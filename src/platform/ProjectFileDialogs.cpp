// Platform file dialogs of the program's commands and the switch that replaces them.
#include "platform/ProjectFileDialogs.h"
#include "platform/DialogPathCompleter.h"
#include "platform/DialogStartPath.h"
#include "platform/IdleDeletion.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QPointer>

namespace orvane {

namespace {

// Runs `dialog` and answers the first file chosen, or an empty text when it was cancelled or went
// meanwhile (with its window). As QFileDialog's own getters, except for when the dialog goes. A file
// dialog that goes saves its state to the settings, syncs them to disk and takes its widgets, their
// windows and its watcher of folders down: tens of milliseconds in which the GUI thread answers
// nothing, more with a busy disk. At once, that was the very turn in which the chosen file's command
// begins (an open shows its progress); a second later, it fell into the progress or the first paint
// of what was opened. It is hidden at once and goes once the GUI thread is idle.
QString runDialog(QFileDialog* dialog, QString* selectedFilter = nullptr)
{
    const QPointer<QFileDialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (guard.isNull())
        return QString();
    const QString chosen = accepted ? dialog->selectedFiles().value(0) : QString();
    if (accepted && selectedFilter != nullptr)
        *selectedFilter = dialog->selectedNameFilter();
    // Until it goes, the hidden dialog would still follow its folder: each change there (a file
    // being written beside the chosen one) has its list look the files' types up again on the GUI
    // thread while the chosen file's command goes on.
    if (auto* files = dialog->findChild<QFileSystemModel*>())
        files->setOption(QFileSystemModel::DontWatchForChanges);
    dialog->hide();
    deleteWhenIdle(dialog);
    return chosen;
}

// A file dialog of `parent` in `directory`, its name field completing from folders listed on a
// worker thread (see DialogPathCompleter).
QFileDialog* makeDialog(QWidget* parent, const QString& title, const QString& directory, const QString& filter)
{
    auto* dialog = new QFileDialog(parent, title, usableDialogStart(directory), filter);
    DialogPathCompleter::install(dialog);
    return dialog;
}

class PlatformFileDialogs final : public ProjectFileDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                         const QString& filter) override
    {
        QFileDialog* dialog = makeDialog(parent, title, directory, filter);
        dialog->setFileMode(QFileDialog::ExistingFile);
        return runDialog(dialog);
    }

    QString saveFileName(QWidget* parent, const QString& title, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        QFileDialog* dialog = makeDialog(parent, title, directory, filter);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        if (selectedFilter != nullptr && !selectedFilter->isEmpty())
            dialog->selectNameFilter(*selectedFilter);
        return runDialog(dialog, selectedFilter);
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
