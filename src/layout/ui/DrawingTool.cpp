// The drawing tool: drafts filled by canvas gestures, panel fields and typed commands, their
// previews, finishing and cancelling them, the curve's node commands, the generate, transform and
// delete edits, and the calibration points of a reference image.
#include "layout/ui/DrawingTool.h"

#include "controllers/AddedLampWiring.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/CurveShapeEdit.h"
#include "layout/DesignLayerEdit.h"
#include "layout/LampSelectionEdit.h"
#include "layout/ReferenceImageLayer.h"
#include "layout/ShapePlacement.h"
#include "layout/ui/DrawingToolHost.h"
#include "layout/ui/DrawingToolPanel.h"
#include "session/ProjectSession.h"
#include "session/ui/StatusLine.h"
#include "session/ui/WorkAreaContext.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <span>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

namespace {

using namespace geometryfield;

// The outline drawn under a shape's lamp preview.
std::vector<QPointF> outlineOf(const LampShapeParameters& p)
{
    switch (LampShapeKind(p.kind)) {
    case LampShapeKind::Line:
        return {QPointF(p.startX, p.startY), QPointF(p.endX, p.endY)};
    case LampShapeKind::Circle: {
        std::vector<QPointF> circle;
        circle.reserve(129);
        // The 129th point repeats angle zero, so the polyline closes on itself.
        for (int i = 0; i <= 128; ++i) {
            const double angle = double(i) * 2 * std::numbers::pi / 128;
            circle.emplace_back(p.startX + p.radius * std::cos(angle), p.startY + p.radius * std::sin(angle));
        }
        return circle;
    }
    case LampShapeKind::Matrix: {
        // Sorting the edges makes the outline independent of the drag direction; repeating the
        // first corner closes it.
        const double left = std::min(p.startX, p.endX);
        const double right = std::max(p.startX, p.endX);
        const double top = std::min(p.startY, p.endY);
        const double bottom = std::max(p.startY, p.endY);
        return {QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom),
                QPointF(left, top)};
    }
    default:
        // A path's outline is its clicked nodes joined up.
        return p.pathPoints;
    }
}

std::vector<std::uint64_t> lampIdsOfLine(const LightGraph& line)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(line.points.size());
    for (const LightPoint& point : line.points)
        ids.push_back(point.persistentId());
    return ids;
}


using namespace geometryfield;

// Must not exceed the point limit in ShapePlacement.cpp, or a path could be drawn that generation
// then refuses.
constexpr std::size_t maxPathNodes = 8192;
constexpr std::size_t maxCurveNodes = 2048;
// Screen distances, in pixels.
constexpr double dragThreshold = 3;
// Passed through canvasPixels before comparison, so the grab area stays the same size on screen:
// at zoom 2, 9 pixels are 4.5 design units.
constexpr double controlPointRadius = 9;
constexpr double curveNodeRadius = 8;

const char holdAndDragText[] = "请按住鼠标拖动绘制图形。";

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The order in which the control points of a ready quadratic (3) or cubic (4) curve are picked:
// the controls before the endpoints they sit on.
std::span<const std::size_t> controlPickOrder(std::size_t count)
{
    static constexpr std::size_t quadratic[] = {1, 0, 2};
    static constexpr std::size_t cubic[] = {1, 2, 0, 3};
    if (count == 3)
        return quadratic;
    // Any count but 3 gets the cubic order, so the caller must have made sure that the draft holds
    // 3 or 4 points; index 3 would run past a shorter one.
    return cubic;
}


const char invalidGeometryText[] = "造型参数无效。";
} // namespace

