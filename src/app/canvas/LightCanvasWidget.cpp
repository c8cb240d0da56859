// The canvas's document copy, scene rebuilds, view fitting, selection and drafts.
#include "app/canvas/LightCanvasWidget.h"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

// From this size on, the first picture of a swapped-in scene takes tens of milliseconds.
constexpr std::size_t DeferredDrawLamps = 250000;

// A scene no longer shown.
void retireScene(std::unique_ptr<CanvasScene> scene)
{
    // Freed here on the calling thread, so the caller waits for the destructor; a null scene is
    // accepted.
    scene.reset();
}

} // namespace

LightCanvasWidget::LightCanvasWidget(QWidget* parent)
    : OffscreenGlWidget(parent)
{
    setFocusPolicy(Qt::WheelFocus);
    setMouseTracking(true);
    setMinimumSize(480, 320);
    // Fires once, when control is back in the event loop. The flag is cleared before update(), so
    // the paint asked for here no longer finds the whole drawing deferred.
    m_deferredDraw.setSingleShot(true);
    m_deferredDraw.setInterval(0);
    connect(&m_deferredDraw, &QTimer::timeout, this, [this] {
        m_wholeDrawDeferred = false;
        update();
    });
    // Single shot because warmUpStep() starts it again itself, with 0 for the next step or a
    // longer wait while it polls for workers.
    m_warmUp.setSingleShot(true);
    m_warmUp.setInterval(0);
    connect(&m_warmUp, &QTimer::timeout, this, &LightCanvasWidget::warmUpStep);
}

const CanvasSettings* LightCanvasWidget::canvasSettings() const
{
    return m_document ? &m_document->canvas : nullptr;
}

const LayerSettings* LightCanvasWidget::layerSettings() const
{
    return m_document && m_document->layerSettings ? m_document->layerSettings.get() : nullptr;
}

void LightCanvasWidget::endDragWithoutRestore()
{
    m_dragging = false;
    m_dragMoved = false;
    m_dragOffset = QPointF();
}

void LightCanvasWidget::updateScene()
{
    // The scene holds the blocks of the document it showed, so the lines this copy shares with
    // them are known unchanged.
    m_scene.update(m_document ? &*m_document : nullptr, m_scene.mode());
    update();
}

// Takes up a scene built ahead if it shows this document, and otherwise brings the current scene
// up to date from the new copy. The selection is reported as empty either way.
void LightCanvasWidget::setDocument(const ProjectDocument* document)
{
    endDragWithoutRestore();
    // The offer is taken out whether or not it fits, so it serves one call at most; one that
    // doesn't fit is freed on return.
    std::unique_ptr<CanvasScene> offered = std::move(m_offeredScene);
    const bool bringsItsMode = std::exchange(m_offerBringsItsMode, false);
    // A scene that brings its mode is checked against that mode, and swapping it in changes the
    // display mode; any other must match the mode shown now.
    const bool swapped =
        document && offered && offered->shows(*document, bringsItsMode ? offered->mode() : m_scene.mode());
    if (swapped) {
        std::swap(m_scene, *offered);
        retireScene(std::move(offered));
        // Its vertices came in buffers of their own: the next paint draws from them, whole.
        m_uploadedVertices = m_scene.takeUploadedVertices();
        if (m_uploadedVertices)
            m_kept.redrawAll = true;
    } else if (document && m_scene.lamps().size() >= DeferredDrawLamps &&
               document->pointCount() < m_scene.lamps().size() / 4) {
        // Cleared for a far smaller document (a new project after a large one), the scene's lists
        // would keep their capacity, a few hundred megabytes after a million lamps; a fresh scene
        // holds only what this document needs.
        const int mode = m_scene.mode();
        // With 250000 lamps shown, this branch is reached for documents of up to 62499 points. The
        // mode was read before the swap because the fresh scene has to be given it.
        auto previous = std::make_unique<CanvasScene>();
        std::swap(m_scene, *previous);
        m_scene.update(nullptr, mode);
        retireScene(std::move(previous));
    }
    m_scene.clearFrameColors();
    if (document)
        m_document = *document;
    else
        m_document.reset();
    // Has to follow the assignment above, since it reads m_document. It also asks for the repaint,
    // so the result of clearFrameColors() isn't needed.
    updateScene();
    if (swapped && m_scene.lamps().size() >= DeferredDrawLamps) {
        m_wholeDrawDeferred = true;
        m_deferredDraw.start();
    }
    Q_EMIT selectionChanged(0);
    if (document && !m_cursorsPrepared)
        QTimer::singleShot(0, this, &LightCanvasWidget::prepareGestureCursors);
}

bool LightCanvasWidget::prepareVertexUploader()
{
    if (!m_vertexUploader && m_glReady && context())
        m_vertexUploader = std::make_shared<CanvasVertexUploader>(context());
    return m_vertexUploader != nullptr;
}

// The returned function captures the mode and a share of the uploader but not the widget, so it
// doesn't depend on the widget's lifetime. A mode change after this call doesn't reach it, and
// setDocument() then passes over its scene unless it was offered as bringing its mode.
LightCanvasWidget::SceneBuilder LightCanvasWidget::sceneBuilder() const
{
    if (!m_vertexUploader && m_glReady && context())
        m_vertexUploader = std::make_shared<CanvasVertexUploader>(context());
    return [mode = m_scene.mode(), uploader = m_vertexUploader](const ProjectDocument& document) {
        auto scene = std::make_unique<CanvasScene>();
        scene->rebuild(&document, mode);
        if (uploader)
            scene->setUploadedVertices(uploader->upload(*scene));
        return scene;
    };
}

