// Platform file dialogs of the program's commands and the switch that replaces them.
#include "platform/ProjectFileDialogs.h"
#include "platform/DialogPathCompleter.h"
#include "platform/DialogStartPath.h"
#include "platform/DialogsAhead.h"
#include "platform/IdleDeletion.h"
#include "platform/PlatformFileDialog.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QPointer>

#include <utility>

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

// A file dialog of `parent` for `request`, its name field completing from folders listed on a
// worker thread (see DialogPathCompleter).
PlatformFileDialog* makeDialog(QWidget* parent, const FileDialogRequest& request)
{
    auto* dialog = new PlatformFileDialog(parent, request.title, usableDialogStart(request.directory), request.filter);
    DialogPathCompleter::install(dialog);
    return dialog;
}

PlatformFileDialog* makeOpenDialog(QWidget* parent, const FileDialogRequest& request)
{
    PlatformFileDialog* dialog = makeDialog(parent, request);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return dialog;
}

class PlatformFileDialogs final : public ProjectFileDialogs {
public:
    ~PlatformFileDialogs() override { delete ahead.data(); }

    void prepareOpenFileName(QWidget* parent, std::function<FileDialogRequest()> request) override
    {
        if (ahead.isNull()) {
            // Goes with the application at the latest.
            ahead = new DialogsAhead(
                [](QWidget* owner, const FileDialogRequest& asked) {
                    PlatformFileDialog* dialog = makeOpenDialog(owner, asked);
                    dialog->makeWindow();
                    return dialog;
                },
                qApp);
        }
        ahead->prepare(parent, std::move(request));
    }

    QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                         const QString& filter) override
    {
        const FileDialogRequest request{title, directory, filter};
        QFileDialog* dialog = ahead.isNull() ? nullptr : ahead->take(parent, request);
        if (dialog == nullptr)
            dialog = makeOpenDialog(parent, request);
        return answer(dialog);
    }

    QString saveFileName(QWidget* parent, const QString& title, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        QFileDialog* dialog = makeDialog(parent, {title, directory, filter});
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        if (selectedFilter != nullptr && !selectedFilter->isEmpty())
            dialog->selectNameFilter(*selectedFilter);
        return answer(dialog, selectedFilter);
    }

private:
    QString answer(QFileDialog* dialog, QString* selectedFilter = nullptr)
    {
        // Read before the dialog runs: these dialogs may be replaced meanwhile, and this object with them.
        const QPointer<DialogsAhead> dialogsAhead = ahead;
        const QString chosen = runDialog(dialog, selectedFilter);
        if (!dialogsAhead.isNull())
            dialogsAhead->renew();
        return chosen;
    }

    QPointer<DialogsAhead> ahead;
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
