// Platform file dialogs of the program's commands and the switch that replaces them.
#include "platform/ProjectFileDialogs.h"
#include "platform/DialogStartPath.h"

#include <QFileDialog>

namespace orvane {

namespace {

class PlatformFileDialogs final : public ProjectFileDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                         const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, usableDialogStart(directory), filter);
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
