// Drafts of the drawing tools: their previews on the canvas, finishing and cancelling them, the
// node commands of the continuous curve, and the edits that generate, transform and delete lamps.
#include "app/workbench/Workbench.h"
#include "session/ui/StatusLine.h"

#include "app/canvas/LightCanvasWidget.h"
#include "controllers/AddedLampWiring.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/CurveShapeEdit.h"
#include "layout/LampSelectionEdit.h"
#include "layout/ShapePlacement.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <stdexcept>

namespace orvane {

namespace {

// Turns a drawing draft into a lamp preview and, once finished, into lamps of the document. Points
// and a ready flag hold the draft of simple shapes and of quadratic and cubic curves, while
// m_bezierDraft holds the continuous curve. Preview and generation both take their values from
// shapeParametersFromPanel(), which keeps them in step. finishDrawingIfComplete() decides whether
// a draft suffices and triggers generation; a failed edit keeps the draft, a successful one
// discards it. Transforming and deleting work on the canvas selection instead.
constexpr int lampCountField = 4;
// Like the constant above, these are positions in m_geometryEdits and must follow its order.
constexpr int rowsField = 6;
constexpr int columnsField = 7;
constexpr int endXField = 2;
constexpr int endYField = 3;

// The outline drawn under a shape's lamp preview.
std::vector<QPointF> outlineOf(const LampShapeParameters& p)
{
    switch (LampShapeKind(p.kind)) {
    case LampShapeKind::Line:
        return {QPointF(p.startX, p.startY), QPointF(p.endX, p.endY)};
    case LampShapeKind::Circle: {
        std::vector<QPointF> circle;
        circle.reserve(129);
        // 128 steps need 129 points, the last one meeting the first to close the outline. Step 32
        // lies at a quarter turn and step 128 at a full one.
        for (int i = 0; i <= 128; ++i) {
            const double angle = double(i) * 2 * std::numbers::pi / 128;
            circle.emplace_back(p.startX + p.radius * std::cos(angle), p.startY + p.radius * std::sin(angle));
        }
        return circle;
    }
    case LampShapeKind::Matrix: {
        // The corners may be given in any direction: a start of (10, 8) and an end of (2, 3) give
        // left 2, right 10, top 3 and bottom 8. The fifth point returned closes the rectangle.
        const double left = std::min(p.startX, p.endX);
        const double right = std::max(p.startX, p.endX);
        const double top = std::min(p.startY, p.endY);
        const double bottom = std::max(p.startY, p.endY);
        return {QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom),
                QPointF(left, top)};
    }
    default:
        return p.pathPoints;
    }
}

// Keeps the order of the points, which is the order handed to the wiring of new lamps.
std::vector<std::uint64_t> lampIdsOfLine(const LightGraph& line)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(line.points.size());
    for (const LightPoint& point : line.points)
        ids.push_back(point.persistentId());
    return ids;
}

} // namespace

// Replaces the draft and ends any drag or pending press, so a mouse gesture begun on the old
// points cannot go on with the new ones. The canvas is not redrawn here.
void Workbench::setShapeDraft(std::vector<QPointF> points, bool ready)
{
    m_shapeDraftPoints = std::move(points);
    m_shapeDraftReady = ready;
    m_shapeDragActive = false;
    m_shapePressPending = false;
}

// Resets only the members; clearCanvasDrafts() does the same for what the canvas shows, and
// cancelling or generating calls both. Calibration state goes too. An index of -1 stands for none.
void Workbench::discardDrafts()
{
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
    // With no curve line being edited, generateLamps() places new lamps instead of updating an
    // existing line.
    m_editedCurveLineId = -1;
    // The box shows the state of the draft; a fresh draft is open.
    if (m_bezierClosed) {
        // Without the blocker, unchecking the box would signal a change as if the user had clicked
        // it.
        const QSignalBlocker blocker(m_bezierClosed);
        m_bezierClosed->setChecked(false);
    }
}

