// Project save task: progress forwarding and the conversion of every failure into a result.
#include "app/commands/ProjectSaveTask.h"

#include "jobs/ui/FrameJob.h"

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

ProjectSaveResult runProjectSaveTask(const ProjectFileSaver& saver, const QString& path, ProjectDocument document,
                                     const QJsonObject& metadata,
                                     const std::shared_ptr<SaveProgressEmitter>& emitter) noexcept
{
    try {
        ProgressCallback progress;
        if (emitter) {
            // The callback keeps its own reference: the emitter lives as long as the writer may call.
            progress = [emitter](ProjectSaveStage stage, std::int64_t done, std::int64_t total) {
                Q_EMIT emitter->projectProgress(stage, qint64(done), qint64(total));
            };
        }
        return saver(path, std::move(document), metadata, progress);
    } catch (const std::exception& error) {
        return failedSave(QString::fromUtf8(error.what()));
    } catch (...) {
        return failedSave(unknownFrameJobErrorText());
    }
}

} // namespace orvane