DrawingTool::DrawingTool(WorkAreaContext& context, DrawingToolHost& host, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_host(host)
{}

DrawingToolPanel* DrawingTool::buildPanel(QWidget* parent)
{
    // Later calls return the existing panel, so the signals below are connected once and an edit
    // is not handled twice.
    if (m_panel)
        return m_panel;
    m_panel = new DrawingToolPanel(m_context, m_host, parent);
    connect(m_panel, &DrawingToolPanel::shapeKindChosen, this, &DrawingTool::selectShapeKind);
    connect(m_panel, &DrawingToolPanel::shapeFieldEdited, this, &DrawingTool::onShapeFieldEdited);
    connect(m_panel, &DrawingToolPanel::lampCountLockToggled, this, &DrawingTool::onLampCountLockToggled);
    connect(m_panel, &DrawingToolPanel::matrixWiringChanged, this, &DrawingTool::previewShapeDraft);
    connect(m_panel, &DrawingToolPanel::bezierClosedToggled, this, &DrawingTool::onBezierClosedToggled);
    connect(m_panel, &DrawingToolPanel::bezierKindChanged, this, &DrawingTool::onBezierKindChanged);
    connect(m_panel, &DrawingToolPanel::bezierNodeActionRequested, this, &DrawingTool::onBezierNodeAction);
    return m_panel;
}

int DrawingTool::shapeKind() const
{
    return m_panel ? m_panel->shapeKind() : 0;
}

int DrawingTool::bezierKind() const
{
    return m_panel ? m_panel->bezierKind() : 2;
}

LampShapeParameters DrawingTool::shapeParameters() const
{
    // Throws instead of returning defaults, so callers run it inside their try block and show the
    // text.
    if (!m_panel)
        throw std::invalid_argument(invalidGeometryText);
    return m_panel->shapeParameters(m_shapeDraftPoints, m_bezierDraft);
}

void DrawingTool::setField(int field, double value)
{
    if (m_panel)
        m_panel->setFieldNumber(field, value, 17);
}

void DrawingTool::selectShapeKind(int kind)
{
    if (m_context.panelsRefreshing() || !m_panel)
        return;
    // Clamped first: an index the selector does not have would leave it showing no kind at all.
    kind = std::clamp(kind, 0, 5);
    // Setting the index re-enters this method with the kinds equal, and that inner call does the
    // work. Continuing here as well would discard and preview everything twice.
    if (m_panel->shapeKind() != kind) {
        m_panel->setShapeKindIndex(kind); // its change signal runs this again
        return;
    }

    m_panel->showShapeKind(kind);

    discardDrafts(); // also ends a two-point calibration

    m_host.showActiveTool(toolOfShapeKind(kind));
    // Has to be set before previewShapeDraft below, which does nothing while drawing is inactive.
    m_drawingActive = true;
    m_host.setDrawingInput(true);
    clearCanvasDrafts();

    m_panel->updateLampCountLockFields();
    previewShapeDraft();

    // Only a continuous curve can be taken over from the selection; the other kinds start with an
    // empty draft.
    if (kind != 5 || bezierKind() != 2)
        return;
    // Lamps of a curve line selected: that curve (the first in document order) is edited.
    const std::vector<std::uint64_t> selected = m_context.selectedLamps();
    if (selected.empty())
        return;
    const std::unordered_set<std::uint64_t> selection(selected.begin(), selected.end());
    const ProjectDocument document = m_context.session().document();
    for (const LightGraph& line : *document.graphs) {
        if (!line.bezier)
            continue;
        // One selected lamp is enough to claim the whole curve line.
        const bool touched = std::any_of(line.points.begin(), line.points.end(), [&](const LightPoint& point) {
            return selection.contains(point.persistentId());
        });
        if (!touched)
            continue;
        m_bezierDraft = *line.bezier;
        // A non-negative id switches the tool to editing: presses no longer add nodes, and
        // generateLamps updates this line instead of placing a new one.
        m_editedCurveLineId = int(line.id);
        // The preview takes its parameters from the panel, so the fields must carry the curve's
        // own values before it runs.
        m_panel->field(LampCount)->setText(QString::number(line.points.size()));
        m_panel->field(LampRadius)->setText(QString::number(line.bezier->lampRadius, 'g', 6));
        m_panel->field(Gap)->setText(QString::number(line.bezier->edgeGap, 'g', 6));
        m_panel->setBezierClosedQuietly(line.bezier->closed);
        previewBezierDraft();
        return;
    }
}

void DrawingTool::armSingleLamp()
{
    selectShapeKind(0);
    // selectShapeKind returns early while panels refresh or before the panel exists, so the armed
    // state is set here regardless.
    m_drawingActive = true;
    m_host.setDrawingInput(true);
}

void DrawingTool::reset()
{
    m_drawingActive = false;
    discardDrafts();
    m_host.setDrawingInput(false);
    clearCanvasDrafts();
}

void DrawingTool::startImageCalibration(const QString& layerId)
{
    m_calibrationLayerId = layerId;
    // While the step is 1 or 2, canvasGesture sends presses to pickCalibrationPoint instead of the
    // drawing code. discardDrafts sets it back to 0, which ends the calibration.
    m_calibrationStep = 1;
}

void DrawingTool::onShapeFieldEdited(int field)
{
    const int kind = shapeKind();
    // Without the count lock the matrix is derived from its corners, so the growth direction is
    // decided again before the preview reads it.
    if (kind == 3 && !m_panel->lampCountLocked() && field < 4)
        m_panel->updateDrawDirectionFlags();
    previewShapeDraft();
    if (kind == 5)
        previewBezierDraft();
}

void DrawingTool::onLampCountLockToggled()
{
    m_panel->updateLampCountLockFields();
    // Both previews can be called blindly, since each returns at once when the chosen kind is not
    // its own.
    previewShapeDraft();
    previewBezierDraft();
}

void DrawingTool::onBezierClosedToggled(bool closed)
{
    m_bezierDraft.closed = closed;
    previewBezierDraft();
}

void DrawingTool::onBezierKindChanged()
{
    // A quadratic draft holds 3 control points and a cubic one 4, while a continuous curve keeps
    // its nodes elsewhere, so a draft cannot carry over to another curve kind.
    cancelShapeDraft();
    updateBezierToolHints();
    previewBezierDraft();
}

void DrawingTool::setBezierToolButton(QToolButton* button)
{
    m_bezierToolButton = button;
    updateBezierToolHints();
}

QToolButton* DrawingTool::bezierToolButton() const
{
    return m_bezierToolButton;
}

void DrawingTool::updateBezierToolHints()
{
    if (m_panel)
        m_panel->updateBezierToolHints(m_bezierToolButton);
}

void DrawingTool::setShapeDraft(std::vector<QPointF> points, bool ready)
{
    // Also ends any gesture in progress; with the drag flag left set, finishDrawingIfComplete
    // would refuse the new draft.
    m_shapeDraftPoints = std::move(points);
    m_shapeDraftReady = ready;
    m_shapeDragActive = false;
    m_shapePressPending = false;
}

void DrawingTool::discardDrafts()
{
    // Clears the tool's own state only. The canvas keeps showing the old draft until
    // clearCanvasDrafts is called, and m_drawingActive is left for the caller to decide.
    m_calibrationStep = 0;
    m_calibrationLayerId.clear();
    m_shapeDraftPoints.clear();
    m_shapeDragActive = false;
    m_shapeDraftReady = false;
    m_shapePressPending = false;
    m_draggedControlIndex = -1;
    m_controlDragMoved = false;
    m_bezierDraft = BezierPath{{}, false, 0.5, 0, 0};
    m_selectedBezierNode = -1;
    m_selectedBezierPart = 0;
    m_newNodeHandleDrag = false;
    m_dragStartPoint = m_pendingPressPoint = QPointF();
    m_draggedControlOrigin = m_controlDragPressPoint = QPointF();
    m_calibrationFirstPoint = QPointF();
    // Without this, the next generated curve would overwrite the line edited before.
    m_editedCurveLineId = -1;
    // The box shows the state of the draft; a fresh draft is open.
    if (m_panel)
        m_panel->setBezierClosedQuietly(false);
}

void DrawingTool::clearCanvasDrafts()
{
    m_host.showDraftPathNodes({}); // also clears the lamp preview
    m_host.showBezierDraft(std::nullopt);
}

void DrawingTool::previewShapeDraft()
{
    if (!m_panel || m_context.workspaceMode() != 0 || !m_drawingActive)
        return;
    const int kind = shapeKind();
    // A path with fewer than two nodes is skipped because generation would refuse it, and the
    // first click would then report an error.
    if (kind < 1 || kind > 4 || (kind == 4 && m_shapeDraftPoints.size() < 2))
        return;
    try {
        const LampShapeParameters p = shapeParameters();
        const std::vector<QPointF> lamps = generateShapeLampPositions(p);
        const bool locked = m_panel->lampCountLocked();
        // Under the lock, the count of a line, circle or path is the user's input and must not be
        // overwritten. A matrix's count is always rows times columns, so its field is refreshed
        // either way.
        if (!locked || kind == 3)
            m_panel->field(LampCount)->setText(QString::number(lamps.size()));
        // Only the derived side is written back: rows and columns when the corners are given, the
        // far corner when the grid is locked.
        if (kind == 3 && !locked) {
            m_panel->field(Rows)->setText(QString::number(p.rows));
            m_panel->field(Columns)->setText(QString::number(p.columns));
        } else if (kind == 3) {
            m_panel->field(EndX)->setText(QString::number(p.endX, 'g', 15));
            m_panel->field(EndY)->setText(QString::number(p.endY, 'g', 15));
        }
        // The fields above are refreshed even before anything is drawn, but the canvas preview
        // waits for two draft points.
        if (m_shapeDraftPoints.size() < 2)
            return;
        m_host.showDraftPreview(lamps, outlineOf(p), p.lampRadius);
        if (m_shapeDraftReady)
            m_context.statusLine()->showMessage(QStringLiteral("造型草稿：%1灯；双击或 Enter 生成，右键或 Esc 取消。")
                                                    .arg(m_panel->field(LampCount)->text()));
    } catch (const std::exception& error) {
        // Clears the lamps of the last valid preview, which no longer match the fields. The draft
        // itself stays, so correcting a field brings the preview back.
        m_host.showDraftPreview({}, {}, 0.5);
        m_context.statusLine()->showFailure(QString::fromUtf8(error.what()));
    }
}

void DrawingTool::previewBezierDraft()
{
    if (!m_panel || shapeKind() != 5)
        return;
    const int curveKind = bezierKind();
    const bool continuous = curveKind == 2;
    if (continuous) {
        // A continuous curve has no control polygon in m_shapeDraftPoints, so leftover path nodes
        // are cleared. The other kinds show that polygon and drop the old curve until a new one is
        // generated.
        m_host.showDraftPathNodes({});
    } else {
        m_host.showDraftPathNodes(m_shapeDraftPoints); // the control polygon
        m_host.showBezierDraft(std::nullopt);
    }
    // A continuous curve holds up to 2048 nodes and is previewed on every press, so the canvas gets
    // the draft itself only when no generated curve replaces it, and the generated one is moved in.
    const auto showContinuousDraft = [&] {
        if (continuous)
            m_host.showBezierDraft(m_bezierDraft);
    };
    const std::size_t points = m_shapeDraftPoints.size();
    // A quadratic curve needs exactly 3 points, a cubic exactly 4 and a continuous one at least 2
    // nodes. Anything less shows the bare draft and reports no error.
    const bool complete = curveKind == 0 ? points == 3 : curveKind == 1 ? points == 4 : m_bezierDraft.nodes.size() >= 2;
    if (!complete) {
        showContinuousDraft();
        m_host.showDraftPreview({}, {}, 0.5);
        return;
    }
    try {
        LampShapeParameters p = shapeParameters();
        std::vector<QPointF> lamps = generateShapeLampPositions(p);
        // Read before the vector is moved into the preview, since both the field and the message
        // need the count afterwards.
        const std::size_t lampCount = lamps.size();
        m_host.showDraftPreview(std::move(lamps), {}, p.lampRadius);
        m_host.showBezierDraft(std::move(p.bezier));
        if (!m_panel->lampCountLocked())
            m_panel->field(LampCount)->setText(QString::number(lampCount));
        m_context.statusLine()->showMessage(
            QStringLiteral("贝塞尔预览：%1灯；调整控制柄，双击或 Enter 生成，右键或 Esc 取消。").arg(lampCount));
    } catch (const std::exception& error) {
        // m_bezierDraft is still whole here, because only the curve inside p is ever moved away,
        // so the nodes stay visible while the message explains the refusal.
        showContinuousDraft();
        m_host.showDraftPreview({}, {}, 0.5);
        m_context.statusLine()->showFailure(QString::fromUtf8(error.what()));
    }
}

void DrawingTool::finishDrawingIfComplete()
{
    // A drag still in progress blocks finishing, so a half-drawn shape is not generated.
    if (m_context.workspaceMode() != 0 || !m_drawingActive || m_shapeDragActive || !m_panel)
        return;
    const std::size_t points = m_shapeDraftPoints.size();
    bool complete = false;
    switch (shapeKind()) {
    case 1:
    case 2:
    case 3:
        // Two points exist from the first press of a drag; the ready flag tells a finished drag
        // from one that has only begun.
        complete = m_shapeDraftReady && points == 2;
        break;
    case 4:
        // Paths have no ready flag: each press adds a complete node, so two nodes are enough at
        // any time.
        complete = points > 1;
        break;
    case 5:
        complete =
            bezierKind() == 2 ? m_bezierDraft.nodes.size() >= 2 : m_shapeDraftReady && (points == 3 || points == 4);
        break;
    default: // each click of the single lamp already placed its lamp
        break;
    }
    if (complete)
        m_context.execute(ActionCode::GenerateLamps);
}

void DrawingTool::cancelShapeDraft()
{
    if (m_context.workspaceMode() != 0)
        return;
    discardDrafts();
    clearCanvasDrafts();
    // Cancelling drops the draft but keeps an active tool armed for the next shape. Only when no
    // drawing is active does it switch to the selection tool.
    if (m_drawingActive) {
        m_host.setDrawingInput(true);
        m_context.statusLine()->showMessage(QStringLiteral("已取消本次绘制；可以继续绘图，双击或 Enter 生成。"));
    } else {
        m_context.execute(ActionCode::Select);
    }
}

void DrawingTool::onBezierNodeAction(int action)
{
    if (shapeKind() != 5 || bezierKind() != 2 || m_bezierDraft.nodes.empty() || action < 0 || action > 3)
        return;
    const std::size_t count = m_bezierDraft.nodes.size();
    // Without a valid selected node the action applies to the last one, normally the node drawn
    // most recently.
    const std::size_t target = m_selectedBezierNode >= 0 && std::size_t(m_selectedBezierNode) < count
                                   ? std::size_t(m_selectedBezierNode)
                                   : count - 1;
    try {
        switch (action) {
        case 0:
        case 1:
            // Actions 0 and 1 double as the node kind passed on, so their numbering must keep
            // matching.
            m_bezierDraft.setNodeKind(target, std::uint32_t(action));
            break;
        case 2:
            if (count < 2)
                throw std::invalid_argument("至少绘制两个节点后才能插入曲线节点。");
            // The index is held to the last pair of nodes: with 4 nodes and the last one targeted,
            // 3 becomes 2.
            m_bezierDraft.insertNode(std::min(target, count - 2), 0.5);
            break;
        default:
            m_bezierDraft.nodes.erase(m_bezierDraft.nodes.begin() + std::ptrdiff_t(target));
            // A closed curve needs two nodes, so deleting down to one reopens it and brings the
            // panel's box in line with the draft.
            if (m_bezierDraft.nodes.size() < 2 && m_bezierDraft.closed) {
                m_bezierDraft.closed = false;
                m_panel->setBezierClosedQuietly(false);
            }
            // After the erase the old index would point at the following node, or past the end.
            m_selectedBezierNode = -1;
            break;
        }
    } catch (const std::exception& error) {
        m_context.showWarning(QString::fromUtf8(error.what()));
        return;
    }
    previewBezierDraft();
}

void DrawingTool::generateLamps()
{
    const int kind = shapeKind();
    const int curveKind = bezierKind();
    // A quadratic or cubic curve is generated only once its control points are placed.
    if (kind == 5 && curveKind != 2 && (!m_shapeDraftReady || m_shapeDragActive))
        return;
    LampShapeParameters parameters;
    try {
        parameters = shapeParameters();
    } catch (const std::exception& error) {
        m_context.showWarning(QString::fromUtf8(error.what()));
        return;
    }
    const int controllerIndex = m_context.currentControllerIndex();
    const int port = m_context.currentPort();
    const bool locked = m_panel->lampCountLocked();
    const bool addControllers = m_panel->autoControllers();
    const int curveLine = m_editedCurveLineId;
    const bool done = m_context.runDocumentEdit(
        QStringLiteral("生成布灯"), [&](ProjectDocument& document) -> std::optional<std::string> {
            // An edited curve is updated in its existing line, so the placing and wiring steps
            // below do not run for it.
            if (curveLine >= 0 && parameters.bezier)
                return updateCurveShape(document, curveLine, *parameters.bezier, locked);
            // The line is first placed on controller 0, port 0. The chosen controller and port are
            // applied by the wiring step, and only when automatic wiring is on.
            if (auto refusal = placeShapeLamps(document, parameters, 0, 0))
                return refusal;
            if (!parameters.autoWire)
                return std::nullopt;
            // Relies on placeShapeLamps having just appended the shape, which makes the last graph
            // the new line. Nothing may append another line in between.
            return wireNewLampsWithAutoExpand(
                document, lampIdsOfLine(document.graphs->back()), controllerIndex, port, addControllers,
                [this] { return m_host.catalogController(); }, false);
        });
    if (!done)
        return; // the drafts stay for another try

    discardDrafts();
    // The tool stays armed with the same kind, so the next shape can be drawn at once.
    m_drawingActive = m_context.workspaceMode() == 0;
    m_host.showActiveTool(toolOfShapeKind(kind));
    m_host.setDrawingInput(m_drawingActive);
    clearCanvasDrafts();
}

void DrawingTool::transformSelection(ActionCode code)
{
    double values[3] = {};
    const QLineEdit* fields[3] = {m_panel->transformX(), m_panel->transformY(), m_panel->transformAngle()};
    for (int i = 0; i < 3; ++i) {
        bool parsed = false;
        values[i] = fields[i]->text().toDouble(&parsed);
        if (!parsed || !std::isfinite(values[i])) {
            m_context.showWarning(QStringLiteral("变换参数无效。"));
            return;
        }
    }
    const double dx = values[0];
    const double dy = values[1];
    // Copying changes nothing here; the offset is handed over by signal to whoever makes the
    // copies.
    if (code == ActionCode::Copy) {
        Q_EMIT copyRequested(dx, dy);
        return;
    }
    // The angle counts only for a rotation, so a value left in the field does not turn a move or a
    // mirror.
    const double angle = code == ActionCode::Rotate ? values[2] : 0.0;
    const bool mirror = code == ActionCode::Mirror;
    const std::vector<std::uint64_t> ids = m_context.selectedLamps();
    const bool done = m_context.runDocumentEdit(QStringLiteral("变换灯点"), [&](ProjectDocument& document) {
        return transformSelectedLamps(document, ids, mirror, false, dx, dy, angle);
    });
    // The same lamps moved: they stay selected, as after a drag, so the step can be repeated.
    if (done)
        m_context.selectLamps(ids, false);
}

void DrawingTool::deleteSelection()
{
    const std::vector<std::uint64_t> ids = m_context.selectedLamps();
    m_context.runDocumentEdit(QStringLiteral("删除灯点"),
                              [&](ProjectDocument& document) { return deleteSelectedLamps(document, ids); });
}


QPointF DrawingTool::constrainToAxis(QPointF point, QPointF reference, Qt::KeyboardModifiers modifiers) const
{
    if (!m_context.session().document().canvas.orthogonal && !(modifiers & Qt::ShiftModifier))
        return point;
    // The longer component wins and a tie goes to the horizontal: from (0, 0), the point (5, 3)
    // becomes (5, 0).
    if (std::abs(point.x() - reference.x()) >= std::abs(point.y() - reference.y()))
        return {point.x(), reference.y()};
    return {reference.x(), point.y()};
}

double DrawingTool::canvasPixels(double pixels) const
{
    // At zoom 4, a threshold of 3 pixels is 0.75 design units.
    return pixels / m_host.canvasZoom();
}

// Entry point for canvas input: phase 0 is a press, 1 a move, 2 a release, 3 cancels and 4
// finishes. Finish and cancel are handled before the calibration branch, so a cancel can also end
// a calibration through discardDrafts.
void DrawingTool::canvasGesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers)
{
    if (m_context.session().isShowingPeerProject() || !m_panel)
        return;
    if (phase == 4) {
        finishDrawingIfComplete();
        return;
    }
    if (phase == 3) {
        cancelShapeDraft();
        return;
    }
    // Placed before the workspace check, because pickCalibrationPoint does that check itself and
    // then reports the calibration as cancelled. Moves and releases are swallowed, so they cannot
    // disturb a draft.
    if (m_calibrationStep == 1 || m_calibrationStep == 2) {
        if (phase == 0)
            pickCalibrationPoint(point);
        return;
    }
    if (m_context.workspaceMode() != 0)
        return;
    const int kind = shapeKind();
    // A curve passes even when drawing is inactive, so the nodes of a continuous draft can still
    // be moved; adding nodes is refused later on.
    if (!m_drawingActive && kind != 5)
        return;
    // These curves get the unsnapped point because grabbing and drag thresholds are measured from
    // the real cursor; dragControlPoints snaps the results itself.
    if (kind == 5 && bezierKind() != 2) {
        dragControlPoints(phase, modifiers, point);
        return;
    }
    const QPointF snapped = m_host.snapToGrid(point);
    if (kind == 5) {
        editContinuousBezier(phase, snapped, modifiers);
        return;
    }
    if (!m_drawingActive)
        return;
    switch (kind) {
    case 0:
        placeSingleLamp(phase, snapped);
        break;
    case 4:
        addPathNode(phase, snapped);
        break;
    default:
        dragShapeDraft(phase, snapped, modifiers);
        break;
    }
}