void Workbench::clearCanvasDrafts()
{
    LightCanvasWidget* canvas = m_form->canvasWidget;
    canvas->setDraftPathNodes({}); // also clears the lamp preview
    canvas->setBezierDraft(std::nullopt);
}

// Shows the lamps that kinds 1 to 4 would produce and writes derived values back into the panel.
// An exception from the parameters or the generator clears the preview and goes to the status
// line, as half-typed values are normal while drawing.
void Workbench::previewShapeDraft()
{
    LightCanvasWidget* canvas = m_form->canvasWidget;
    if (!canvas || !m_shapeKind || m_workspaceMode != 0 || !m_drawingToolActive)
        return;
    const int kind = shapeKind();
    if (kind < 1 || kind > 4 || (kind == 4 && m_shapeDraftPoints.size() < 2))
        return;
    try {
        const LampShapeParameters p = shapeParametersFromPanel();
        const std::vector<QPointF> lamps = generateShapeLampPositions(p);
        const bool locked = m_lampCountLock->isChecked();
        // A locked count is the user's and stays untouched, except for kind 3, where the count
        // actually generated is always shown.
        if (!locked || kind == 3)
            m_geometryEdits[lampCountField]->setText(QString::number(lamps.size()));
        // For kind 3 the lock decides which fields follow: unlocked, the rows and columns are
        // filled in; locked, the end point is.
        if (kind == 3 && !locked) {
            m_geometryEdits[rowsField]->setText(QString::number(p.rows));
            m_geometryEdits[columnsField]->setText(QString::number(p.columns));
        } else if (kind == 3) {
            m_geometryEdits[endXField]->setText(QString::number(p.endX, 'g', 15));
            m_geometryEdits[endYField]->setText(QString::number(p.endY, 'g', 15));
        }
        // The fields above are updated even without a drawn draft, but the canvas needs both
        // points.
        if (m_shapeDraftPoints.size() < 2)
            return;
        canvas->setDraftPreview(lamps, outlineOf(p), p.lampRadius);
        if (m_shapeDraftReady)
            m_status->showMessage(QStringLiteral("造型草稿：%1灯；双击或 Enter 生成，右键或 Esc 取消。")
                                      .arg(m_geometryEdits[lampCountField]->text()));
    } catch (const std::exception& error) {
        canvas->setDraftPreview({}, {}, 0.5);
        m_status->showFailure(QString::fromUtf8(error.what()));
    }
}

// Draws the user's input first, even if incomplete, and adds lamps only when the curve has enough
// points. Kinds 0 and 1 show a control polygon, kind 2 its nodes.
void Workbench::previewBezierDraft()
{
    LightCanvasWidget* canvas = m_form->canvasWidget;
    if (!canvas || !m_shapeKind || shapeKind() != 5)
        return;
    const int curveKind = bezierKind();
    if (curveKind == 2) {
        canvas->setDraftPathNodes({});
        canvas->setBezierDraft(m_bezierDraft);
    } else {
        canvas->setDraftPathNodes(m_shapeDraftPoints); // the control polygon
        canvas->setBezierDraft(std::nullopt);
    }
    const std::size_t points = m_shapeDraftPoints.size();
    // Kind 0 needs exactly 3 points and kind 1 exactly 4, while kind 2 is complete from 2 nodes
    // upwards.
    const bool complete = curveKind == 0 ? points == 3 : curveKind == 1 ? points == 4 : m_bezierDraft.nodes.size() >= 2;
    if (!complete) {
        canvas->setDraftPreview({}, {}, 0.5);
        return;
    }
    try {
        const LampShapeParameters p = shapeParametersFromPanel();
        const std::vector<QPointF> lamps = generateShapeLampPositions(p);
        canvas->setDraftPreview(lamps, {}, p.lampRadius);
        // Draws the curve held in the parameters, which for kinds 0 and 1 takes the place of the
        // empty draft set above.
        canvas->setBezierDraft(p.bezier);
        if (!m_lampCountLock->isChecked())
            m_geometryEdits[lampCountField]->setText(QString::number(lamps.size()));
        m_status->showMessage(
            QStringLiteral("贝塞尔预览：%1灯；调整控制柄，双击或 Enter 生成，右键或 Esc 取消。").arg(lamps.size()));
    } catch (const std::exception& error) {
        canvas->setDraftPreview({}, {}, 0.5);
        m_status->showFailure(QString::fromUtf8(error.what()));
    }
}

