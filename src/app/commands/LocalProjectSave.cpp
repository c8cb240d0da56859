// Local project save: busy dialog, snapshot, background write, bookkeeping on the GUI thread.
#include "app/commands/LocalProjectSave.h"

#include "app/commands/LocalSaveProgressDialog.h"
#include "cloud/client/ui/TransferProgress.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "jobs/BackgroundTask.h"
#include "session/ProjectSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace orvane {

bool saveLocalProjectWithProgress(ProjectSession& session, const QString& path, QWidget* parent, QString* error)
{
    return saveLocalProjectWithProgress(session, path, parent, error, projectFileFrontEndSaver());
}

bool saveLocalProjectWithProgress(ProjectSession& session, const QString& path, QWidget* parent, QString* error,
                                  const ProjectFileSaver& saver)
{
    if (error)
        error->clear();
    if (QFileInfo(path).suffix().compare(QStringLiteral("vqx"), Qt::CaseInsensitive) != 0) {
        if (error)
            *error = uiText("Orvane 工程必须保存为 .vqx 文件。");
        return false;
    }

    LocalSaveProgressDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("OrvaneLocalSaveProgressDialog"));
    bindUiText(&dialog, QStringLiteral("保存到本机"), "windowTitle");
    dialog.setMinimumWidth(440);
    auto* layout = new QVBoxLayout(&dialog);
    auto* pathLabel = new QLabel(QFileInfo(path).absoluteFilePath(), &dialog);
    pathLabel->setWordWrap(true);
    layout->addWidget(pathLabel);
    auto* message = new QLabel(&dialog);
    message->setObjectName(QStringLiteral("localSaveMessage"));
    message->setWordWrap(true);
    bindUiText(message, QStringLiteral("正在准备工程快照…"), "text");
    layout->addWidget(message);
    auto* bar = new QProgressBar(&dialog);
    bar->setObjectName(QStringLiteral("localSaveProgress"));
    bar->setRange(0, 0);
    layout->addWidget(bar);

    dialog.setModal(true);
    dialog.show();
    // Paint the dialog before the snapshot is taken; the user cannot act on anything yet.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    ProjectSaveSnapshot snapshot = session.saveSnapshot();
    const std::uint64_t revision = snapshot.revision;

    // Records the file when the project is still the one written; otherwise explains why not.
    const auto apply = [&](const ProjectSaveResult& result) {
        const bool recorded = session.markSavedLocally(path, result, revision);
        dialog.setBusy(false);
        if (recorded) {
            bar->setRange(0, 100);
            bar->setValue(100);
            bindUiText(message, QStringLiteral("保存完成"), "text");
        } else if (error) {
            *error = result.ok ? uiText("工程快照已保存，但当前工程有新修改，请再次保存。")
                               : translateUiText(result.error, uiLanguageIsEnglish());
        }
        return recorded;
    };

    // The dialog refuses to close while busy; the wait ends when the writer has returned, even
    // when the dialog was ended from outside meanwhile.
    const TaskResult<ProjectSaveResult> saved = runTaskInLoop<ProjectSaveResult>(
        [saver, path, document = std::move(snapshot.document), metadata = std::move(snapshot.metadata), bar,
         message](TaskContext& context) mutable {
            return runProjectSaveTask(
                saver, path, std::move(document), metadata,
                postedSaveProgress(context, [bar, message](ProjectSaveStage stage, qint64 done, qint64 total) {
                    showTransferProgress(bar, message, projectSaveStageText(stage), done, total);
                }));
        });
    const bool recorded = apply(saved.value);
    if (recorded)
        dialog.accept();
    else
        dialog.reject();
    return recorded;
}

} // namespace orvane
