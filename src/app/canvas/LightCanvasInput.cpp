// Pointer and keyboard handling of the design canvas: tools, picking, selection, drags, pan, zoom.
#include "app/canvas/LightCanvasWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace orvane {

namespace {
// Turns mouse, wheel and key events into changes of the view, the selection and the drag preview,
// or into signals. A press starts a pan, a box or a lamp drag, whose flag the move and release
// handlers then follow; all three share m_pressPoint. For drafts, worldGesture carries a number: 0
// press, 1 move, 2 release, 3 right press, 4 double click. A lamp drag is only a preview here: its
// release ends the preview and asks for the real move with moveSelectedRequested.
bool togglesSelection(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}
} // namespace

// Drops a drag, pan or box under way without moving or selecting anything. The release that ends a
// pan calls this with the current tool to get its cursor back.
void LightCanvasWidget::setTool(Tool tool)
{
    cancelDragPreview();
    m_tool = tool;
    m_panning = false;
    endRubberBand();
    switch (tool) {
    case Tool::Select:
        setCursor(Qt::ArrowCursor);
        break;
    case Tool::Pan:
        setCursor(Qt::OpenHandCursor);
        break;
    case Tool::BoxSelect:
        setCursor(Qt::CrossCursor);
        break;
    }
    update();
}

// Sets each gesture cursor once on a window that is never shown, so the platform's work for a
// cursor's first use is not left to the first gesture.
void LightCanvasWidget::prepareGestureCursors()
{
    if (m_cursorsPrepared)
        return;
    m_cursorsPrepared = true;
    QWindow unseen;
    unseen.setScreen(screen());
    // Makes the native window without showing it; without one, setCursor() would only store the
    // shape.
    unseen.create();
    for (const Qt::CursorShape shape : {Qt::SizeAllCursor, Qt::OpenHandCursor, Qt::ClosedHandCursor, Qt::CrossCursor})
        unseen.setCursor(shape);
}

void LightCanvasWidget::cancelDragPreview()
{
    if (!m_dragging)
        return;
    // With a zero offset the lamps stand where they stood, so no new picture is asked for.
    const bool moved = std::abs(m_dragOffset.x()) > 1e-12 || std::abs(m_dragOffset.y()) > 1e-12;
    m_scene.endDrag();
    if (moved)
        update();
    endDragWithoutRestore();
}

// Keeps the pan as it was at the press; moves work from that and the press point, so rounding does
// not add up from step to step.
void LightCanvasWidget::startPanning(QPointF point)
{
    m_panning = true;
    m_pressPoint = point;
    m_panAtPress = QPointF(m_view.panX, m_view.panY);
    setCursor(Qt::ClosedHandCursor);
}

void LightCanvasWidget::endRubberBand()
{
    // Painted over the picture, a band that goes asks no new picture, only its area painted again.
    if (rubberBandShown())
        QWidget::update(rubberBandArea(m_rubberBandCorner));
    m_rubberBand = false;
}

void LightCanvasWidget::startBox(QPointF point, Qt::KeyboardModifiers modifiers)
{
    m_rubberBand = true;
    m_pressPoint = point;
    m_rubberBandCorner = point;
    // finishBox() goes by the keys held at the press, not by those held at the release.
    m_pressModifiers = modifiers;
}

// A plain click leaves just the lamp hit selected, or nothing on empty canvas. With Shift or Ctrl
// it toggles the lamp hit, and a miss changes nothing.
void LightCanvasWidget::clickSelect(QPointF point, Qt::KeyboardModifiers modifiers)
{
    const QPointF world = toWorld(point);
    const std::optional<std::size_t> hit = m_scene.hitTest(world.x(), world.y(), m_view.zoom);
    // The count is told whatever the click did; the picture is drawn again only when the selection
    // changed (a click on empty canvas with nothing selected, or on the only selected lamp, leaves it).
    bool changed = false;
    if (togglesSelection(modifiers)) {
        if (hit) {
            m_scene.toggle(*hit);
            changed = true;
        }
    } else if (!(hit && m_scene.selectedCount() == 1 && m_scene.isSelected(*hit))) {
        changed = m_scene.clearSelection();
        if (hit) {
            m_scene.select(*hit);
            changed = true;
        }
    }
    if (changed)
        update();
    Q_EMIT selectionChanged(qsizetype(m_scene.selectedCount()));
}

