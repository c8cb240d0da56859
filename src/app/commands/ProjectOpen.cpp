// Project open: background read behind the job dialog, then the swap on the GUI thread.
#include "app/commands/ProjectOpen.h"

#include "i18n/UiText.h"
#include "jobs/ui/ProgressJob.h"
#include "session/ProjectSession.h"
#include "session/SessionErrors.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QElapsedTimer>

namespace orvane {

namespace {

struct LoadedProject {
    ProjectLoadResult result;
    qint64 parseMs = 0;
};

} // namespace

ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes)
{
    return openProjectWithProgress(session, path, asCopy, parent, error, notes,
                                   [](const QString& file) { return ProjectFileFrontEnd().loadProjectFile(file); });
}

ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes, const ProjectFileLoader& loader)
{
    // Refused before anything is read; the session checks again when the document comes in.
    if (session.isShowingPeerProject()) {
        sessionerrors::fail(error, sessionerrors::peerProjectShown());
        return ProjectOpenOutcome::Failed;
    }

    ProgressJobOptions options;
    options.statusText = uiText("正在读取工程文件；取消后当前工程保持不变。");
    // The readers cannot stop part-way: Cancel drops the read instead of waiting for it.
    options.abandonOnCancel = true;
    TaskResult<LoadedProject> loaded =
        runProgressJob<LoadedProject>(parent, uiText("打开Orvane工程"), options, [loader, path](GenerationControl&) {
            QElapsedTimer timer;
            timer.start();
            LoadedProject project;
            project.result = loader(path);
            project.parseMs = timer.elapsed();
            return project;
        });
    if (loaded.canceled)
        return ProjectOpenOutcome::Canceled;
    if (!loaded.error.isEmpty()) {
        sessionerrors::fail(error, loaded.error);
        return ProjectOpenOutcome::Failed;
    }
    if (!session.openLoadedProject(path, std::move(loaded.value.result), loaded.value.parseMs, error, notes, asCopy))
        return ProjectOpenOutcome::Failed;
    return ProjectOpenOutcome::Opened;
}

} // namespace orvane
