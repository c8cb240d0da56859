// Project save task: the file front end's writer, posted progress and the conversion of every
// failure into a result.
#include "jobs/ProjectSaveTask.h"

#include "jobs/BackgroundTask.h"
#include "jobs/FrameJobFailure.h"
#include "storage/ProjectFileFrontEnd.h"

#include <exception>

namespace orvane {

namespace {

ProjectSaveResult failedSave(const QString& error)
{
    ProjectSaveResult result;
    result.error = error;
    return result;
}

} // namespace

ProjectFileSaver projectFileFrontEndSaver()
{
    return [](const QString& path, ProjectDocument document, const QJsonObject& metadata,
              const ProgressCallback& progress) {
        return ProjectFileFrontEnd().saveProjectFile(path, std::move(document), metadata, progress);
    };
}

ProjectSaveResult runProjectSaveTask(const ProjectFileSaver& saver, const QString& path, ProjectDocument document,
                                     const QJsonObject& metadata, const ProgressCallback& progress) noexcept
{
    try {
        return saver(path, std::move(document), metadata, progress);
    } catch (const std::exception& error) {
        return failedSave(QString::fromUtf8(error.what()));
    } catch (...) {
        return failedSave(unknownFrameJobErrorText());
    }
}

ProgressCallback postedSaveProgress(const TaskContext& context,
                                    std::function<void(ProjectSaveStage, qint64, qint64)> show)
{
    // A copy of the context: a writer may keep the callback past the end of the save.
    return [context, show = std::move(show)](ProjectSaveStage stage, std::int64_t done, std::int64_t total) {
        context.post([show, stage, done, total] { show(stage, qint64(done), qint64(total)); });
    };
}

} // namespace orvane
