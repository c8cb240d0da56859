// The canvas's kept picture of its scene: a framebuffer of the widget's size and samples that the
// scene is drawn into, whole, only where an edit changed it, or not at all, and that every paint
// copies to the screen before the drafts and the overlay.
#include "app/canvas/LightCanvasWidget.h"

#include <QFocusEvent>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Centres this close to a pixel edge may land on either side of it in the driver's arithmetic.
constexpr double EdgeMargin = 1.0 / 32;
// Thinning tells a segment's pixels apart only when it spans a few of them.
constexpr int SegmentCheckSpan = 4;

} // namespace

void LightCanvasWidget::redrawScene()
{
    m_redrawAll = true;
    update();
}

void LightCanvasWidget::setLampThinning(bool on)
{
    if (m_lampThinning == on)
        return;
    m_lampThinning = on;
    update();
}

void LightCanvasWidget::focusInEvent(QFocusEvent* event)
{
    event->accept();
}

void LightCanvasWidget::focusOutEvent(QFocusEvent* event)
{
    event->accept();
}

QSize LightCanvasWidget::deviceSize() const
{
    return size() * devicePixelRatio();
}

bool LightCanvasWidget::tinyLamps() const
{
    // The shader's float arithmetic may come out a hair above the double's: keep clear of one pixel.
    return m_scene.maxRadius() * 2 * m_view.zoom * devicePixelRatioF() <= 0.99;
}

LightCanvasWidget::DrawnState LightCanvasWidget::drawnState() const
{
    DrawnState state;
    state.zoom = m_view.zoom;
    state.panX = m_view.panX;
    state.panY = m_view.panY;
    state.deviceSize = deviceSize();
    state.devicePixelRatio = devicePixelRatioF();
    state.maxPointDiameter = m_maxPointDiameter;
    state.mode = m_scene.mode();
    state.hasDocument = m_document.has_value();
    if (m_document) {
        state.canvas = m_document->canvas;
        state.layers = m_document->layerSettings;
    }
    state.tinyLamps = tinyLamps();
    state.thinning = m_lampThinning;
    return state;
}

bool LightCanvasWidget::prepareSceneImage()
{
    const GLuint shown = defaultFramebufferObject();
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    if (m_sceneImageFailed)
        return false;
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const QSize size = deviceSize();
    if (m_sceneFramebuffer != 0 && size == m_sceneSize && samples == m_sceneSamples)
        return false;
    releaseSceneImage();
    // The same samples and format as the widget's framebuffer, so that copying it over is exact.
    const auto make = [&](unsigned& framebuffer, unsigned& color) {
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        if (samples > 0)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, size.width(), size.height());
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width(), size.height());
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    const bool complete = make(m_sceneFramebuffer, m_sceneColor) && make(m_partFramebuffer, m_partColor);
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    if (!complete) {
        qWarning("Orvane canvas: no framebuffer for the kept picture; every frame is drawn whole");
        m_sceneImageFailed = true;
        releaseSceneImage();
        return true;
    }
    m_sceneSize = size;
    m_sceneSamples = samples;
    return true;
}

void LightCanvasWidget::releaseSceneImage()
{
    for (unsigned* framebuffer : {&m_sceneFramebuffer, &m_partFramebuffer}) {
        if (*framebuffer != 0)
            glDeleteFramebuffers(1, framebuffer);
        *framebuffer = 0;
    }
    for (unsigned* color : {&m_sceneColor, &m_partColor}) {
        if (*color != 0)
            glDeleteRenderbuffers(1, color);
        *color = 0;
    }
    m_sceneSize = QSize();
    m_sceneSamples = -1;
    m_redrawAll = true;
}

