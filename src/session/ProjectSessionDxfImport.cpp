// DXF import from the session's side: a new project built from the importer's lamp lines
// replaces the current one as a whole (not an undoable edit). The reading and the building may run
// on a worker; the project is swapped in on the session's thread.
#include "session/ProjectSession.h"

#include "session/SaveSizeCheck.h"
#include "session/SessionErrors.h"

#include <QFileInfo>
#include <QUuid>

#include <exception>

namespace orvane {

using sessionerrors::fail;

namespace {

// Carries a DXF drawing through three steps: a reader calls the importer, a preparation builds and
// checks a complete new document, and a commit swaps it into the session. The first two work on
// captured copies and may run on a worker, while the commit touches session state and belongs on
// the session's thread. importDxf chains all three in one call. The revision captured when the
// preparation is created ties it to the commit, which refuses if the project has changed since.
// Failures travel inside the prepared result and are reported before anything is replaced.
constexpr std::uint64_t DxfPointLimit = 2000000;

QString pick(bool english, const char* chinese, const char* englishText)
{
    return QString::fromUtf8(english ? englishText : chinese);
}

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Sums the points of all graphs: three graphs with 100, 50 and 0 points give 150.
std::uint64_t linePointCount(const ProjectDocument& document)
{
    std::uint64_t count = 0;
    for (const LightGraph& graph : *document.graphs)
        count += graph.points.size();
    return count;
}

// Canvas of an imported drawing: its extent, never smaller than the reference spacing, drawn
// with the lamps' size.
void deriveCanvas(ProjectDocument& document, DxfImportMode mode, double spacing, double pointRadius)
{
    const bool lamps = mode == DxfImportMode::Lamps;
    // In lamp mode the caller's spacing and radius are not used; the spacing is 1 and the radius
    // comes from the drawing.
    const double referenceSpacing = lamps ? 1.0 : spacing;
    double referenceRadius = pointRadius;
    if (lamps) {
        referenceRadius = 0.5;
        for (const LightGraph& graph : *document.graphs) {
            // Empty graphs, such as ports without lamps, are skipped; the first lamp found sets
            // the size for the whole canvas. If there is none, the radius stays 0.5 and the
            // diameter becomes 1.
            if (!graph.points.empty()) {
                referenceRadius = graph.points.front().radius;
                break;
            }
        }
    }

    CanvasSettings canvas;
    canvas.width = referenceSpacing;
    canvas.height = referenceSpacing;
    // Without points there are no bounds and the canvas stays one spacing square. In lamp mode,
    // points from x 10 to 110 all at y 5 give a width of 100 and a height of 1 instead of 0.
    if (const std::optional<DesignBounds> bounds = document.pointBounds()) {
        canvas.width = std::max(bounds->maxX - bounds->minX, referenceSpacing);
        canvas.height = std::max(bounds->maxY - bounds->minY, referenceSpacing);
    }
    canvas.pointDiameter = 2 * referenceRadius;
    canvas.spacing = referenceSpacing;
    canvas.gridSpacing = 20;
    canvas.showGrid = true;
    canvas.snapToGrid = false;
    canvas.orthogonal = false;
    document.canvas = canvas;
}

} // namespace

void ProjectSession::setDxfImportServices(DxfImportServices services)
{
    m_dxfImport = std::move(services);
}

bool ProjectSession::importDxf(const QString& path, double spacing, double pointRadius, QString* error,
                               QList<QString>* warnings, DxfImportMode mode, bool english,
                               const ControllerRecord* wiringTemplate)
{
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    // Checked before reading so that the user gets this text in the chosen language and no work is
    // started.
    if (!m_dxfImport.importDrawing)
        return fail(error, pick(english, "DXF 导入功能不可用。", "DXF import is not available."));
    DxfImportResult drawing;
    try {
        // The empty braces pass no progress callback. An exception from the importer ends as an
        // error text, with the project still untouched.
        drawing = dxfDrawingReader(path, spacing, pointRadius, mode)({});
    } catch (const std::exception& exception) {
        return fail(error, std::string(exception.what()));
    }
    return importReadDxf(path, std::move(drawing), spacing, pointRadius, error, warnings, mode, english,
                         wiringTemplate);
}

ProjectSession::DxfDrawingReader ProjectSession::dxfDrawingReader(const QString& path, double spacing,
                                                                  double pointRadius, DxfImportMode mode) const
{
    // The importer is copied into the closure, so replacing the services later does not affect a
    // reader already handed out.
    return [importDrawing = m_dxfImport.importDrawing, path, spacing, pointRadius,
            mode](const DxfImportProgress& progress) {
        if (!importDrawing)
            return DxfImportResult{}; // refused by importReadDxf, which finds no importer either
        const DxfImportOptions options{spacing, pointRadius, true, DxfPointLimit, mode};
        return importDrawing(DxfImportRequest{path, options, &newUuidText, progress});
    };
}

bool ProjectSession::importReadDxf(const QString& path, DxfImportResult result, double spacing, double pointRadius,
                                   QString* error, QList<QString>* warnings, DxfImportMode mode, bool english,
                                   const ControllerRecord* wiringTemplate)
{
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    // The preparation is created and run within this one statement, so its revision is the current
    // one.
    return commitDxfImport(
        prepareDxfImport(path, spacing, pointRadius, mode, english, wiringTemplate)(std::move(result)), error,
        warnings);
}

ProjectSession::DxfImportPreparation ProjectSession::prepareDxfImport(const QString& path, double spacing,
                                                                      double pointRadius, DxfImportMode mode,
                                                                      bool english,
                                                                      const ControllerRecord* wiringTemplate) const
{
    // The record is copied because the caller's pointer need not outlive this call, while the
    // returned work may run later.
    std::optional<ControllerRecord> wiring;
    if (wiringTemplate)
        wiring = *wiringTemplate;
    // The revision is taken now, not when the work runs. If it is 12 here and the counter stands
    // at 13 at the commit, the import is refused.
    return [hasImporter = bool(m_dxfImport.importDrawing), applyWiring = m_dxfImport.applyWiring, revision = m_revision,
            path, spacing, pointRadius, mode, english, wiring = std::move(wiring)](DxfImportResult result) {
        PreparedDxfImport prepared;
        prepared.baseRevision = revision;
        prepared.english = english;
        // Moves the result out of `prepared`, so each use must return at once and not touch
        // `prepared` again.
        const auto refuse = [&prepared](QString text) {
            prepared.refusal = std::move(text);
            return std::move(prepared);
        };
        if (!hasImporter)
            return refuse(pick(english, "DXF 导入功能不可用。", "DXF import is not available."));
        try {
            if (!result.error.empty()) {
                // Kept as raw text: the message renderer is not among the captured services, so
                // commitDxfImport words it.
                prepared.readerError = std::move(result.error);
                return prepared;
            }

            ProjectDocument& imported = prepared.document;
            imported.mutableGraphs() = std::move(result.graphs);
            imported.assignPersistentLampIds();
            // A template given in another mode is ignored without a message.
            if (mode == DxfImportMode::Lamps && wiring) {
                if (!applyWiring)
                    return refuse(pick(english, "C/P 接线功能不可用。", "C/P wiring is not available."));
                // Runs after the lamp ids are assigned and may change the document, so the canvas,
                // the checks and the counts below all come after it.
                if (std::optional<QString> refusal = applyWiring(imported, *wiring, &newUuidText)) {
                    // A refusal without a reason still has to tell the user something.
                    if (refusal->isEmpty())
                        return refuse(pick(english, "DXF 文件无效或不支持，请检查文件后重试。",
                                           "The DXF file is invalid or unsupported. Check the file and retry."));
                    return refuse(std::move(*refusal));
                }
                prepared.report.append(pick(english, "已按C/P接线：%1台 %2；未使用端口为0灯。",
                                            "C/P wiring applied: %1 controllers of %2; unused ports have 0 lamps.")
                                           .arg(imported.controllers->size())
                                           .arg(QString::fromStdString(wiring->modelName)));
            }
            // Must precede validate(), so that the derived canvas is part of the document being
            // checked.
            deriveCanvas(imported, mode, spacing, pointRadius);
            // Only whether there are errors matters; the user gets one general text instead of the
            // individual messages.
            if (!imported.validate().empty())
                return refuse(pick(english, "导入图形的灯点数据无效，请检查图形后重试。",
                                   "The imported drawing contains invalid light data. Check the drawing and retry."));
            const QString summary =
                mode == DxfImportMode::Lamps
                    ? pick(english, "DXF 导入完成：%1 个端口，%2 个灯点。", "DXF imported: %1 ports, %2 lights.")
                    : pick(english, "DXF 导入完成：%1 个图形，%2 个采样灯点。",
                           "DXF imported: %1 entities, %2 sampled lights.");
            prepared.report.append(summary.arg(imported.graphs->size()).arg(linePointCount(imported)));
            // Told now, while nothing is lost: the design could be edited but never saved.
            if (std::optional<QString> tooLarge = saveSizeWarning(imported, english)) {
                // A report line and not a refusal: the import still goes ahead.
                prepared.report.append(*tooLarge);
                prepared.tooLargeToSave = true;
            }
            prepared.warnings = std::move(result.warnings);
            // Made absolute here, so a relative path is resolved against the working directory at
            // the time the work runs.
            prepared.filePath = QFileInfo(path).absoluteFilePath();
        } catch (const std::exception& exception) {
            // Turns a failure on a worker into an ordinary refusal that the commit can show,
            // instead of letting the exception leave the thread's work.
            return refuse(QString::fromStdString(exception.what()));
        }
        return prepared;
    };
}

bool ProjectSession::commitDxfImport(PreparedDxfImport prepared, QString* error, QList<QString>* warnings)
{
    // Checked again: a peer's project may have been shown while the drawing was read.
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    // Comes before the revision test, so a failed build reports its own reason even when the
    // project has changed meanwhile.
    if (prepared.refusal)
        return fail(error, *prepared.refusal);

    const bool english = prepared.english;
    const auto render = [&](const std::string& text, bool warning) {
        // Without a renderer the importer's text is shown unchanged, read as UTF-8.
        return m_dxfImport.renderMessage ? m_dxfImport.renderMessage(text, english, warning)
                                         : QString::fromStdString(text);
    };
    QList<QString> report;
    try {
        if (!prepared.readerError.empty())
            return fail(error, render(prepared.readerError, false));
        // The import replaces the project; changes made while it was read were not part of what
        // the user agreed to discard.
        if (prepared.baseRevision != m_revision)
            return fail(error, pick(english, "工程在处理期间已改变，没有做任何更改。",
                                    "The project changed while this was being prepared; nothing was changed."));
        // Collected in a local while failure is still possible. Rendering a warning may throw, and
        // up to this point neither the session nor the caller's list has been changed.
        report = std::move(prepared.report);
        for (const std::string& warning : prepared.warnings)
            report.append(render(warning, true));
    } catch (const std::exception& exception) {
        return fail(error, std::string(exception.what()));
    }

    // The point of no return: no refusal follows. The undo entries belong to the replaced project
    // and must not be reachable from the new one.
    resetHistory();
    m_document = std::move(prepared.document);
    m_frameClipboard.clear();
    // Together with the empty save path, this detaches the new project from the old one's file and
    // cloud copy, so neither is taken as its save target.
    m_cloudBinding = CloudBinding{};
    m_savePath = QString();
    // Names the drawing the project came from, while the save path stays empty because no project
    // file exists yet.
    m_filePath = std::move(prepared.filePath);
    m_metadata = QJsonObject();
    m_dirty = true;
    m_needsSaveAs = false;
    // Records that the report already told the user about the size, as the session warns only once
    // until the design fits again.
    m_saveSizeWarned = prepared.tooLargeToSave;
    // The caller may pass null. The list receives the whole report, including wiring and summary
    // lines, and its previous content is replaced.
    if (warnings)
        *warnings = std::move(report);

    // Opened only after all fields are set, so receivers see the complete new project. Its
    // destructor sends changesNotified once, after both signals below.
    const NotificationGroup group(*this);
    notify(&ProjectSession::documentChanged);
    notify(&ProjectSession::stateChanged);
    return true;
}

} // namespace orvane
