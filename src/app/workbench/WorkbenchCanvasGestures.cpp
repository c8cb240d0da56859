// Drawing with the mouse: the canvas's world-coordinate gestures become single lamps, line,
// circle and matrix drags, path nodes, quadratic and cubic control points and continuous curve
// nodes, mirrored into the drawing panel's fields and previewed as they change.
#include "app/workbench/Workbench.h"
#include "app/workbench/GeometryField.h"
#include "session/ui/StatusLine.h"

#include "app/canvas/CanvasGeometry.h"
#include "app/canvas/LightCanvasWidget.h"
#include "i18n/ui/UiTextBindings.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <exception>
#include <span>
#include <stdexcept>

namespace orvane {

namespace {

using namespace geometryfield;

// The two limits act differently: addPathNode silently ignores presses beyond the first, while
// editContinuousBezier reports an error at the second.
constexpr std::size_t maxPathNodes = 8192;
constexpr std::size_t maxCurveNodes = 2048;
// Screen distances, in pixels.
constexpr double dragThreshold = 3;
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
    // The indices are only valid for a draft of exactly that many points; dragControlPoints checks
    // the size before it asks for the order.
    if (count == 3)
        return quadratic;
    return cubic;
}

} // namespace

QPointF Workbench::snapToGrid(QPointF point) const
{
    return snapPoint(point, m_session->document().canvas);
}

// Applies when the canvas is set to orthogonal or Shift is held. The axis with the larger travel
// wins and a tie goes to the horizontal: from (0, 0), the point (5, 3) becomes (5, 0) and (3, -7)
// becomes (0, -7).
QPointF Workbench::constrainToAxis(QPointF point, QPointF reference, Qt::KeyboardModifiers modifiers) const
{
    if (!m_session->document().canvas.orthogonal && !(modifiers & Qt::ShiftModifier))
        return point;
    if (std::abs(point.x() - reference.x()) >= std::abs(point.y() - reference.y()))
        return {point.x(), reference.y()};
    return {reference.x(), point.y()};
}

// Turns a screen distance into world units, so that thresholds feel the same at every zoom: 3
// pixels at zoom 2 are 1.5 units.
double Workbench::canvasPixels(double pixels) const
{
    return pixels / m_form->canvasWidget->zoom();
}

// The precision counts significant digits, not decimals: with 6, the value 1234.567 is written as
// 1234.57.
void Workbench::writePointFields(int xField, int yField, QPointF point, int precision)
{
    m_geometryEdits[std::size_t(xField)]->setText(QString::number(point.x(), 'g', precision));
    m_geometryEdits[std::size_t(yField)]->setText(QString::number(point.y(), 'g', precision));
}

// Phase 0 is the press, 1 a move, 2 the release, 3 cancels the draft and 4 finishes it. Finish and
// cancel are handled before the mode and tool tests, so they also work during calibration.
void Workbench::canvasGesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers)
{
    if (m_session->isShowingPeerProject() || !m_shapeKind)
        return;
    if (phase == 4) {
        finishDrawingIfComplete();
        return;
    }
    if (phase == 3) {
        cancelShapeDraft();
        return;
    }
    // While a calibration point is awaited, moves and releases are swallowed too, so that they
    // cannot change a draft. The point is passed on without snapping.
    if (m_calibrationStep == 1 || m_calibrationStep == 2) {
        if (phase == 0)
            pickCalibrationPoint(point);
        return;
    }
    if (m_workspaceMode != 0)
        return;
    const int kind = shapeKind();
    // Kind 5 is let through without an active drawing tool so that the nodes of a continuous curve
    // can still be moved. dragControlPoints makes its own test of the tool.
    if (!m_drawingToolActive && kind != 5)
        return;
    // The unsnapped point is passed on because picking a control and measuring a drag need the
    // real mouse position; dragControlPoints snaps what it stores.
    if (kind == 5 && bezierKind() != 2) {
        dragControlPoints(phase, modifiers, point);
        return;
    }
    const QPointF snapped = snapToGrid(point);
    if (kind == 5) {
        editContinuousBezier(phase, snapped, modifiers);
        return;
    }
    if (!m_drawingToolActive)
        return;
    switch (kind) {
    case 0:
        placeSingleLamp(phase, snapped);
        break;
    case 4:
        addPathNode(phase, snapped);
        break;
    // Line, circle and matrix share one drag between two points.
    default:
        dragShapeDraft(phase, snapped, modifiers);
        break;
    }
}

void Workbench::placeSingleLamp(int phase, QPointF point)
{
    if (phase != 0)
        return;
    // The position goes into the panel's fields before the action runs. Using execute gives the
    // lamp the same error handling as the button.
    writePointFields(StartX, StartY, point, 6);
    execute(ActionCode::GenerateLamps);
}