// The order of the tests decides who gets the press: button, tool, draft, then lamps. So the box
// and pan tools keep the left button even while drawing.
void LightCanvasWidget::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (event->button()) {
    case Qt::RightButton:
        // A right press gives up a lamp drag without asking for a move.
        if (m_dragging) {
            cancelDragPreview();
            setCursor(Qt::ArrowCursor);
        } else if (m_drawingInput) {
            Q_EMIT worldGesture(toWorld(point), 3, modifiers);
        } else {
            OffscreenGlWidget::mousePressEvent(event);
            return;
        }
        event->accept();
        return;
    case Qt::MiddleButton:
        startPanning(point);
        event->accept();
        return;
    case Qt::LeftButton:
        break;
    default:
        OffscreenGlWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (m_tool == Tool::BoxSelect) {
        startBox(point, modifiers);
        return;
    }
    if (m_tool == Tool::Pan) {
        startPanning(point);
        return;
    }
    if (m_drawingInput) {
        Q_EMIT worldGesture(toWorld(point), 0, modifiers);
        return;
    }
    const bool design = m_scene.mode() == CanvasDisplayMode::Design;
    const QPointF world = toWorld(point);
    const std::optional<std::size_t> hit = m_scene.hitTest(world.x(), world.y(), m_view.zoom);
    if (!hit) {
        // Without Shift or Ctrl this clears the selection at the press already, before any box is
        // drawn.
        clickSelect(point, modifiers);
        if (design)
            startBox(point, modifiers);
        return;
    }
    if (!design || togglesSelection(modifiers)) {
        clickSelect(point, modifiers);
        return;
    }
    // A lamp already selected keeps the whole selection, so several lamps can be dragged by one of
    // them.
    if (!m_scene.isSelected(*hit))
        clickSelect(point, modifiers);
    m_dragging = true;
    m_dragMoved = false;
    m_dragOffset = QPointF();
    m_pressPoint = point;
    // Snapped like the later positions in updateDrag(), so that the offset is the difference of
    // two snapped points.
    m_dragAnchor = m_document ? snapPoint(world, m_document->canvas) : world;
    m_scene.beginDrag();
    setCursor(Qt::SizeAllCursor);
}

// The offset is measured afresh from the anchor at each call, so the release can call this once
// more with the last point without moving the lamps twice.
void LightCanvasWidget::updateDrag(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (!m_document)
        return;
    // Once set it stays set for the drag. A shift of (2, 2) is 2.8 pixels and does not count yet;
    // (3, 0) does. The preview may follow sooner, but the release asks for no move without this
    // flag.
    if (!m_dragMoved && std::hypot(point.x() - m_pressPoint.x(), point.y() - m_pressPoint.y()) >= 3.0)
        m_dragMoved = true;
    const QPointF world = snapPoint(toWorld(point), m_document->canvas);
    QPointF offset = world - m_dragAnchor;
    if (m_document->canvas.orthogonal || (modifiers & Qt::ShiftModifier))
        offset = constrainOffset(offset);
    // Keeps the last finite offset, so neither the preview nor the requested move gets a NaN or an
    // infinity.
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        return;
    // While the pointer stays near one snap point the offset repeats, and no picture is drawn for
    // it.
    if (fuzzyEqual(offset.x(), m_dragOffset.x()) && fuzzyEqual(offset.y(), m_dragOffset.y()))
        return;
    m_dragOffset = offset;
    m_scene.moveDragged(offset.x(), offset.y());
    update();
}

void LightCanvasWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        updateDrag(point, event->modifiers());
    // Panning in the middle of a draft sends it no moves.
    if (m_drawingInput && !m_panning && (event->buttons() & Qt::LeftButton))
        Q_EMIT worldGesture(toWorld(point), 1, event->modifiers());
    if (m_panning) {
        // Pressed at x 100 with a pan of 30, a pointer at 120 gives a pan of 50.
        const QPointF pan = point + m_panAtPress - m_pressPoint;
        m_view.panX = pan.x();
        m_view.panY = pan.y();
        // A view chosen by hand must not be replaced by a fit still pending.
        m_fitPending = false;
        update();
    } else if (m_rubberBand) {
        // Only the band's old and new areas are painted again, over the picture already drawn.
        QWidget::update(QRegion(rubberBandArea(m_rubberBandCorner)) + rubberBandArea(point));
        // Stored after the repaint request, which still needs the old corner.
        m_rubberBandCorner = point;
    }
    emitStatus(point);
    event->accept();
}

void LightCanvasWidget::finishBox(QPointF point)
{
    // A click that showed no band and changed nothing draws nothing again (its press already drew
    // what it cleared).
    endRubberBand();
    bool changed = false;
    const QRectF screen = QRectF(m_pressPoint, point).normalized();
    if (!togglesSelection(m_pressModifiers) && m_scene.clearSelection())
        changed = true;
    // Normalized again in world coordinates, so that left and top are the smaller values whichever
    // way the axes run.
    const QRectF world = QRectF(toWorld(screen.topLeft()), toWorld(screen.bottomRight())).normalized();
    // A box without width or height, as from a plain click, selects nothing.
    if (screen.width() > 0 && screen.height() > 0 &&
        m_scene.selectInRect(world.left(), world.top(), world.right(), world.bottom()) > 0)
        changed = true;
    if (changed)
        update();
    Q_EMIT selectionChanged(qsizetype(m_scene.selectedCount()));
}

void LightCanvasWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    const Qt::MouseButton button = event->button();
    // Set by a double click while drawing: its gesture 4 stands in for the 2 this release would
    // send.
    if (m_swallowRelease && button == Qt::LeftButton) {
        m_swallowRelease = false;
        event->accept();
        return;
    }
    if (m_drawingInput && !m_panning && button == Qt::LeftButton)
        Q_EMIT worldGesture(toWorld(point), 2, event->modifiers());
    if (m_dragging && button == Qt::LeftButton) {
        // Takes in the release point, which no move event need have reported.
        updateDrag(point, event->modifiers());
        // Ids, offset and flag are copied before cancelDragPreview() ends the drag they belong to.
        const std::vector<PointId> ids = selectedIds();
        const QPointF offset = m_dragOffset;
        const bool moved = m_dragMoved;
        cancelDragPreview();
        setCursor(Qt::ArrowCursor);
        // Both tests are needed: a pointer that went far may snap back to a zero offset, and a
        // twitch under 3 pixels may already have an offset.
        if (moved && (std::abs(offset.x()) > 1e-12 || std::abs(offset.y()) > 1e-12) && !ids.empty())
            Q_EMIT moveSelectedRequested(ids, offset.x(), offset.y());
        event->accept();
        return;
    }
    if (m_panning && (button == Qt::MiddleButton || button == Qt::LeftButton)) {
        m_panning = false;
        setTool(m_tool);
        event->accept();
        return;
    }
    if (m_rubberBand && button == Qt::LeftButton) {
        finishBox(point);
        event->accept();
        return;
    }
    // Gesture 2 has gone out above; this only keeps the event from the base class.
    if (m_drawingInput && button == Qt::LeftButton) {
        event->accept();
        return;
    }
    OffscreenGlWidget::mouseReleaseEvent(event);
}

// Qt sends this in place of the second press, so a draft gets 4 there and no 0.
void LightCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_drawingInput && event->button() == Qt::LeftButton) {
        m_swallowRelease = true;
        Q_EMIT worldGesture(toWorld(event->position()), 4, event->modifiers());
        event->accept();
        return;
    }
    OffscreenGlWidget::mouseDoubleClickEvent(event);
}

void LightCanvasWidget::wheelEvent(QWheelEvent* event)
{
    const QPointF point = event->position();
    // A usual wheel notch is 120, about 1.2 times; equal turns back and forth cancel out.
    const double factor = std::pow(1.0015, event->angleDelta().y());
    const double oldZoom = m_view.zoom;
    // Clamped before the pan is worked out, so turning on at a limit does not shift the picture.
    const double newZoom = std::clamp(oldZoom * factor, CanvasView::MinZoom, CanvasView::MaxZoom);
    // Keeps the world point under the pointer in place. Pointer at 100, pan 20, zoom 2 to 4: the
    // new pan is 100 - 80 / 2 * 4 = -60, and (100 + 60) / 4 is 40 as before.
    m_view.panX = point.x() - (point.x() - m_view.panX) / oldZoom * newZoom;
    m_view.panY = point.y() - (point.y() - m_view.panY) / oldZoom * newZoom;
    m_view.zoom = newZoom;
    m_fitPending = false;
    emitStatus(point);
    update();
    event->accept();
}

bool LightCanvasWidget::event(QEvent* event)
{
    // The canvas looks the same in an active and an inactive window: a dialog coming up or going
    // asks it for no repaint.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        event->accept();
        return true;
    }
    // While drawing, Escape, Return and Enter belong to the draft: the window's own shortcuts
    // (Escape clears the selection) would otherwise take them before they reach keyPressEvent.
    if (event->type() == QEvent::ShortcutOverride && m_drawingInput) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, which must not count as a held modifier.
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if (others == Qt::NoModifier &&
            (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Accepting the override makes Qt deliver the key as a normal key press instead of
            // running the shortcut.
            event->accept();
            return true;
        }
    }
    return OffscreenGlWidget::event(event);
}

void LightCanvasWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers others = event->modifiers() & ~Qt::KeypadModifier;
    if (m_scene.mode() == CanvasDisplayMode::Design && (key == Qt::Key_Delete || key == Qt::Key_Backspace) &&
        others == Qt::NoModifier) {
        // A held key asks for one deletion; its repeats are accepted below and go no further.
        // Backspace is reported as Delete too.
        if (!event->isAutoRepeat())
            Q_EMIT canvasKeyPressed(Qt::Key_Delete);
        event->accept();
        return;
    }
    if (m_drawingInput && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        Q_EMIT canvasKeyPressed(key);
        event->accept();
        return;
    }
    OffscreenGlWidget::keyPressEvent(event);
}

// The position is the pointer's in world coordinates; a zoom of 1.25 reads 125.0%.
void LightCanvasWidget::emitStatus(QPointF point)
{
    const QPointF world = toWorld(point);
    Q_EMIT viewStatusChanged(tr("X: %1  Y: %2  Zoom: %3%")
                                 .arg(world.x(), 0, 'f', 2)
                                 .arg(world.y(), 0, 'f', 2)
                                 .arg(m_view.zoom * 100.0, 0, 'f', 1));
}

} // namespace orvane