// Uses no widget state and uploads nothing; the scene it builds carries only what rebuild() makes.
// For a mode other than the one shown, it has to be offered with bringsItsMode set.
LightCanvasWidget::SceneBuilder LightCanvasWidget::sceneBuilder(int mode)
{
    return [mode = CanvasDisplayMode::clamped(mode)](const ProjectDocument& document) {
        auto scene = std::make_unique<CanvasScene>();
        scene->rebuild(&document, mode);
        return scene;
    };
}

// Only the latest offer is kept: the one it replaces is freed unused.
void LightCanvasWidget::offerScene(std::unique_ptr<CanvasScene> scene, bool bringsItsMode)
{
    retireScene(std::exchange(m_offeredScene, std::move(scene)));
    m_offerBringsItsMode = bringsItsMode;
}

bool LightCanvasWidget::withdrawOfferedScene()
{
    if (!m_offeredScene)
        return false;
    m_offerBringsItsMode = false;
    retireScene(std::move(m_offeredScene));
    return true;
}

// The mode is clamped before the comparison, so an out-of-range value that clamps to the current
// mode changes nothing and keeps the selection and view.
void LightCanvasWidget::setDisplayMode(int mode)
{
    mode = CanvasDisplayMode::clamped(mode);
    if (mode == m_scene.mode())
        return;
    endDragWithoutRestore();
    m_scene.rebuild(m_document ? &*m_document : nullptr, mode);
    m_fitPending = true;
    Q_EMIT selectionChanged(0);
    update();
}

void LightCanvasWidget::setDrawingInput(bool on)
{
    m_drawingInput = on;
}

void LightCanvasWidget::setFrameColors(const std::vector<Color>& colors)
{
    // Read before the colours are replaced: a repaint is also due when earlier colours go away and
    // setFrameColors() returns false.
    const bool hadColors = m_scene.hasFrameColors();
    if (m_scene.setFrameColors(colors) || hadColors)
        update();
}

void LightCanvasWidget::clearFrameColors()
{
    if (m_scene.clearFrameColors())
        update();
}

void LightCanvasWidget::setDraftPreview(std::vector<QPointF> lamps, std::vector<QPointF> polyline, double radius)
{
    m_draftLamps = std::move(lamps);
    m_draftPolyline = std::move(polyline);
    m_draftRadius = radius;
    m_draftDirty = true;
    update();
}

// Replaces the lamps and polyline of setDraftPreview(), whereas that method leaves the path nodes
// as they are.
void LightCanvasWidget::setDraftPathNodes(std::vector<QPointF> nodes)
{
    m_pathNodes = std::move(nodes);
    m_draftLamps.clear();
    m_draftPolyline.clear();
    m_draftDirty = true;
    update();
}

void LightCanvasWidget::setBezierDraft(std::optional<BezierPath> draft, bool showHandles)
{
    m_bezierDraft = std::move(draft);
    m_showBezierHandles = showHandles;
    update();
}

// Without content the view goes back to its default and m_fitPending keeps its value, so a fit
// already asked for stays pending.
void LightCanvasWidget::fitToContent()
{
    if (!m_document)
        return;
    if (width() < 1 || height() < 1) {
        // Fitted when the canvas gets its size.
        m_fitPending = true;
        return;
    }
    static const LayerSettings noLayers;
    const LayerSettings* layers = layerSettings();
    const auto bounds = canvasContentBounds(m_scene, layers ? *layers : noLayers, m_scene.mode());
    if (bounds) {
        m_view = fittedView(*bounds, width(), height());
        m_fitPending = false;
    } else {
        m_view = CanvasView();
    }
    update();
}

// Signals only when something was selected, unlike setSelection(), which signals on each call.
void LightCanvasWidget::clearSelection()
{
    if (!m_scene.clearSelection())
        return;
    update();
    Q_EMIT selectionChanged(0);
}

std::vector<PointId> LightCanvasWidget::selectedIds() const
{
    return m_scene.selectedIds();
}

void LightCanvasWidget::setSelection(const std::vector<PointId>& ids, bool reveal)
{
    const std::optional<std::size_t> first = m_scene.setSelectionByIds(ids);
    if (reveal && first) {
        const CanvasLamp& lamp = m_scene.lamps()[*first];
        const QPointF p = m_view.toScreen(lamp.x, lamp.y);
        // A lamp within 20 pixels of an edge counts as out of view. Only the pan changes: at width
        // 800, zoom 2 and lamp x 100, panX becomes 400 - 200 = 200, which puts the lamp at 100 * 2
        // + 200 = 400, the middle.
        if (p.x() < 20 || p.y() < 20 || p.x() > width() - 20 || p.y() > height() - 20) {
            m_view.panX = width() / 2.0 - lamp.x * m_view.zoom;
            m_view.panY = height() / 2.0 - lamp.y * m_view.zoom;
            // A fit still pending would move the view away from the lamp just revealed.
            m_fitPending = false;
        }
    }
    update();
    Q_EMIT selectionChanged(qsizetype(m_scene.selectedCount()));
}

} // namespace orvane