// Starts generation only for a draft that is complete and not being dragged; otherwise the request
// is silently ignored. Kinds 1 to 3 need the ready flag as well as two points, whereas kind 4
// needs only its two or more points.
void Workbench::finishDrawingIfComplete()
{
    if (m_workspaceMode != 0 || !m_drawingToolActive || m_shapeDragActive || !m_shapeKind)
        return;
    const std::size_t points = m_shapeDraftPoints.size();
    bool complete = false;
    switch (shapeKind()) {
    case 1:
    case 2:
    case 3:
        complete = m_shapeDraftReady && points == 2;
        break;
    case 4:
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
        execute(ActionCode::GenerateLamps);
}

// Drops the draft but keeps an active drawing tool active, so the next shape can begin at once.
// Without such a tool it falls back to selection.
void Workbench::cancelShapeDraft()
{
    if (m_workspaceMode != 0)
        return;
    discardDrafts();
    clearCanvasDrafts();
    if (m_drawingToolActive) {
        m_form->canvasWidget->setDrawingInput(true);
        m_status->showMessage(QStringLiteral("已取消本次绘制；可以继续绘图，双击或 Enter 生成。"));
    } else {
        execute(ActionCode::Select);
    }
}

// Actions 0 and 1 set the node's kind, 2 inserts a node and 3 removes one. After a failure the
// method returns without redrawing the preview.
void Workbench::onBezierNodeAction(int action)
{
    if (shapeKind() != 5 || bezierKind() != 2 || m_bezierDraft.nodes.empty() || action < 0 || action > 3)
        return;
    const std::size_t count = m_bezierDraft.nodes.size();
    // Without a valid selection the last node is meant: with 4 nodes and a selection of -1 the
    // target is 3.
    const std::size_t target = m_selectedBezierNode >= 0 && std::size_t(m_selectedBezierNode) < count
                                   ? std::size_t(m_selectedBezierNode)
                                   : count - 1;
    try {
        switch (action) {
        case 0:
        case 1:
            m_bezierDraft.setNodeKind(target, std::uint32_t(action));
            break;
        case 2:
            // This check also keeps count - 2 below from wrapping around when there is a single
            // node.
            if (count < 2)
                throw std::invalid_argument("至少绘制两个节点后才能插入曲线节点。");
            // Capped at the last node that has a successor: with 4 nodes, a target of 3 becomes 2.
            m_bezierDraft.insertNode(std::min(target, count - 2), 0.5);
            break;
        default:
            m_bezierDraft.nodes.erase(m_bezierDraft.nodes.begin() + std::ptrdiff_t(target));
            // A single node cannot form a closed curve, so the flag and its box are cleared
            // together.
            if (m_bezierDraft.nodes.size() < 2 && m_bezierDraft.closed) {
                m_bezierDraft.closed = false;
                const QSignalBlocker blocker(m_bezierClosed);
                m_bezierClosed->setChecked(false);
            }
            // Removal shifts the later indexes, so the old selection would name another node.
            m_selectedBezierNode = -1;
            break;
        }
    } catch (const std::exception& error) {
        showWarning(QString::fromUtf8(error.what()));
        return;
    }
    previewBezierDraft();
}

// Reads the panel once, runs a single document edit and, if that succeeds, readies the same tool
// for the next shape. Invalid parameters end it before the document is touched.
void Workbench::generateLamps()
{
    const int kind = shapeKind();
    const int curveKind = bezierKind();
    // A quadratic or cubic curve is generated only once its control points are placed.
    if (kind == 5 && curveKind != 2 && (!m_shapeDraftReady || m_shapeDragActive))
        return;
    LampShapeParameters parameters;
    try {
        parameters = shapeParametersFromPanel();
    } catch (const std::exception& error) {
        showWarning(QString::fromUtf8(error.what()));
        return;
    }
    const int controllerIndex = currentControllerIndex();
    const int port = m_currentPort;
    const bool locked = m_lampCountLock->isChecked();
    const bool addControllers = m_autoControllers->isChecked();
    const int curveLine = m_editedCurveLineId;
    const bool done =
        runDocumentEdit(QStringLiteral("生成布灯"), [&](ProjectDocument& document) -> std::optional<std::string> {
            // Reshaping an existing curve stops here, without placing a new line or wiring
            // anything.
            if (curveLine >= 0 && parameters.bezier)
                return updateCurveShape(document, curveLine, *parameters.bezier, locked);
            if (auto refusal = placeShapeLamps(document, parameters, 0, 0))
                return refusal;
            if (!parameters.autoWire)
                return std::nullopt;
            // The placed lamps are the document's last line. The controller is passed as a
            // function, so the catalog is consulted only if the wiring calls it.
            return wireNewLampsWithAutoExpand(
                document, lampIdsOfLine(document.graphs->back()), controllerIndex, port, addControllers,
                [this] { return controllerFromCatalogSelection(); }, false);
        });
    if (!done)
        return; // the drafts stay for another try

    discardDrafts();
    m_drawingToolActive = m_workspaceMode == 0;
    m_activeTool = codeNumber(toolOfShapeKind(kind));
    syncToolButtons();
    LightCanvasWidget* canvas = m_form->canvasWidget;
    canvas->setDrawingInput(m_drawingToolActive);
    clearCanvasDrafts();
}

// All three fields must hold finite numbers, even the angle for a mere move. Copying leaves for
// its own dialog, while the other codes edit the selected lamps in place.
void Workbench::transformSelection(ActionCode code)
{
    double values[3] = {};
    const QLineEdit* fields[3] = {m_transformX, m_transformY, m_transformAngle};
    for (int i = 0; i < 3; ++i) {
        bool parsed = false;
        values[i] = fields[i]->text().toDouble(&parsed);
        if (!parsed || !std::isfinite(values[i])) {
            showWarning(QStringLiteral("变换参数无效。"));
            return;
        }
    }
    const double dx = values[0];
    const double dy = values[1];
    if (code == ActionCode::Copy) {
        showCopyPointsDialog(dx, dy);
        return;
    }
    // The angle field counts only for a rotation, so a value left in it does not turn a move or a
    // mirroring.
    const double angle = code == ActionCode::Rotate ? values[2] : 0.0;
    const bool mirror = code == ActionCode::Mirror;
    const std::vector<PointId> ids = m_form->canvasWidget->selectedIds();
    const bool done = runDocumentEdit(QStringLiteral("变换灯点"), [&](ProjectDocument& document) {
        return transformSelectedLamps(document, ids, mirror, false, dx, dy, angle);
    });
    // The same lamps moved: they stay selected, as after a drag, so the step can be repeated.
    if (done)
        m_form->canvasWidget->setSelection(ids, false);
}

void Workbench::deleteSelection()
{
    // Taken before the edit, so the lamps to delete are fixed whatever happens to the canvas
    // selection during it.
    const std::vector<PointId> ids = m_form->canvasWidget->selectedIds();
    runDocumentEdit(QStringLiteral("删除灯点"),
                    [&](ProjectDocument& document) { return deleteSelectedLamps(document, ids); });
}

} // namespace orvane
