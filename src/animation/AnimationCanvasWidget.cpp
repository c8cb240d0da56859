// The animation editor's stage: preview picture, cached lamp overlay, selection and gestures.
#include "animation/AnimationCanvasWidget.h"

#include "animation/DroppedFiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <numbers>

namespace orvane {

namespace {

// Shows one composition's stage and turns mouse gestures into edited copies of a layer.
// setContent() supplies the document, selection and time that both painting and hit testing read,
// and both go through the same view transform, so what is drawn is what can be grabbed. A left
// press may put a working copy in m_dragLayer, moves rewrite that copy and announce it with
// layerPreview, and the release hands it over with layerEdited. The stored document is not changed
// by a gesture; an edit shows after release only once setContent() brings it back.
const QColor Surround(0x2e, 0x35, 0x40);
const QColor LampColour(0x9d, 0xc2, 0xcf);
const QColor Border(0x6b, 0x91, 0xa2);
const QColor Outline(0x9b, 0xcd, 0xde);
const QColor HandleFill(0xa6, 0xcf, 0xde);
const QColor HandleEdge(0x2c, 0x3c, 0x45);
const QColor MessageColour(0xe8, 0xba, 0x85);

// Equals 4096 by 4096 device pixels, or 64 MiB at four bytes each. A 3840 by 2160 view at ratio 1
// (8,294,400 pixels) is cached; at ratio 2 (33,177,600) the lamps are drawn anew on each paint.
constexpr std::int64_t MaxOverlayCachePixels = 16'777'216;
// The hit radii and the knob distance are in widget pixels, so zooming does not make the handles
// harder to grab. The side limits below are in canvas units.
constexpr double KnobHitPixels = 10;
constexpr double HandleHitPixels = 8;
constexpr double KnobDistance = 24;
constexpr double MinSide = 0.01;
constexpr double MaxSide = 1'000'000;
constexpr double MaxRotation = 1'000'000;
constexpr double MinZoom = 0.1;
constexpr double MaxZoom = 20;

// Handle directions in handle order: corners and edge middles clockwise from the top left.
constexpr std::array<std::array<int, 2>, 8> HandleDirections = {
    {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};

struct LayerValues {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;
};

// The time u counts from the layer's start, not from the start of the composition.
LayerValues valuesAt(const AnimationLayer& layer, std::int64_t u)
{
    return {layer.property(AnimationPropertyIndex::X).valueAt(u), layer.property(AnimationPropertyIndex::Y).valueAt(u),
            layer.property(AnimationPropertyIndex::Width).valueAt(u),
            layer.property(AnimationPropertyIndex::Height).valueAt(u),
            layer.property(AnimationPropertyIndex::Rotation).valueAt(u)};
}

// Qt applies the last added step first, so a point is turned about the origin and then moved. The
// origin is the layer's anchor, which therefore lands on (x, y) at any rotation.
QTransform layerTransform(const LayerValues& v)
{
    QTransform t;
    t.translate(v.x, v.y);
    t.rotate(v.rotation);
    return t;
}

// The box is laid out around the anchor at the origin: with anchorX 0.5 and width 200 it runs from
// -100 to 100.
QRectF layerBox(const AnimationLayer& layer, const LayerValues& v)
{
    return QRectF(-layer.anchorX * v.width, -layer.anchorY * v.height, v.width, v.height);
}

// (hx + 1) / 2 turns the directions -1, 0, 1 into the fractions 0, 0.5, 1 of a side. Handle 3 of a
// centred 200 by 100 box is thus at (100, 0), before rotation and position are applied.
QPointF handlePoint(const AnimationLayer& layer, const LayerValues& v, int handle)
{
    const auto [hx, hy] = HandleDirections[std::size_t(handle)];
    return QPointF(((hx + 1) / 2.0 - layer.anchorX) * v.width, ((hy + 1) / 2.0 - layer.anchorY) * v.height);
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}


} // namespace

AnimationCanvasWidget::AnimationCanvasWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AnimationCanvas"));
    setMinimumSize(200, 180);
    // Focus by click and Tab lets the Delete and Backspace keys reach keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
}

void AnimationCanvasWidget::setContent(ProjectDocument document, std::string compositionId, std::string selectedLayerId,
                                       std::int64_t timeUs, std::int64_t documentRevision, bool revisionValid)
{
    // An equal, valid revision keeps the held document and the lamp overlay, so changing only time
    // or selection stays cheap. A caller that changed the document must therefore pass a new
    // revision or an invalid one, otherwise the change is ignored.
    if (!revisionValid || revisionValid != m_documentRevisionValid || documentRevision != m_documentRevision) {
        m_document = std::move(document);
        m_documentRevision = documentRevision;
        m_documentRevisionValid = revisionValid;
        m_overlayDirty = true;
        try {
            m_mapping = computeAnimationCanvasGeometry(m_document);
        } catch (const std::exception& error) {
            // If the geometry cannot be computed, m_mapping keeps its earlier value and the reason
            // is shown on the stage.
            m_message = QString::fromUtf8(error.what());
        }
    }
    m_compositionId = std::move(compositionId);
    m_selectedLayerId = std::move(selectedLayerId);
    m_timeUs = timeUs;
    update();
}

void AnimationCanvasWidget::setFramePicture(QImage picture)
{
    m_framePicture = std::move(picture);
    update();
}

void AnimationCanvasWidget::setMessage(QString message)
{
    m_message = std::move(message);
    update();
}

void AnimationCanvasWidget::setOverlay(int mode, double opacity)
{
    if (mode == m_overlayMode && opacity == m_overlayOpacity)
        return;
    m_overlayMode = mode;
    m_overlayOpacity = opacity;
    m_overlayDirty = true;
    // Switching the overlay off gives back the memory of its cached picture at once.
    if (mode <= 0)
        m_overlayCache = QImage();
    update();
}

void AnimationCanvasWidget::setOutsidePictureMode(bool outside)
{
    m_outsidePictureMode = outside;
    update();
}

void AnimationCanvasWidget::resetView()
{
    // Zoom 1 means the canvas fitted to the widget, not one canvas unit per pixel.
    m_zoom = 1.0;
    m_pan = QPointF();
    update();
}

int AnimationCanvasWidget::canvasWidth() const
{
    return std::max(0, m_mapping.pixelSize.width());
}

int AnimationCanvasWidget::canvasHeight() const
{
    return std::max(0, m_mapping.pixelSize.height());
}

QTransform AnimationCanvasWidget::viewTransformFor(double zoom, QPointF pan) const
{
    const double cw = canvasWidth();
    const double ch = canvasHeight();
    // The smaller ratio makes the whole canvas fit with 16 pixels free on each side; the 33 keeps
    // at least one usable pixel in a tiny widget. A 400 by 300 canvas in an 832 by 432 widget
    // gives min(800 / 400, 400 / 300), about 1.33.
    const double fit =
        std::min((std::max(width(), 33) - 32) / std::max(cw, 1.0), (std::max(height(), 33) - 32) / std::max(ch, 1.0));
    QTransform view;
    // Read from the last step up: the canvas centre goes to the origin, is scaled there, and then
    // moves to the widget centre plus the pan. The pan is thus in widget pixels, whatever the
    // zoom.
    view.translate(width() / 2.0 + pan.x(), height() / 2.0 + pan.y());
    view.scale(zoom * fit, zoom * fit);
    view.translate(-cw / 2, -ch / 2);
    return view;
}

QRectF AnimationCanvasWidget::canvasRect() const
{
    return viewTransform().mapRect(QRectF(0, 0, canvasWidth(), canvasHeight()));
}

// Gives null without authoring data or when the id is not found. The pointer leads into
// m_document, so it must not be kept across a setContent() that replaces the document.
const AnimationComposition* AnimationCanvasWidget::composition() const
{
    if (!m_document.animationAuthoring)
        return nullptr;
    const auto& compositions = m_document.animationAuthoring->compositions;
    const auto it = std::find_if(compositions.begin(), compositions.end(),
                                 [&](const AnimationComposition& c) { return c.id == m_compositionId; });
    return it == compositions.end() ? nullptr : &*it;
}

const AnimationLayer* AnimationCanvasWidget::storedLayer(const std::string& id) const
{
    const AnimationComposition* current = composition();
    if (!current)
        return nullptr;
    const auto it = std::find_if(current->layers.begin(), current->layers.end(),
                                 [&](const AnimationLayer& l) { return l.id == id; });
    return it == current->layers.end() ? nullptr : &*it;
}

// During a gesture the working copy stands in for the stored layer, which is why the outline,
// handles and knob follow the pointer before the edit is stored.
const AnimationLayer* AnimationCanvasWidget::currentLayer() const
{
    return m_dragLayer ? &*m_dragLayer : storedLayer(m_selectedLayerId);
}

// The end is exclusive: a layer with start 1000 and duration 500 is active from 1000 to 1499, so
// one starting at 1500 does not overlap it.
bool AnimationCanvasWidget::isActive(const AnimationLayer& layer) const
{
    return layer.startUs <= m_timeUs && m_timeUs < layer.startUs + layer.durationUs;
}

std::int64_t AnimationCanvasWidget::localTime(const AnimationLayer& layer) const
{
    return std::max<std::int64_t>(0, m_timeUs - layer.startUs);
}

// Works on currentLayer() and returns widget coordinates: box point to canvas by the layer's
// transform, then to the widget by the view.
std::optional<QPointF> AnimationCanvasWidget::handlePosition(int handle) const
{
    const AnimationLayer* layer = currentLayer();
    if (!layer || handle < 0 || handle >= int(HandleDirections.size()))
        return std::nullopt;
    const LayerValues v = valuesAt(*layer, localTime(*layer));
    return viewTransform().map(layerTransform(v).map(handlePoint(*layer, v, handle)));
}

std::optional<QPointF> AnimationCanvasWidget::knobPosition() const
{
    const AnimationLayer* layer = currentLayer();
    const std::optional<QPointF> top = handlePosition(1);
    if (!layer || !top)
        return std::nullopt;
    // The offset is turned in widget pixels, after the view was applied, so the knob stays 24
    // pixels off the top middle handle at any zoom. At a rotation of 90 degrees (0, -24) becomes
    // (24, 0), to the right of the handle.
    QTransform turn;
    turn.rotate(valuesAt(*layer, localTime(*layer)).rotation);
    return *top + turn.map(QPointF(0, -KnobDistance));
}

void AnimationCanvasWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With no picture under the lamps, paintOverlay() also paints the surround and the black
    // canvas, so the whole background comes from one opaque cached image.
    const bool bareStage = !m_outsidePictureMode && m_framePicture.isNull() && m_overlayMode > 0;
    if (!bareStage)
        painter.fillRect(rect(), Surround);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_outsidePictureMode) {
        painter.fillRect(rect(), Qt::black);
        if (!m_framePicture.isNull()) {
            const QSize fitted = m_framePicture.size().scaled(size(), Qt::KeepAspectRatio);
            const QPoint offset((width() - fitted.width()) / 2, (height() - fitted.height()) / 2);
            painter.drawImage(QRect(offset, fitted), m_framePicture);
        }
        // This mode shows the picture alone: no lamps, border, selection or message.
        return;
    }
    const QRectF canvas = canvasRect();
    if (bareStage) {
        paintOverlay(painter, true);
    } else {
        painter.fillRect(canvas, Qt::black);
        if (!m_framePicture.isNull())
            painter.drawImage(canvas, m_framePicture);
        if (m_overlayMode > 0)
            paintOverlay(painter, false);
    }
    painter.setOpacity(1);
    painter.setPen(Border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(canvas);

    const AnimationLayer* layer = currentLayer();
    if (layer && layer->visible && layer->kind != AnimationLayerKind::Audio && isActive(*layer))
        paintSelection(painter, *layer);

    if (!m_message.isEmpty()) {
        painter.setPen(MessageColour);
        painter.drawText(QRect(QPoint(10, 8), QPoint(width() - 11, height() - 9)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_message);
    }
}

void AnimationCanvasWidget::paintOverlay(QPainter& painter, bool bareStage)
{
    const qreal ratio = devicePixelRatioF();
    const QSize cacheSize(std::max(int(std::ceil(width() * ratio)), 1), std::max(int(std::ceil(height() * ratio)), 1));
    const QTransform view = viewTransform();
    // Whatever affects the lamp picture must either be compared here or set m_overlayDirty, or a
    // stale image stays on screen. Mode, opacity and document use the flag; pan, zoom and widget
    // size show up in the comparisons.
    if (m_overlayDirty || view != m_overlayCacheTransform || m_overlayCache.size() != cacheSize ||
        m_overlayCache.devicePixelRatio() != ratio || m_overlayCacheOpaque != bareStage) {
        // Dropping the old image first avoids holding two full-size ones. It also leaves the cache
        // null above the pixel limit, which selects the direct drawing below.
        m_overlayCache = QImage();
        if (std::int64_t(cacheSize.width()) * cacheSize.height() <= MaxOverlayCachePixels) {
            QImage cache(cacheSize, bareStage ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            // Must be set before a painter is opened on the image, so that drawing in widget
            // coordinates fills all its device pixels.
            cache.setDevicePixelRatio(ratio);
            QPainter cachePainter(&cache);
            if (bareStage) {
                cachePainter.fillRect(rect(), Surround);
                cachePainter.fillRect(canvasRect(), Qt::black);
            } else {
                // A new QImage holds uninitialised pixels. Source mode overwrites them with
                // transparency, whereas blending a transparent colour over them would change
                // nothing.
                cachePainter.setCompositionMode(QPainter::CompositionMode_Source);
                cachePainter.fillRect(rect(), Qt::transparent);
                cachePainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            cachePainter.setRenderHint(QPainter::Antialiasing);
            drawOverlay(cachePainter);
            cachePainter.end();
            m_overlayCache = std::move(cache);
        }
        m_overlayCacheTransform = view;
        m_overlayCacheOpaque = bareStage;
        m_overlayDirty = false;
    }
    if (!m_overlayCache.isNull()) {
        painter.drawImage(QPointF(0, 0), m_overlayCache);
        return;
    }
    if (bareStage) {
        painter.fillRect(rect(), Surround);
        painter.fillRect(canvasRect(), Qt::black);
    }
    // drawOverlay() leaves its clip, transform and opacity set on the painter; without the restore
    // the border and selection would inherit them.
    painter.save();
    drawOverlay(painter);
    painter.restore();
}

void AnimationCanvasWidget::drawOverlay(QPainter& painter) const
{
    const SamplingProfile& bounds = m_mapping.profile;
    // Written as a negated comparison so that NaN sizes are turned away along with zero and
    // negative ones, before the divisions below.
    if (!(bounds.width > 0) || !(bounds.height > 0) || !m_document.graphs)
        return;
    const QTransform view = viewTransform();
    painter.setClipRect(canvasRect());
    painter.setTransform(view);
    painter.setOpacity(m_overlayOpacity);
    QPen pen(LampColour);
    pen.setCosmetic(true);
    pen.setWidth(1);
    painter.setPen(pen);
    painter.setBrush(m_overlayMode == 3 ? QBrush(LampColour) : QBrush(Qt::NoBrush));
    const double cw = canvasWidth();
    const double ch = canvasHeight();
    const double sx = cw / bounds.width;
    const double sy = ch / bounds.height;
    // Undoes the view scale so that each arm of a cross is 3 pixels on screen: at a scale of 2 it
    // is 1.5 canvas units.
    const double crossHalf = 3.0 / std::max(view.m11(), 1e-12);
    const TemplateMapping* mapping = bounds.templateMapping.get();
    std::size_t lamp = 0;
    for (const LightGraph& line : *m_document.graphs) {
        for (const LightPoint& point : line.points) {
            QPointF p((point.x - bounds.left) * sx, (point.y - bounds.top) * sy);
            // Template positions are matched by a running lamp number across all lines, so their
            // order must be that of the graphs. Lamps past the end of the list fall back to the
            // scaled position.
            if (mapping && mapping->positions.size() > lamp)
                p = QPointF(mapping->positions[lamp].pixelX, mapping->positions[lamp].pixelY);
            ++lamp;
            if (m_overlayMode == 2) {
                painter.drawLine(QPointF(p.x() - crossHalf, p.y()), QPointF(p.x() + crossHalf, p.y()));
                painter.drawLine(QPointF(p.x(), p.y() - crossHalf), QPointF(p.x(), p.y() + crossHalf));
            } else {
                painter.drawEllipse(p, point.radius * sx, point.radius * sy);
            }
        }
    }
}

// The layer passed must be the one currentLayer() returns: the handle and knob positions are
// looked up there and dereferenced without a check.
void AnimationCanvasWidget::paintSelection(QPainter& painter, const AnimationLayer& layer) const
{
    const LayerValues v = valuesAt(layer, localTime(layer));
    const QTransform view = viewTransform();
    painter.save();
    // With Qt's operator the left factor applies first: layer to canvas, then canvas to widget.
    // The handles are drawn after the restore in plain widget coordinates, so they keep their size
    // and stay upright.
    painter.setTransform(layerTransform(v) * view);
    QPen outline(Outline);
    outline.setCosmetic(true);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(layerBox(layer, v));
    painter.restore();
    if (layer.locked)
        return;
    painter.setPen(HandleEdge);
    painter.setBrush(HandleFill);
    for (int i = 0; i < int(HandleDirections.size()); ++i) {
        const QPointF at = *handlePosition(i);
        painter.drawRect(QRectF(at.x() - 3, at.y() - 3, 6, 6));
    }
    const QPointF top = *handlePosition(1);
    const QPointF knob = *knobPosition();
    painter.setPen(QPen(Outline, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(top, knob);
    painter.setBrush(Surround);
    painter.drawEllipse(knob, 5, 5);
}

// Returns true when the press took hold of the knob or a handle. As in paintSelection(), the layer
// must be the one currentLayer() returns.
bool AnimationCanvasWidget::startHandleGesture(const AnimationLayer& layer, QPointF press)
{
    const LayerValues v = valuesAt(layer, localTime(layer));
    if (distance(press, *knobPosition()) <= KnobHitPixels) {
        m_dragHandle = RotateGesture;
        m_dragLayer = layer;
        // The pivot's coordinates depend on the gesture: widget pixels for a rotation, canvas
        // units for a resize. dragTo() relies on this difference.
        m_dragPivot = viewTransform().map(QPointF(v.x, v.y));
        m_dragLastAngle = std::atan2(press.y() - m_dragPivot.y(), press.x() - m_dragPivot.x());
        m_dragRotationDegrees = 0;
        return true;
    }
    for (int i = 0; i < int(HandleDirections.size()); ++i) {
        // The first handle within reach wins. If a box is only 10 pixels wide on screen, a press
        // right on handle 1 takes handle 0, which is 5 pixels away.
        if (distance(press, *handlePosition(i)) > HandleHitPixels)
            continue;
        const auto [hx, hy] = HandleDirections[std::size_t(i)];
        m_dragHandle = i;
        m_dragLayer = layer;
        // Negating the direction gives the opposite corner or edge middle, which stays fixed while
        // resizing. For the right edge handle that is the middle of the left edge.
        m_dragPivot = layerTransform(v).map(
            QPointF(((1 - hx) / 2.0 - layer.anchorX) * v.width, ((1 - hy) / 2.0 - layer.anchorY) * v.height));
        return true;
    }
    return false;
}

void AnimationCanvasWidget::selectAt(QPointF press)
{
    const AnimationComposition* current = composition();
    if (!current)
        return;
    const QPointF point = viewTransform().inverted().map(press);
    // One soloed layer other than audio is enough to make those without solo unselectable.
    const bool soloInForce = std::any_of(current->layers.begin(), current->layers.end(), [](const AnimationLayer& l) {
        return l.kind != AnimationLayerKind::Audio && l.solo;
    });
    // Searched from the back, so the last layer in the list wins where several overlap.
    for (auto it = current->layers.rbegin(); it != current->layers.rend(); ++it) {
        const AnimationLayer& layer = *it;
        if (layer.kind == AnimationLayerKind::Audio || !layer.visible || (soloInForce && !layer.solo) ||
            !isActive(layer))
            continue;
        const LayerValues v = valuesAt(layer, m_timeUs - layer.startUs);
        bool invertible = false;
        const QTransform inverse = layerTransform(v).inverted(&invertible);
        if (!invertible || !layerBox(layer, v).contains(inverse.map(point)))
            continue;
        m_selectedLayerId = layer.id;
        Q_EMIT layerSelected(QString::fromStdString(layer.id));
        // A locked layer can be selected, but with no working copy the following moves do nothing.
        if (!layer.locked)
            m_dragLayer = layer;
        update();
        return;
    }
    m_selectedLayerId.clear();
    Q_EMIT layerSelected(QString());
    update();
}

void AnimationCanvasWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    m_pressPosition = event->position();
    // Moving is the default; startHandleGesture() replaces it when the press hits the knob or a
    // handle.
    m_dragHandle = MoveGesture;
    if (event->button() == Qt::LeftButton) {
        // The selected layer's handles are tried before any layer is picked, since they reach
        // beyond its box and may lie over another layer.
        const AnimationLayer* layer = currentLayer();
        // Visibility is not asked: the handles of a hidden layer still take hold.
        if (layer && !layer->locked && layer->kind != AnimationLayerKind::Audio && isActive(*layer) &&
            startHandleGesture(*layer, m_pressPosition))
            return;
        selectAt(m_pressPosition);
    } else if (event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panStart = m_pan;
    }
}

void AnimationCanvasWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panning) {
        m_pan = m_panStart + (event->position() - m_pressPosition);
        update();
        return;
    }
    if (m_dragLayer)
        dragTo(event->position(), event->modifiers());
}

void AnimationCanvasWidget::dragTo(QPointF position, Qt::KeyboardModifiers modifiers)
{
    // If the layer has gone from the document during the gesture, moves have no further effect.
    const AnimationLayer* stored = storedLayer(m_dragLayer->id);
    if (!stored)
        return;
    const std::int64_t u = std::max<std::int64_t>(0, m_timeUs - m_dragLayer->startUs);
    const LayerValues base = valuesAt(*stored, u);
    const QTransform inverseView = viewTransform().inverted();
    // Changes go to a second copy that replaces m_dragLayer only at the end, so an exception
    // between two properties cannot leave a half-changed layer.
    AnimationLayer copy = *m_dragLayer;
    try {
        // Every value comes from the stored layer and the whole movement since the press, so rounding
        // never piles up over a long gesture.
        if (m_dragHandle == RotateGesture) {
            // This close to the pivot, a tiny movement would swing the angle wildly.
            if (distance(position, m_dragPivot) < 2)
                return;
            const double angle = std::atan2(position.y() - m_dragPivot.y(), position.x() - m_dragPivot.x());
            // The remainder takes the short way across the jump in atan2: from 179 to -179 degrees
            // the difference of -358 counts as +2. Steps add up, so several full turns are
            // possible.
            m_dragRotationDegrees +=
                std::remainder(angle - m_dragLastAngle, 2 * std::numbers::pi) * 180 / std::numbers::pi;
            m_dragLastAngle = angle;
            double value = m_dragRotationDegrees + base.rotation;
            // Snaps the final angle, not the movement: a base of 10 turned by 30 gives 40 and
            // snaps to 45. The running sum stays unsnapped, so letting go of Shift returns to the
            // free angle.
            if (modifiers & Qt::ShiftModifier)
                value = std::round(value / 15) * 15;
            copy.property(AnimationPropertyIndex::Rotation).setValueAt(u, std::clamp(value, -MaxRotation, MaxRotation));
        } else if (m_dragHandle == MoveGesture) {
            const QPointF d = inverseView.map(position) - inverseView.map(m_pressPosition);
            copy.property(AnimationPropertyIndex::X).setValueAt(u, base.x + d.x());
            copy.property(AnimationPropertyIndex::Y).setValueAt(u, base.y + d.y());
        } else {
            const auto [hx, hy] = HandleDirections[std::size_t(m_dragHandle)];
            QTransform turn;
            turn.rotate(base.rotation);
            // The pointer as seen from the fixed point, along the layer's own unrotated axes.
            const QPointF v = turn.inverted().map(inverseView.map(position) - m_dragPivot);
            const double w = base.width;
            const double h = base.height;
            // Multiplying by the direction makes outward positive on either side: the left handle
            // with v.x at -120 gives a width of 120. Dragging past the fixed point stops at
            // MinSide instead of flipping the box, and an edge handle leaves the other side alone.
            double newW = hx == 0 ? w : std::max(hx * v.x(), MinSide);
            double newH = hy == 0 ? h : std::max(hy * v.y(), MinSide);
            if (stored->lockAspect) {
                // An edge handle scales by its own side; a corner projects the pointer onto the
                // box's diagonal. For a 200 by 100 box and the bottom right corner dragged to
                // (300, 100), the factor is (60000 + 10000) / 50000 = 1.4, giving 280 by 140.
                double factor = hx == 0   ? newH / h
                                : hy == 0 ? newW / w
                                          : (hx * v.x() * w + hy * v.y() * h) / (w * w + h * h);
                // The lower limit wins when the two cross.
                factor = std::max(std::min(factor, MaxSide / std::max(w, h)), MinSide / std::min(w, h));
                newW = w * factor;
                newH = h * factor;
            }
            newW = std::min(newW, MaxSide);
            newH = std::min(newH, MaxSide);
            // Finds the anchor from the fixed point: half the new size towards the handle reaches
            // the box centre, and anchor minus 0.5 leads on from there. Without moving x and y as
            // well, the opposite side would drift.
            const QPointF placed = m_dragPivot + turn.map(QPointF((hx / 2.0 + stored->anchorX - 0.5) * newW,
                                                                  (hy / 2.0 + stored->anchorY - 0.5) * newH));
            copy.property(AnimationPropertyIndex::Width).setValueAt(u, newW);
            copy.property(AnimationPropertyIndex::Height).setValueAt(u, newH);
            copy.property(AnimationPropertyIndex::X).setValueAt(u, placed.x());
            copy.property(AnimationPropertyIndex::Y).setValueAt(u, placed.y());
        }
    } catch (const std::invalid_argument&) {
        return; // a degenerate box (zero width or height) gives no finite value; the copy stays as it was
    }
    m_dragLayer = std::move(copy);
    Q_EMIT layerPreview(*m_dragLayer);
    update();
}

void AnimationCanvasWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_dragLayer) {
            const AnimationLayer copy = std::move(*m_dragLayer);
            // The gesture ends before the signal goes out, so a receiver that updates this widget
            // no longer finds a working copy in front of the stored layer.
            m_dragLayer.reset();
            const AnimationLayer* stored = storedLayer(copy.id);
            // A plain click leaves the copy equal to the stored layer and reports no edit.
            if (stored && !(*stored == copy))
                Q_EMIT layerEdited(copy);
        }
        update();
    } else if (event->button() == Qt::MiddleButton) {
        m_panning = false;
    }
}

void AnimationCanvasWidget::wheelEvent(QWheelEvent* event)
{
    const QPointF pointer = event->position();
    const QPointF anchor = viewTransform().inverted().map(pointer);
    m_zoom = std::clamp(m_zoom * std::pow(1.0015, event->angleDelta().y()), MinZoom, MaxZoom);
    // Adds whatever shift the new zoom caused, so the canvas point under the pointer stays there.
    // An angle delta of 120 zooms by about 1.2; at a zoom limit the scale does not change and
    // neither does the pan.
    m_pan += pointer - viewTransformFor(m_zoom, m_pan).map(anchor);
    update();
    event->accept();
}

void AnimationCanvasWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        Q_EMIT deleteSelectionRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AnimationCanvasWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void AnimationCanvasWidget::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedLocalFiles(event->mimeData());
    // The drag was accepted for having URLs of any kind; here a drop that yields no local paths is
    // left unaccepted.
    if (paths.isEmpty())
        return;
    Q_EMIT filesDropped(paths);
    event->acceptProposedAction();
}

} // namespace orvane