QRect LightCanvasWidget::deviceRect(const CanvasWorldBox& box, double padPixels) const
{
    const QSize device = deviceSize();
    const QRect all(QPoint(0, 0), device);
    const double dpr = devicePixelRatioF();
    const QPointF a = m_view.toScreen(box.left, box.top) * dpr;
    const QPointF b = m_view.toScreen(box.right, box.bottom) * dpr;
    const double left = std::min(a.x(), b.x()) - padPixels;
    const double top = std::min(a.y(), b.y()) - padPixels;
    const double right = std::max(a.x(), b.x()) + padPixels;
    const double bottom = std::max(a.y(), b.y()) + padPixels;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return all;
    const auto clampX = [&](double v) { return int(std::clamp(v, 0.0, double(device.width()))); };
    const auto clampY = [&](double v) { return int(std::clamp(v, 0.0, double(device.height()))); };
    const int x0 = clampX(std::floor(left));
    const int y0 = clampY(std::floor(top));
    const int x1 = clampX(std::ceil(right));
    const int y1 = clampY(std::ceil(bottom));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

CanvasWorldBox LightCanvasWidget::worldBox(const QRect& region, double padPixels) const
{
    const double dpr = devicePixelRatioF();
    const QPointF a = toWorld(QPointF(region.left() - padPixels, region.top() - padPixels) / dpr);
    const QPointF b =
        toWorld(QPointF(region.left() + region.width() + padPixels, region.top() + region.height() + padPixels) / dpr);
    CanvasWorldBox box;
    box.add(a.x(), a.y(), 0);
    box.add(b.x(), b.y(), 0);
    return box;
}

void LightCanvasWidget::regionElements(const CanvasWorldBox& box, std::vector<std::uint32_t>& lamps,
                                       std::vector<std::uint32_t>& segments) const
{
    m_scene.forEachLampNear(box.left, box.top, box.right, box.bottom,
                            [&](std::size_t index) { lamps.push_back(std::uint32_t(index)); });
    std::sort(lamps.begin(), lamps.end());
    const auto& vertices = m_scene.lineVertices();
    for (std::size_t k = 0; k + 1 < vertices.size(); k += 2) {
        const CanvasLineVertex& a = vertices[k];
        const CanvasLineVertex& b = vertices[k + 1];
        if (std::max(a.x, b.x) < box.left || std::min(a.x, b.x) > box.right || std::max(a.y, b.y) < box.top ||
            std::min(a.y, b.y) > box.bottom)
            continue;
        segments.push_back(std::uint32_t(k));
        segments.push_back(std::uint32_t(k + 1));
    }
}

void LightCanvasWidget::thinnedElements(std::vector<std::uint32_t>& lamps, std::vector<std::uint32_t>& segments)
{
    // Every lamp is a one-pixel square drawn without samples: the last opaque one whose centre lies
    // clearly inside a pixel covers that pixel whole, and everything drawn there before it (lamps
    // and segments) cannot show. Lamps near a pixel edge, and translucent ones, are always drawn.
    const QSize device = deviceSize();
    const int width = device.width();
    const int height = device.height();
    const double dpr = devicePixelRatioF();
    const double scale = m_view.zoom * dpr;
    const double panX = m_view.panX * dpr;
    const double panY = m_view.panY * dpr;
    const auto& vertices = m_scene.lampVertices();
    const std::size_t count = std::min<std::size_t>(vertices.size(), std::size_t(m_lampVertexCount));
    m_pixelTops.assign(std::size_t(width) * std::size_t(height), 0);
    m_lampKept.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const CanvasVertex& vertex = vertices[i];
        const double x = vertex.x * scale + panX;
        const double y = vertex.y * scale + panY;
        if (!(x > -1 && y > -1 && x < width + 1 && y < height + 1))
            continue; // its centre is clearly off the view: GL draws nothing of it
        const double column = std::floor(x);
        const double row = std::floor(y);
        const double dx = x - column;
        const double dy = y - row;
        const bool clear = dx > EdgeMargin && dx < 1 - EdgeMargin && dy > EdgeMargin && dy < 1 - EdgeMargin;
        if (!clear || !(vertex.alpha >= 1.0f)) {
            m_lampKept[i] = 1;
            continue;
        }
        if (column < 0 || row < 0 || column >= width || row >= height)
            continue;
        m_pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)] = std::uint32_t(i + 1);
    }
    for (const std::uint32_t top : m_pixelTops) {
        if (top != 0)
            m_lampKept[top - 1] = 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (m_lampKept[i])
            lamps.push_back(std::uint32_t(i));
    }

    // A segment reaches half a pixel to either side of its ends at most (with samples).
    const auto covered = [&](double x0, double y0, double x1, double y1) {
        const double reach = 0.5 + EdgeMargin;
        const double firstColumn = std::floor(std::min(x0, x1) - reach);
        const double lastColumn = std::floor(std::max(x0, x1) + reach);
        const double firstRow = std::floor(std::min(y0, y1) - reach);
        const double lastRow = std::floor(std::max(y0, y1) + reach);
        if (!(lastColumn - firstColumn < SegmentCheckSpan && lastRow - firstRow < SegmentCheckSpan))
            return false;
        for (double row = firstRow; row <= lastRow; ++row) {
            for (double column = firstColumn; column <= lastColumn; ++column) {
                if (column < 0 || row < 0 || column >= width || row >= height)
                    continue; // off the view
                if (m_pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)] == 0)
                    return false;
            }
        }
        return true;
    };
    const auto& lines = m_scene.lineVertices();
    const std::size_t lineCount = std::min<std::size_t>(lines.size(), std::size_t(m_lineVertexCount));
    for (std::size_t k = 0; k + 1 < lineCount; k += 2) {
        const CanvasLineVertex& a = lines[k];
        const CanvasLineVertex& b = lines[k + 1];
        if (covered(a.x * scale + panX, a.y * scale + panY, b.x * scale + panX, b.y * scale + panY))
            continue;
        segments.push_back(std::uint32_t(k));
        segments.push_back(std::uint32_t(k + 1));
    }
}

} // namespace orvane
