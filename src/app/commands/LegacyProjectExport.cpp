// The legacy export's job: the front end's save on a worker, its written bytes as the dialog's
// steps, the dialog's Cancel as the save's stop question.
#include "app/commands/LegacyProjectExport.h"

#include "i18n/UiText.h"
#include "jobs/ui/ProgressJob.h"

namespace orvane {

namespace {

// Steps of the dialog's bar while the text is written; before that it shows that work goes on.
constexpr std::int32_t kWrittenSteps = 1000;

} // namespace

LegacyExportOutcome exportLegacyProjectWithProgress(ProjectDocument document, const QString& path, QWidget* parent,
                                                    QString* error, ProjectFileFrontEnd files)
{
    ProgressJobOptions options;
    options.statusText = uiText("正在导出 Rarovo 兼容工程；取消后不会写入任何文件。");
    const TaskResult<ProjectSaveResult> result = runProgressJob<ProjectSaveResult>(
        parent, uiText("导出 Rarovo 兼容工程"), options,
        [document = std::move(document), path, files = std::move(files)](GenerationControl& control) mutable {
            // The caller's question is asked every time, then the dialog's.
            files.canceled = [&control, asked = std::move(files.canceled)] {
                const bool stop = asked && asked();
                return stop || control.canceled.load();
            };
            const ProgressCallback progress = [&control](ProjectSaveStage stage, std::int64_t done,
                                                         std::int64_t total) {
                if (stage != ProjectSaveStage::Writing || total <= 0)
                    return;
                control.total.store(kWrittenSteps);
                control.completed.store(std::int32_t(done * kWrittenSteps / total));
            };
            return files.saveProjectFile(path, std::move(document), QJsonObject(), progress);
        });
    if (result.canceled || result.value.canceled)
        return LegacyExportOutcome::Canceled;
    const QString reason = result.error.isEmpty() ? result.value.error : result.error;
    if (!result.error.isEmpty() || !result.value.ok) {
        if (error)
            *error = reason;
        return LegacyExportOutcome::Failed;
    }
    return LegacyExportOutcome::Exported;
}

} // namespace orvane