void DrawingTool::placeSingleLamp(int phase, QPointF point)
{
    if (phase != 0)
        return;
    // generateLamps reads the position from the panel, so the fields have to be written before the
    // action runs.
    m_panel->writePointFields(StartX, StartY, point, 6);
    m_context.execute(ActionCode::GenerateLamps);
}

void DrawingTool::dragShapeDraft(int phase, QPointF point, Qt::KeyboardModifiers modifiers)
{
    const bool matrix = shapeKind() == 3;
    const auto startDrag = [&](QPointF start) {
        if (matrix) // each drag decides afresh from which corner the matrix grows
            m_panel->resetDrawDirection();
        m_shapeDraftPoints = {start, point};
        m_dragStartPoint = start;
        m_shapeDragActive = true;
        m_shapeDraftReady = false;
        m_shapePressPending = false;
    };

    // A press on a finished draft is only noted. Starting over at once would destroy the draft on
    // the first press of the double click meant to generate it.
    if (phase == 0) {
        if (m_shapeDraftReady) {
            m_shapePressPending = true;
            m_pendingPressPoint = point;
            return;
        }
        startDrag(point);
        previewShapeDraft();
        return;
    }
    if (m_shapePressPending) {
        if (phase == 2) {
            m_shapePressPending = false; // a click on a ready draft keeps it
            return;
        }
        // Small movements still count as a click. Past the threshold a new drag begins at the
        // original press position, so the distance already covered is not lost.
        if (distance(point, m_pendingPressPoint) < canvasPixels(dragThreshold))
            return;
        startDrag(m_pendingPressPoint);
    }
    if (!m_shapeDragActive || m_shapeDraftPoints.size() != 2)
        return;

    const QPointF start = m_shapeDraftPoints.front();
    // A matrix ignores the axis constraint, which would flatten its rectangle to a line.
    const QPointF end = matrix ? point : constrainToAxis(point, start, modifiers);
    m_shapeDraftPoints.back() = end;
    m_panel->writePointFields(StartX, StartY, start, 6);
    m_panel->writePointFields(EndX, EndY, end, 6);
    // A circle is drawn from its centre: the start point is the centre and the drag length becomes
    // the radius.
    if (shapeKind() == 2)
        m_panel->field(CircleRadius)->setText(QString::number(distance(end, start), 'g', 6));
    if (matrix)
        m_panel->updateDrawDirectionFlags();

    if (phase == 1) {
        previewShapeDraft();
        return;
    }
    m_shapeDragActive = false;
    // A drag ending within 3 screen pixels of its start counts as a plain click: the draft is
    // dropped and a hint asks the user to hold and drag.
    if (distance(end, m_dragStartPoint) < canvasPixels(dragThreshold)) {
        m_shapeDraftPoints.clear();
        m_shapeDraftReady = false;
        m_host.showDraftPreview({}, {}, 0.5);
        m_context.statusLine()->showMessage(QString::fromUtf8(holdAndDragText));
        return;
    }
    // Set before the preview, which shows the finish-or-cancel message only for a ready draft.
    m_shapeDraftReady = true;
    previewShapeDraft();
}

