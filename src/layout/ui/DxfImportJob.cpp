// DXF import: background read, project build and scene build behind the job dialog, then the swap
// on the GUI thread.
#include "layout/ui/DxfImportJob.h"

#include "i18n/UiText.h"
#include "jobs/ui/ProgressJob.h"
#include "session/ProjectSession.h"
#include "session/SessionErrors.h"

namespace orvane {

namespace {

// The dialog's bar counts in thousandths of the whole.
constexpr std::int32_t ProgressSteps = 1000;

struct BuiltImport {
    bool readCanceled = false;
    ProjectSession::PreparedDxfImport project;
    std::unique_ptr<PreparedScene> scene; // of project.document, when the view asked for one
};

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
    TaskResult<BuiltImport> built = runProgressJob<BuiltImport>(
        parent, translateUiText(QStringLiteral("导入 DXF"), request.english), options,
        [reader = session.dxfDrawingReader(request.path, request.spacing, request.pointRadius, request.mode),
         prepare = session.prepareDxfImport(request.path, request.spacing, request.pointRadius, request.mode,
                                            request.english, request.wiringTemplate),
         buildScene = request.scene.build()](GenerationControl& control) {
            control.total.store(ProgressSteps);
            BuiltImport import;
            DxfImportResult drawing = reader([&control](std::uint64_t done, std::uint64_t total) {
                if (total > 0)
                    control.completed.store(std::int32_t(std::min<std::uint64_t>(done, total) * ProgressSteps / total));
                return !control.canceled.load();
            });
            import.readCanceled = drawing.canceled;
            if (drawing.canceled || control.canceled.load())
                return import;
            import.project = prepare(std::move(drawing));
            const bool refused = import.project.refusal || !import.project.readerError.empty();
            if (buildScene && !refused && !control.canceled.load())
                import.scene = buildScene(import.project.document);
            return import;
        });
    if (built.canceled || built.value.readCanceled)
        return DxfImportOutcome::Canceled;
    if (!built.error.isEmpty()) {
        sessionerrors::fail(error, built.error);
        return DxfImportOutcome::Failed;
    }
    // Offered just before the swap: the view takes it when the session's change reaches it.
    const SceneOfferScope offered(request.scene, std::move(built.value.scene));
    if (!session.commitDxfImport(std::move(built.value.project), error, report))
        return DxfImportOutcome::Failed;
    return DxfImportOutcome::Imported;
}

} // namespace orvane