// A drag keeps two points, the fixed start and the moving end. A press on a finished draft is held
// back as pending until the pointer has moved 3 pixels, so that a mere click does not throw the
// draft away.
void Workbench::dragShapeDraft(int phase, QPointF point, Qt::KeyboardModifiers modifiers)
{
    const bool matrix = shapeKind() == 3;
    const auto startDrag = [&](QPointF start) {
        if (matrix) // each drag decides afresh from which corner the matrix grows
            m_matrixDescendingX = m_matrixDescendingY = false;
        m_shapeDraftPoints = {start, point};
        m_dragStartPoint = start;
        m_shapeDragActive = true;
        m_shapeDraftReady = false;
        m_shapePressPending = false;
    };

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
        if (distance(point, m_pendingPressPoint) < canvasPixels(dragThreshold))
            return;
        // The new shape starts where the button went down, not where the threshold was crossed.
        // The code then runs on, so this same move already updates the end.
        startDrag(m_pendingPressPoint);
    }
    // Drops moves and releases that belong to no drag, for instance after the draft was cancelled.
    if (!m_shapeDragActive || m_shapeDraftPoints.size() != 2)
        return;

    const QPointF start = m_shapeDraftPoints.front();
    // A matrix is exempt from the axis constraint, which would flatten its box to a line.
    const QPointF end = matrix ? point : constrainToAxis(point, start, modifiers);
    m_shapeDraftPoints.back() = end;
    writePointFields(StartX, StartY, start, 6);
    writePointFields(EndX, EndY, end, 6);
    // The start is the centre: dragging from (0, 0) to (3, 4) gives radius 5.
    if (shapeKind() == 2)
        m_geometryEdits[CircleRadius]->setText(QString::number(distance(end, start), 'g', 6));
    if (matrix)
        updateDrawDirectionFlags();

    if (phase == 1) {
        previewShapeDraft();
        return;
    }
    m_shapeDragActive = false;
    // Both points were snapped before they came here, so a drag that ends on its starting grid
    // point has length 0 and is discarded, however far the mouse went in between.
    if (distance(end, m_dragStartPoint) < canvasPixels(dragThreshold)) {
        m_shapeDraftPoints.clear();
        m_shapeDraftReady = false;
        m_form->canvasWidget->setDraftPreview({}, {}, 0.5);
        m_status->showMessage(QString::fromUtf8(holdAndDragText));
        return;
    }
    m_shapeDraftReady = true;
    previewShapeDraft();
}

void Workbench::addPathNode(int phase, QPointF point)
{
    // Only a press adds a node; moves and releases just refresh the preview.
    if (phase == 0 && m_shapeDraftPoints.size() < maxPathNodes)
        m_shapeDraftPoints.push_back(point);
    m_form->canvasWidget->setDraftPathNodes(m_shapeDraftPoints);
    previewShapeDraft();
}