void DrawingTool::addPathNode(int phase, QPointF point)
{
    // Only a press adds a node; moves and releases merely refresh the preview. Once the limit is
    // reached further presses are ignored without a message.
    if (phase == 0 && m_shapeDraftPoints.size() < maxPathNodes)
        m_shapeDraftPoints.push_back(point);
    m_host.showDraftPathNodes(m_shapeDraftPoints);
    previewShapeDraft();
}

void DrawingTool::dragControlPoints(int phase, Qt::KeyboardModifiers modifiers, QPointF point)
{
    if (phase < 0 || phase > 2 || !m_drawingActive || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    const std::size_t count = bezierKind() == 0 ? 3 : 4;
    const auto startCurve = [&](QPointF start) {
        // All control points start on the same snapped spot and are spread out as the cursor
        // moves. The unsnapped start is kept for measuring the drag length.
        m_shapeDraftPoints.assign(count, m_host.snapToGrid(start));
        m_dragStartPoint = start;
        m_shapeDragActive = true;
        m_shapeDraftReady = false;
        m_shapePressPending = false;
    };

    if (phase == 0) {
        m_draggedControlIndex = -1;
        m_controlDragMoved = false;
        if (m_shapeDraftReady && m_shapeDraftPoints.size() == count) {
            for (const std::size_t index : controlPickOrder(count)) {
                // The first point in pick order within reach is taken, even if another lies nearer
                // to the cursor.
                if (distance(m_shapeDraftPoints[index], point) > canvasPixels(controlPointRadius))
                    continue;
                m_draggedControlIndex = int(index);
                // Origin and press position are both kept so that the point moves by the cursor's
                // travel and does not jump when grabbed off centre.
                m_draggedControlOrigin = m_shapeDraftPoints[index];
                m_controlDragPressPoint = point;
                m_shapeDragActive = true;
                m_shapeDraftReady = false; // ready again when the drag ends
                m_shapePressPending = false;
                return;
            }
            // A press away from the control points keeps the finished curve until the cursor has
            // moved far enough to start a new one.
            m_shapePressPending = true;
            m_pendingPressPoint = point;
            return;
        }
        startCurve(point);
    } else if (m_shapePressPending) {
        if (phase == 2) {
            m_shapePressPending = false;
            return;
        }
        if (distance(point, m_pendingPressPoint) < canvasPixels(dragThreshold))
            return;
        startCurve(m_pendingPressPoint);
    } else if (!m_shapeDragActive) {
        return;
    }

    if (m_shapeDraftPoints.size() == count) {
        // A negative index means a new curve is being pulled out. Its controls are spaced evenly
        // on the straight line: a cubic from 0 to 9 gets them at 3 and 6.
        if (m_draggedControlIndex < 0) {
            const QPointF start = m_shapeDraftPoints.front();
            const QPointF end = constrainToAxis(m_host.snapToGrid(point), start, modifiers);
            for (std::size_t j = 1; j < count; ++j)
                m_shapeDraftPoints[j] = start + double(j) / double(count - 1) * (end - start);
        } else {
            // Once set, the flag holds until the next press, so the point can also be dragged back
            // to where it was.
            if (distance(point, m_controlDragPressPoint) >= canvasPixels(dragThreshold))
                m_controlDragMoved = true;
            if (m_controlDragMoved) {
                // A point at (10, 10) grabbed at (11, 10) and dragged to (16, 10) goes to (15, 10)
                // before snapping.
                const QPointF moved =
                    constrainToAxis(m_host.snapToGrid(m_draggedControlOrigin + (point - m_controlDragPressPoint)),
                                    m_draggedControlOrigin, modifiers);
                const std::size_t index = std::size_t(m_draggedControlIndex);
                // An endpoint carries the control point next to it along.
                if (index == 0 || index == count - 1) {
                    const std::size_t neighbour = index == 0 ? 1 : count - 2;
                    // Must run before the endpoint is overwritten, since the shift is measured
                    // from its previous position.
                    m_shapeDraftPoints[neighbour] += moved - m_shapeDraftPoints[index];
                }
                m_shapeDraftPoints[index] = moved;
            }
        }
    }

    if (phase == 2) {
        m_shapeDragActive = false;
        const bool newCurve = m_draggedControlIndex < 0;
        // The ends are compared separately from the drag length because snapping can put both on
        // the same grid point even after a longer drag. An adjusted curve is exempt, so its draft
        // is not thrown away.
        if (newCurve &&
            (m_shapeDraftPoints.size() != count || distance(point, m_dragStartPoint) < canvasPixels(dragThreshold) ||
             distance(m_shapeDraftPoints.front(), m_shapeDraftPoints.back()) < 1e-9)) {
            m_shapeDraftPoints.clear();
            m_shapeDraftReady = false;
            m_host.showDraftPathNodes({});
            m_host.showBezierDraft(std::nullopt);
            m_context.statusLine()->showMessage(QString::fromUtf8(holdAndDragText));
            return;
        }
        // Reset only now, because the test for a new curve above still needed the index.
        m_draggedControlIndex = -1;
        m_shapeDraftReady = true;
    }

    if (!m_shapeDraftPoints.empty()) {
        m_panel->writePointFields(StartX, StartY, m_shapeDraftPoints.front(), 15);
        m_panel->writePointFields(EndX, EndY, m_shapeDraftPoints.back(), 15);
    }
    previewBezierDraft();
}

void DrawingTool::editContinuousBezier(int phase, QPointF point, Qt::KeyboardModifiers modifiers)
{
    try {
        if (phase == 0) {
            m_selectedBezierNode = -1;
            m_newNodeHandleDrag = false;
            // At equal distance the later candidate wins, so a node's position beats its handles.
            double best = canvasPixels(curveNodeRadius);
            // Looks for the nearest node or handle across the whole curve, within the grab radius.
            // Parts are numbered 0 for the node, 1 for the incoming handle and 2 for the outgoing
            // one.
            for (std::size_t i = 0; i < m_bezierDraft.nodes.size(); ++i) {
                const BezierNode& node = m_bezierDraft.nodes[i];
                const std::pair<int, QPointF> candidates[] = {
                    {1, {node.inX, node.inY}}, {2, {node.outX, node.outY}}, {0, {node.x, node.y}}};
                for (const auto& [part, position] : candidates) {
                    const double d = distance(position, point);
                    if (d <= best) {
                        best = d;
                        m_selectedBezierNode = int(i);
                        m_selectedBezierPart = part;
                    }
                }
            }
            // A node is added only when the press hit nothing, the curve is open and no existing
            // line is being edited.
            if (m_selectedBezierNode < 0 && m_drawingActive && m_editedCurveLineId < 0 && !m_bezierDraft.closed) {
                if (m_bezierDraft.nodes.size() >= maxCurveNodes)
                    throw std::invalid_argument("连续贝塞尔最多2048个节点。");
                BezierNode node;
                // Both handles start on the node itself and are pulled out only if the press turns
                // into a drag.
                node.x = node.inX = node.outX = point.x();
                node.y = node.inY = node.outY = point.y();
                m_bezierDraft.nodes.push_back(node);
                m_selectedBezierNode = int(m_bezierDraft.nodes.size() - 1);
                m_selectedBezierPart = 2;
                m_newNodeHandleDrag = true;
            }
        } else if (m_selectedBezierNode >= 0 && std::size_t(m_selectedBezierNode) < m_bezierDraft.nodes.size()) {
            const std::size_t index = std::size_t(m_selectedBezierNode);
            const BezierNode& node = m_bezierDraft.nodes[index];
            // While the cursor has not left a fresh node there is no direction to take handles
            // from, so setSmoothHandles waits for a measurable distance.
            if (m_newNodeHandleDrag && distance(point, QPointF(node.x, node.y)) > 1e-9)
                m_bezierDraft.setSmoothHandles(index, point.x(), point.y());
            else
                m_bezierDraft.moveNodePoint(index, m_selectedBezierPart, modifiers.testFlag(Qt::AltModifier), point.x(),
                                            point.y());
        }
    } catch (const std::exception& error) {
        // Returns without a new preview, so the canvas keeps its last state while the message is
        // shown.
        m_context.statusLine()->showLiteral(QString::fromUtf8(error.what()), 0, true);
        return;
    }
    previewBezierDraft();
}

void DrawingTool::pickCalibrationPoint(QPointF point)
{
    // The layer is looked up by id at each pick, because it may have been removed, locked or
    // hidden since the calibration began.
    const std::string id = m_calibrationLayerId.toStdString();
    const ProjectDocument& document = m_context.session().document();
    const DesignLayer* layer = nullptr;
    if (document.layerSettings) {
        const auto& layers = document.layerSettings->layers;
        const auto found = std::find_if(layers.begin(), layers.end(),
                                        [&](const DesignLayer& candidate) { return candidate.id == id; });
        if (found != layers.end())
            layer = &*found;
    }
    if (!layer || m_context.workspaceMode() != 0 || layer->kind != DesignLayer::ReferenceImageKind || layer->locked ||
        !layer->visible) {
        // A layer that can no longer be edited ends the calibration as a whole, unlike a point
        // picked outside the image.
        m_calibrationStep = 0;
        m_host.setDrawingInput(false);
        m_context.statusLine()->showFailure(QStringLiteral("标定已取消：底图不可编辑。"));
        return;
    }
    // The step is left alone, so after the message the user simply picks the same point again.
    if (!referenceImagePixelAt(*layer, point.x(), point.y())) {
        m_context.statusLine()->showFailure(QStringLiteral("请在底图内选择标定点。"));
        return;
    }
    if (m_calibrationStep == 1) {
        m_calibrationFirstPoint = point;
        m_calibrationStep = 2;
        m_context.statusLine()->showMessage(QStringLiteral("请选择第二个标定点。"));
        return;
    }

    // Ended before the dialog opens, so cancelling it or typing an invalid distance leaves no
    // calibration pending.
    m_calibrationStep = 0;
    m_host.setDrawingInput(false);
    bool accepted = false;
    const QString text = QInputDialog::getText(
        m_context.dialogParent(), translateUiText(QStringLiteral("两点尺寸标定"), m_context.uiLanguage()),
        translateUiText(QStringLiteral("两点实际距离（与灯距相同单位）"), m_context.uiLanguage()), QLineEdit::Normal,
        QStringLiteral("100"), &accepted);
    if (!accepted) {
        m_context.statusLine()->showMessage(QStringLiteral("标定已取消。"));
        return;
    }
    bool parsed = false;
    const double realDistance = text.trimmed().toDouble(&parsed);
    if (!parsed || !std::isfinite(realDistance) || realDistance <= 0) {
        m_context.showWarning(QStringLiteral("距离必须大于 0。"));
        return;
    }
    const QPointF first = m_calibrationFirstPoint;
    // The edit gets the layer's id, not the pointer found above, which belongs to the document as
    // it was before the dialog. The calibration must act on the document handed to the edit.
    const bool calibrated = m_context.runDocumentEdit(QStringLiteral("两点尺寸标定"), [&](ProjectDocument& edited) {
        return calibrateImageLayer(edited, id, first.x(), first.y(), point.x(), point.y(), realDistance);
    });
    if (calibrated)
        m_context.statusLine()->showMessage(QStringLiteral("底图尺寸已标定。"));
}

} // namespace orvane
