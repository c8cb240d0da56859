// DXF import: background read behind the job dialog, then the swap on the GUI thread.
#include "layout/ui/DxfImportJob.h"

#include "i18n/UiText.h"
#include "jobs/ui/ProgressJob.h"
#include "session/ProjectSession.h"
#include "session/SessionErrors.h"

namespace orvane {

namespace {

// The dialog's bar counts in thousandths of the whole.
constexpr std::int32_t ProgressSteps = 1000;

} // namespace

DxfImportOutcome importDxfWithProgress(ProjectSession& session, const DxfImportJobRequest& request, QWidget* parent,
                                       QString* error, QList<QString>* report)
{
    // Refused before anything is read; the session checks again when the drawing comes in.
    if (session.isShowingPeerProject()) {
        sessionerrors::fail(error, sessionerrors::peerProjectShown());
        return DxfImportOutcome::Failed;
    }

    ProgressJobOptions options;
    options.maximum = ProgressSteps;
    options.statusText =
        translateUiText(QStringLiteral("正在读取 DXF 图形；取消后当前工程保持不变。"), request.english);
    const ProjectSession::DxfDrawingReader reader =
        session.dxfDrawingReader(request.path, request.spacing, request.pointRadius, request.mode);
    TaskResult<DxfImportResult> read = runProgressJob<DxfImportResult>(
        parent, translateUiText(QStringLiteral("导入 DXF"), request.english), options,
        [reader](GenerationControl& control) {
            control.total.store(ProgressSteps);
            return reader([&control](std::uint64_t done, std::uint64_t total) {
                if (total > 0)
                    control.completed.store(std::int32_t(std::min<std::uint64_t>(done, total) * ProgressSteps / total));
                return !control.canceled.load();
            });
        });
    if (read.canceled || read.value.canceled)
        return DxfImportOutcome::Canceled;
    if (!read.error.isEmpty()) {
        sessionerrors::fail(error, read.error);
        return DxfImportOutcome::Failed;
    }
    if (!session.importReadDxf(request.path, std::move(read.value), request.spacing, request.pointRadius, error, report,
                               request.mode, request.english, request.wiringTemplate))
        return DxfImportOutcome::Failed;
    return DxfImportOutcome::Imported;
}

} // namespace orvane