// Handles two drags: pulling out a new curve and moving one control of a finished one.
// m_draggedControlIndex tells them apart, with -1 meaning a new curve.
void Workbench::dragControlPoints(int phase, Qt::KeyboardModifiers modifiers, QPointF point)
{
    // Coordinates that are not finite are refused here, before they can enter the draft or the
    // panel's fields.
    if (phase < 0 || phase > 2 || !m_drawingToolActive || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    const std::size_t count = bezierKind() == 0 ? 3 : 4;
    const auto startCurve = [&](QPointF start) {
        // The draft starts on the grid, but m_dragStartPoint keeps the raw press, so the release
        // test measures real mouse travel.
        m_shapeDraftPoints.assign(count, snapToGrid(start));
        m_dragStartPoint = start;
        m_shapeDragActive = true;
        m_shapeDraftReady = false;
        m_shapePressPending = false;
    };

    if (phase == 0) {
        m_draggedControlIndex = -1;
        m_controlDragMoved = false;
        // The size test keeps a draft left by the other curve type from being picked with the
        // wrong indices; the press then starts a new curve.
        if (m_shapeDraftReady && m_shapeDraftPoints.size() == count) {
            // The first control within reach in pick order is taken, not the nearest.
            for (const std::size_t index : controlPickOrder(count)) {
                if (distance(m_shapeDraftPoints[index], point) > canvasPixels(controlPointRadius))
                    continue;
                m_draggedControlIndex = int(index);
                m_draggedControlOrigin = m_shapeDraftPoints[index];
                m_controlDragPressPoint = point;
                m_shapeDragActive = true;
                m_shapeDraftReady = false; // ready again when the drag ends
                m_shapePressPending = false;
                return;
            }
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
        if (m_draggedControlIndex < 0) {
            const QPointF start = m_shapeDraftPoints.front();
            const QPointF end = constrainToAxis(snapToGrid(point), start, modifiers);
            // A new curve starts as a straight line with evenly spaced points: a cubic from (0, 0)
            // to (9, 0) gets x values 0, 3, 6 and 9.
            for (std::size_t j = 1; j < count; ++j)
                m_shapeDraftPoints[j] = start + double(j) / double(count - 1) * (end - start);
        } else {
            // The flag stays set once the threshold is passed, so the control can be dragged back
            // to its origin. Until then it does not jump to the grid.
            if (distance(point, m_controlDragPressPoint) >= canvasPixels(dragThreshold))
                m_controlDragMoved = true;
            if (m_controlDragMoved) {
                // Measured from the origin by the total travel, not step by step, so snapping
                // errors do not add up and the grab offset is kept.
                const QPointF moved =
                    constrainToAxis(snapToGrid(m_draggedControlOrigin + (point - m_controlDragPressPoint)),
                                    m_draggedControlOrigin, modifiers);
                const std::size_t index = std::size_t(m_draggedControlIndex);
                // An endpoint carries the control point next to it along.
                if (index == 0 || index == count - 1) {
                    // The shift must be taken before the endpoint is overwritten below. In a
                    // cubic, point 0 carries 1 and point 3 carries 2; in a quadratic both ends
                    // carry point 1.
                    const std::size_t neighbour = index == 0 ? 1 : count - 2;
                    m_shapeDraftPoints[neighbour] += moved - m_shapeDraftPoints[index];
                }
                m_shapeDraftPoints[index] = moved;
            }
        }
    }

    if (phase == 2) {
        m_shapeDragActive = false;
        // Must be read before the index is reset below.
        const bool newCurve = m_draggedControlIndex < 0;
        // The last test catches a long enough mouse drag whose ends snapped to the same place.
        // Moving a control of an existing curve never discards the draft.
        if (newCurve &&
            (m_shapeDraftPoints.size() != count || distance(point, m_dragStartPoint) < canvasPixels(dragThreshold) ||
             distance(m_shapeDraftPoints.front(), m_shapeDraftPoints.back()) < 1e-9)) {
            m_shapeDraftPoints.clear();
            m_shapeDraftReady = false;
            LightCanvasWidget* canvas = m_form->canvasWidget;
            canvas->setDraftPathNodes({});
            canvas->setBezierDraft(std::nullopt);
            m_status->showMessage(QString::fromUtf8(holdAndDragText));
            return;
        }
        m_draggedControlIndex = -1;
        m_shapeDraftReady = true;
    }

    if (!m_shapeDraftPoints.empty()) {
        writePointFields(StartX, StartY, m_shapeDraftPoints.front(), 15);
        writePointFields(EndX, EndY, m_shapeDraftPoints.back(), 15);
    }
    previewBezierDraft();
}

// A press selects the nearest node part or adds a node; later phases move what was selected. Part
// 0 is the node itself, 1 its incoming handle and 2 its outgoing one.
void Workbench::editContinuousBezier(int phase, QPointF point, Qt::KeyboardModifiers modifiers)
{
    try {
        if (phase == 0) {
            m_selectedBezierNode = -1;
            m_newNodeHandleDrag = false;
            // At equal distance the later candidate wins, so a node's position beats its handles.
            double best = canvasPixels(curveNodeRadius);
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
            // A node is added only when nothing was hit, the tool is active, no existing line is
            // being edited and the curve is still open.
            if (m_selectedBezierNode < 0 && m_drawingToolActive && m_editedCurveLineId < 0 && !m_bezierDraft.closed) {
                if (m_bezierDraft.nodes.size() >= maxCurveNodes)
                    throw std::invalid_argument("连续贝塞尔最多2048个节点。");
                BezierNode node;
                // Both handles start on the node, and continuing the same drag pulls them out.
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
            // Until the pointer leaves the node there is no direction for smooth handles, so a
            // plain click does not take this branch.
            if (m_newNodeHandleDrag && distance(point, QPointF(node.x, node.y)) > 1e-9)
                m_bezierDraft.setSmoothHandles(index, point.x(), point.y());
            else
                m_bezierDraft.moveNodePoint(index, m_selectedBezierPart, modifiers.testFlag(Qt::AltModifier), point.x(),
                                            point.y());
        }
    } catch (const std::exception& error) {
        // The selection was cleared before the node limit is tested, so the remaining moves of
        // that press change nothing.
        m_status->showLiteral(QString::fromUtf8(error.what()), 0, true);
        return;
    }
    previewBezierDraft();
}

} // namespace orvane
