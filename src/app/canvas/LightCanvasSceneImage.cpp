// The canvas's kept picture of its scene: a framebuffer of the widget's size and samples that the
// scene is drawn into, whole, only where an edit changed it, or not at all, and that every paint
// copies to the screen before the drafts and the overlay.
#include "app/canvas/LightCanvasWidget.h"

#include "app/canvas/CanvasDriverWarmUp.h"

#include <QFocusEvent>
#include <QMatrix4x4>
#include <QtDebug>

#include "model/ParallelTasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>

namespace orvane {

namespace {

// Thinning tells a segment's pixels apart only when it spans a few of them.
constexpr int SegmentCheckSpan = 4;
// A pass over a million lamps or segments is bound by memory: past eight threads it no longer gains.
constexpr std::size_t PassThreads = 8;
// A selection's halos are listed in parts of at least this many lamps: each lamp's halo costs a
// hundred or more pixels where lamps leave gaps, so a hundred thousand of them are worth eight threads.
constexpr std::size_t HaloPartLamps = 8192;
// Rows of a band of the halos painted into the top picture, each band a task. Bands a view's eighth
// high left a design that spans a few of them (a wide strip of lines) to one or two threads.
constexpr int HaloBandRows = 16;

// Appends the vertex pairs of the first `count` segments of `vertices` that `keep` picks, in scene
// order; a large scene is read side by side.
template<typename Vertices, typename Keep>
void appendSegments(const Vertices& vertices, std::size_t count, std::vector<std::uint32_t>& segments, Keep&& keep)
{
    const std::size_t parts = std::min<std::size_t>(PassThreads, std::max<std::size_t>(count / 65536, 1));
    std::vector<std::vector<std::uint32_t>> kept(parts);
    runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
        // Gathered in a local: the lists of neighbouring parts share cache lines.
        std::vector<std::uint32_t> local;
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t s = count * part / parts; s < end; ++s) {
            if (!keep(vertices[2 * s], vertices[2 * s + 1]))
                continue;
            local.push_back(std::uint32_t(2 * s));
            local.push_back(std::uint32_t(2 * s + 1));
        }
        kept[part] = std::move(local);
    });
    for (const std::vector<std::uint32_t>& part : kept)
        segments.insert(segments.end(), part.begin(), part.end());
}

// Thinning: the flag of a pixel's top lamp that must be drawn after a lamp drawn as a point.
constexpr std::uint32_t AfterPoint = 0x80000000u;

// The smallest rectangle of pixels that holds every pixel added.
struct PixelBounds {
    int left = std::numeric_limits<int>::max();
    int top = std::numeric_limits<int>::max();
    int right = -1;
    int bottom = -1;
    void add(int column, int row)
    {
        left = std::min(left, column);
        right = std::max(right, column);
        top = std::min(top, row);
        bottom = std::max(bottom, row);
    }
    QRect rect() const { return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom)); }
};

// The bytes GL writes for an opaque colour of 0..1 channels, as the top picture holds them (RGBA).
std::uint32_t opaquePictureBytes(float red, float green, float blue)
{
    const auto byte = [](float channel) { return std::uint32_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(red) | byte(green) << 8 | byte(blue) << 16 | 0xff000000u;
}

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

bool LightCanvasWidget::keepsScenePicture() const
{
    return m_sceneFramebuffer != 0 || !m_scene.lamps().empty() || !m_scene.lineVertices().empty();
}

std::size_t LightCanvasWidget::keptPictureBytes() const
{
    const std::size_t one =
        std::size_t(m_sceneSize.width()) * std::size_t(m_sceneSize.height()) * std::max(m_sceneSamples, 1) * 4;
    return (m_sceneFramebuffer != 0 ? one : 0) + (m_partFramebuffer != 0 ? one : 0);
}

bool LightCanvasWidget::makeMultisampledTarget(unsigned& framebuffer, unsigned& color, QSize size, int samples)
{
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    if (samples > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, size.width(), size.height());
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width(), size.height());
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    ++m_picturesMade;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool LightCanvasWidget::prepareSceneImage(bool evenEmpty)
{
    const GLuint shown = defaultFramebufferObject();
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    if (m_sceneImageFailed)
        return false;
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const QSize size = deviceSize();
    // Known from the first paint on: workers make the code of the draws of pictures like these ahead,
    // for the driver's cache (once for each kind of picture).
    CanvasDriverWarmUp::start({context()->format(), samples, size});
    if (m_sceneFramebuffer != 0 && size == m_sceneSize && samples == m_sceneSamples)
        return false;
    // An empty scene (the grid, the reference images) is drawn in place: cheaper than a picture of
    // the view's size, which a software driver clears when it is made.
    if (!evenEmpty && !keepsScenePicture())
        return false;
    releaseSceneImage();
    // The same samples and format as the widget's framebuffer, so that copying it over is exact.
    const bool complete = makeMultisampledTarget(m_sceneFramebuffer, m_sceneColor, size, samples);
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

bool LightCanvasWidget::preparePartImage()
{
    if (m_partFramebuffer != 0)
        return true;
    if (m_sceneFramebuffer == 0)
        return false;
    // Made at the first part drawn again (or while warming up), not with the kept picture: a view
    // that is only looked at never needs it.
    const bool complete = makeMultisampledTarget(m_partFramebuffer, m_partColor, m_sceneSize, m_sceneSamples);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    if (complete)
        return true;
    releasePartImage();
    return false;
}

void LightCanvasWidget::releaseMultisampledTarget(unsigned& framebuffer, unsigned& color)
{
    if (framebuffer != 0)
        glDeleteFramebuffers(1, &framebuffer);
    if (color != 0)
        glDeleteRenderbuffers(1, &color);
    framebuffer = 0;
    color = 0;
}

void LightCanvasWidget::releasePartImage()
{
    releaseMultisampledTarget(m_partFramebuffer, m_partColor);
}

bool LightCanvasWidget::showKeptPicture()
{
    const GLuint shown = defaultFramebufferObject();
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const QSize size = deviceSize();
    if (m_sceneImageFailed || m_sceneFramebuffer == 0 || size != m_sceneSize || samples != m_sceneSamples)
        return false;
    glDisable(GL_SCISSOR_TEST);
    return copyKeptPicture();
}

bool LightCanvasWidget::copyKeptPicture()
{
    const GLuint shown = defaultFramebufferObject();
    const QSize size = deviceSize();
    while (glGetError() != GL_NO_ERROR) {}
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_sceneFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown);
    glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    const bool copied = glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    return copied;
}

void LightCanvasWidget::releaseSceneImage()
{
    releaseMultisampledTarget(m_sceneFramebuffer, m_sceneColor);
    releasePartImage();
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
    // Segments have no index: a pass over all of them.
    const auto& vertices = m_scene.lineVertices();
    appendSegments(vertices, vertices.size() / 2, segments, [&](const CanvasLineVertex& a, const CanvasLineVertex& b) {
        return !(std::max(a.x, b.x) < box.left || std::min(a.x, b.x) > box.right || std::max(a.y, b.y) < box.top ||
                 std::min(a.y, b.y) > box.bottom);
    });
}

bool LightCanvasWidget::thinnedElements(std::vector<std::uint32_t>& lamps, std::vector<std::uint32_t>& segments)
{
    // Every lamp is a one-pixel square drawn without samples: the last opaque one whose centre lies
    // clearly inside a pixel covers that pixel whole, and everything drawn there before it (lamps
    // and segments) cannot show. Those top lamps go into a picture drawn in one go; a lamp near a
    // pixel edge, or translucent, is drawn as a point after it, and so is any top lamp that must
    // come after such a point.
    const QSize device = deviceSize();
    const int width = device.width();
    const int height = device.height();
    const double dpr = devicePixelRatioF();
    const double scale = m_view.zoom * dpr;
    const double panX = m_view.panX * dpr;
    const double panY = m_view.panY * dpr;
    // floor() for values above -1, without a library call per lamp.
    const auto cell = [](double v) { return int(v + 1) - 1; };
    const double margin = m_edgeMargin;
    const auto& vertices = m_scene.lampVertices();
    const std::size_t count = std::min<std::size_t>(vertices.size(), std::size_t(m_lampVertexCount));
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t segmentCount =
        std::min<std::size_t>(m_scene.lineVertices().size(), std::size_t(m_lineVertexCount)) / 2;
    const ThinnedShape shape{m_view.zoom, m_view.panX, m_view.panY, dpr, device, margin, count, segmentCount};
    if (m_thinnedFor && *m_thinnedFor == shape) {
        // The lamps cover the same pixels as when this was worked out (a selection or new colours
        // changed only what they show): only the picture of top lamps takes their colours again.
        paintTopLamps(nullptr);
        lamps = m_thinnedLamps;
        segments = m_thinnedSegments;
        return !m_topPictureBounds.isEmpty();
    }
    m_thinnedFor.reset();
    m_pixelTops.assign(pixels, 0);
    // The last lamp drawn is the one of highest index: runs of lamps side by side keep the highest.
    const std::size_t parts = std::min<std::size_t>(PassThreads, std::max<std::size_t>(count / 65536, 1));
    std::vector<std::vector<std::uint32_t>> pendingParts(parts); // lamps drawn as points unless hidden
    runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
        std::vector<std::uint32_t> pending;
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t i = count * part / parts; i < end; ++i) {
            const CanvasVertex& vertex = vertices[i];
            if (!(vertex.alpha > 0.0f))
                continue; // blended without any opacity, it leaves every pixel as it was
            const double x = vertex.x * scale + panX;
            const double y = vertex.y * scale + panY;
            if (!(x > -1 && y > -1 && x < width + 1 && y < height + 1))
                continue; // its centre is clearly off the view: GL draws nothing of it
            const int column = cell(x);
            const int row = cell(y);
            const double dx = x - column;
            const double dy = y - row;
            const bool clear = dx > margin && dx < 1 - margin && dy > margin && dy < 1 - margin;
            if (!clear || !(vertex.alpha >= 1.0f)) {
                pending.push_back(std::uint32_t(i));
                continue;
            }
            if (column < 0 || row < 0 || column >= width || row >= height)
                continue;
            std::atomic_ref<std::uint32_t> top(
                m_pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)]);
            std::uint32_t seen = top.load(std::memory_order_relaxed);
            while (seen < i + 1 && !top.compare_exchange_weak(seen, std::uint32_t(i + 1), std::memory_order_relaxed)) {}
        }
        pendingParts[part] = std::move(pending);
    });

    // A pending lamp may land in any pixel within the margin of its centre. Where every such pixel has
    // a later top lamp it is hidden; otherwise it is drawn, and the later top lamps there after it.
    for (const std::vector<std::uint32_t>& part : pendingParts) {
        for (const std::uint32_t index : part) {
            const CanvasVertex& vertex = vertices[index];
            const double x = vertex.x * scale + panX;
            const double y = vertex.y * scale + panY;
            const int firstColumn = cell(x - margin);
            const int lastColumn = cell(x + margin);
            const int firstRow = cell(y - margin);
            const int lastRow = cell(y + margin);
            bool hidden = true;
            for (int row = firstRow; row <= lastRow && hidden; ++row) {
                for (int column = firstColumn; column <= lastColumn && hidden; ++column) {
                    if (column < 0 || row < 0 || column >= width || row >= height)
                        continue; // off the view
                    const std::uint32_t top = m_pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)];
                    hidden = (top & ~AfterPoint) > index + 1;
                }
            }
            if (hidden)
                continue;
            lamps.push_back(index);
            for (int row = firstRow; row <= lastRow; ++row) {
                for (int column = firstColumn; column <= lastColumn; ++column) {
                    if (column < 0 || row < 0 || column >= width || row >= height)
                        continue;
                    std::uint32_t& top = m_pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)];
                    if ((top & ~AfterPoint) > index + 1)
                        top |= AfterPoint;
                }
            }
        }
    }

    paintTopLamps(&lamps);
    std::sort(lamps.begin(), lamps.end());

    // A segment reaches half a pixel to either side of its ends at most (with samples).
    const auto covered = [&](double x0, double y0, double x1, double y1) {
        const double reach = 0.5 + margin;
        const double left = std::min(x0, x1) - reach;
        const double top = std::min(y0, y1) - reach;
        const double right = std::max(x0, x1) + reach;
        const double bottom = std::max(y0, y1) + reach;
        if (!(left > -1 && top > -1 && right < width + 1 && bottom < height + 1 &&
              right - left < SegmentCheckSpan - 1 && bottom - top < SegmentCheckSpan - 1))
            return false;
        const int lastColumn = cell(right);
        const int lastRow = cell(bottom);
        for (int row = cell(top); row <= lastRow; ++row) {
            for (int column = cell(left); column <= lastColumn; ++column) {
                if (column < 0 || row < 0 || column >= width || row >= height)
                    continue; // off the view
                if (m_pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)] == 0)
                    return false;
            }
        }
        return true;
    };
    appendSegments(m_scene.lineVertices(), segmentCount, segments,
                   [&](const CanvasLineVertex& a, const CanvasLineVertex& b) {
                       return !covered(a.x * scale + panX, a.y * scale + panY, b.x * scale + panX, b.y * scale + panY);
                   });
    m_thinnedLamps = lamps;
    m_thinnedSegments = segments;
    m_thinnedFor = shape;
    return !m_topPictureBounds.isEmpty();
}

void LightCanvasWidget::paintTopLamps(std::vector<std::uint32_t>* later)
{
    const QSize device = deviceSize();
    const int width = device.width();
    const int height = device.height();
    const auto& vertices = m_scene.lampVertices();
    m_topPicture.assign(std::size_t(width) * std::size_t(height), 0);
    std::vector<std::vector<std::uint32_t>> laterParts(PassThreads);
    std::vector<PixelBounds> pictured(PassThreads);
    // Each part gathers in locals and writes its results once: records of neighbouring parts share
    // cache lines, and writing them per pixel would make the threads take turns.
    runParallelTasks(PassThreads, PassThreads, [&](std::size_t part, std::size_t) {
        std::vector<std::uint32_t> afterPoints;
        PixelBounds bounds;
        const int end = int(std::size_t(height) * (part + 1) / PassThreads);
        for (int row = int(std::size_t(height) * part / PassThreads); row < end; ++row) {
            const std::size_t rowStart = std::size_t(row) * std::size_t(width);
            for (int column = 0; column < width; ++column) {
                const std::uint32_t top = m_pixelTops[rowStart + std::size_t(column)];
                if (top == 0)
                    continue;
                if (top & AfterPoint) {
                    if (later)
                        afterPoints.push_back((top & ~AfterPoint) - 1);
                    continue;
                }
                const CanvasVertex& vertex = vertices[top - 1];
                m_topPicture[rowStart + std::size_t(column)] =
                    opaquePictureBytes(vertex.red, vertex.green, vertex.blue);
                bounds.add(column, row);
            }
        }
        laterParts[part] = std::move(afterPoints);
        pictured[part] = bounds;
    });
    m_topPictureBounds = QRect();
    for (const PixelBounds& part : pictured)
        m_topPictureBounds |= part.rect();
    if (later) {
        for (const std::vector<std::uint32_t>& part : laterParts)
            later->insert(later->end(), part.begin(), part.end());
    }
}

bool LightCanvasWidget::listHalos(const std::optional<QRect>& region, bool thinned, std::vector<std::uint32_t>& halos)
{
    const std::vector<std::uint32_t>& selected = m_scene.selectedUnordered();
    const std::size_t count = std::min<std::size_t>(m_scene.lampVertices().size(), std::size_t(m_lampVertexCount));
    if (!region && !m_lampThinning) {
        // The full picture: every halo, wherever it is.
        std::copy_if(selected.begin(), selected.end(), std::back_inserter(halos),
                     [count](std::uint32_t index) { return index < count; });
        std::sort(halos.begin(), halos.end());
        return false;
    }
    // Only halos that reach into the part drawn (or the view) can show there; where thinned lamps
    // cover every pixel of a halo, none of it shows, since the lamps are drawn over it opaque and
    // without samples.
    const QSize device = deviceSize();
    const int width = device.width();
    const int height = device.height();
    thinned = thinned && width > 0 && height > 0;
    const QRect bounds = region ? *region : QRect(QPoint(0, 0), device);
    const std::size_t stride = std::size_t(width) + 1;
    if (thinned) {
        // Per pixel corner, how many pixels above and left of it no top lamp covers.
        m_uncoveredSums.assign(stride * (std::size_t(height) + 1), 0);
        for (int row = 0; row < height; ++row) {
            std::uint32_t inRow = 0;
            const std::uint32_t* tops = m_pixelTops.data() + std::size_t(row) * std::size_t(width);
            const std::uint32_t* above = m_uncoveredSums.data() + std::size_t(row) * stride;
            std::uint32_t* sums = m_uncoveredSums.data() + std::size_t(row + 1) * stride;
            for (int column = 0; column < width; ++column) {
                inRow += tops[column] == 0 ? 1 : 0;
                sums[column + 1] = above[column + 1] + inRow;
            }
        }
    }
    const auto& vertices = m_scene.lampVertices();
    const double dpr = devicePixelRatioF();
    const double scale = m_view.zoom * dpr;
    const double panX = m_view.panX * dpr;
    const double panY = m_view.panY * dpr;
    // A halo's square, a pixel wider on each side for the driver's rounding and its samples.
    const double largest = m_maxPointDiameter;
    const double zoom = m_view.zoom;
    const auto reach = [&](const CanvasVertex& vertex) {
        return std::min(haloDiameter(vertex.radius, zoom, dpr), largest) / 2 + 1;
    };
    const auto hidden = [&](double left, double top, double right, double bottom) {
        const int x0 = int(std::clamp(std::floor(left), 0.0, double(width)));
        const int y0 = int(std::clamp(std::floor(top), 0.0, double(height)));
        const int x1 = int(std::clamp(std::floor(right) + 1, 0.0, double(width)));
        const int y1 = int(std::clamp(std::floor(bottom) + 1, 0.0, double(height)));
        const auto sum = [&](int x, int y) { return m_uncoveredSums[std::size_t(y) * stride + std::size_t(x)]; };
        return sum(x1, y1) + sum(x0, y0) - sum(x0, y1) - sum(x1, y0) == 0;
    };
    const std::size_t parts =
        std::min<std::size_t>(PassThreads, std::max<std::size_t>(selected.size() / HaloPartLamps, 1));
    // With thinning, those left showing are also listed per band of rows that their squares reach.
    HaloCandidates candidates;
    candidates.rowsPerBand = thinned ? HaloBandRows : 1;
    const std::size_t bands = thinned ? std::size_t((height + candidates.rowsPerBand - 1) / candidates.rowsPerBand) : 0;
    const auto bandOf = [&](double y) {
        return std::size_t(std::clamp(std::floor(y), 0.0, double(height - 1))) / std::size_t(candidates.rowsPerBand);
    };
    candidates.all.resize(parts);
    candidates.banded.assign(parts, std::vector<std::vector<std::uint32_t>>(bands));
    runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
        std::vector<std::uint32_t> all;
        std::vector<std::vector<std::uint32_t>>& banded = candidates.banded[part];
        const std::size_t end = selected.size() * (part + 1) / parts;
        for (std::size_t k = selected.size() * part / parts; k < end; ++k) {
            const std::uint32_t index = selected[k];
            if (index >= count)
                continue;
            const CanvasVertex& vertex = vertices[index];
            const double half = reach(vertex);
            const double x = vertex.x * scale + panX;
            const double y = vertex.y * scale + panY;
            const double left = x - half, top = y - half, right = x + half, bottom = y + half;
            // Written so that a halo of a place that is not a number stays listed.
            if (right <= bounds.left() || left >= bounds.left() + bounds.width() || bottom <= bounds.top() ||
                top >= bounds.top() + bounds.height())
                continue;
            if (thinned && std::isfinite(x) && std::isfinite(y)) {
                if (hidden(left, top, right, bottom))
                    continue;
                for (std::size_t band = bandOf(top); band <= bandOf(bottom); ++band)
                    banded[band].push_back(index);
            }
            all.push_back(index);
        }
        candidates.all[part] = std::move(all);
    });
    if (thinned)
        return coverHalos(candidates, halos);
    for (const std::vector<std::uint32_t>& part : candidates.all)
        halos.insert(halos.end(), part.begin(), part.end());
    std::sort(halos.begin(), halos.end());
    return false;
}

bool LightCanvasWidget::coverHalos(const HaloCandidates& candidates, std::vector<std::uint32_t>& halos)
{
    // Where lamps crowd, the halos they leave showing overlap a lot. Each is an opaque disc of one
    // colour: a pixel that lies whole inside any of them has that colour in every sample, whatever
    // else was drawn there before and however many halos cover it. Such pixels go into the top
    // picture (drawn after the halos and before any lamp drawn as a point), and only the halos that
    // may touch a pixel that neither a top lamp nor such a pixel covers are drawn: those along the
    // outer edges, where a disc's rim decides which samples it takes.
    const QSize device = deviceSize();
    const int width = device.width();
    const int height = device.height();
    const std::size_t stride = std::size_t(width) + 1;
    const auto& vertices = m_scene.lampVertices();
    const double dpr = devicePixelRatioF();
    const double scale = m_view.zoom * dpr;
    const double panX = m_view.panX * dpr;
    const double panY = m_view.panY * dpr;
    const double zoom = m_view.zoom;
    const std::uint32_t haloPixel =
        opaquePictureBytes(SelectionHaloColor[0], SelectionHaloColor[1], SelectionHaloColor[2]);
    // How far the driver's arithmetic (the point's size and place in floats, its corners snapped to
    // the sub-pixel grid) may move a halo's rim.
    constexpr double RimMargin = 1.0 / 8;
    // The halo's disc as the point shader draws it; `certain` when its place is a number and its
    // size is sure: a disc (two pixels or more) clearly within the largest point the driver draws.
    // (A larger halo draws nothing there: the overlay paints it as a ring.)
    struct Disc {
        double x, y, radius;
        bool certain;
    };
    const auto discOf = [&](std::uint32_t index) {
        const CanvasVertex& vertex = vertices[index];
        const double diameter = haloDiameter(vertex.radius, zoom, dpr);
        const double x = vertex.x * scale + panX;
        const double y = vertex.y * scale + panY;
        return Disc{x, y, diameter / 2,
                    std::isfinite(x) && std::isfinite(y) && diameter >= 2 + RimMargin &&
                        diameter < m_maxPointDiameter - RimMargin};
    };
    const std::size_t bands = candidates.banded.empty() ? 0 : candidates.banded.front().size();
    std::vector<PixelBounds> painted(bands);
    // Per band of rows: the pixels whole inside a halo whose centre is in the view (the driver may
    // drop a point whose centre is not) go into the picture where no top lamp is; then, per row,
    // how many pixels left of each are open (neither a top lamp nor a halo pixel of the picture).
    runParallelTasks(bands, std::min(bands, PassThreads), [&](std::size_t band, std::size_t) {
        const int firstRow = int(band) * candidates.rowsPerBand;
        const int lastRow = std::min(height, firstRow + candidates.rowsPerBand) - 1;
        PixelBounds any;
        for (const auto& part : candidates.banded) {
            for (const std::uint32_t index : part[band]) {
                const Disc disc = discOf(index);
                if (!disc.certain || !(disc.x > RimMargin && disc.x < width - RimMargin && disc.y > RimMargin &&
                                       disc.y < height - RimMargin))
                    continue;
                const double inner = disc.radius - RimMargin;
                const int top = std::max(firstRow, int(std::floor(disc.y - inner)));
                const int bottom = std::min(lastRow, int(std::floor(disc.y + inner)));
                for (int row = top; row <= bottom; ++row) {
                    // The pixel's corners farther from the centre, above or below, must lie inside.
                    const double dy = std::max(std::abs(row - disc.y), std::abs(row + 1 - disc.y));
                    if (dy >= inner)
                        continue;
                    const double across = std::sqrt(inner * inner - dy * dy);
                    const int first = std::max(0, int(std::ceil(disc.x - across)));
                    const int last = std::min(width, int(std::floor(disc.x + across))) - 1;
                    const std::size_t rowStart = std::size_t(row) * std::size_t(width);
                    for (int column = first; column <= last; ++column) {
                        if (m_pixelTops[rowStart + std::size_t(column)] == 0) {
                            m_topPicture[rowStart + std::size_t(column)] = haloPixel;
                            any.add(column, row);
                        }
                    }
                }
            }
        }
        for (int row = firstRow; row <= lastRow; ++row) {
            const std::size_t rowStart = std::size_t(row) * std::size_t(width);
            std::uint32_t* open = m_uncoveredSums.data() + std::size_t(row) * stride;
            open[0] = 0;
            for (int column = 0; column < width; ++column) {
                const std::size_t p = rowStart + std::size_t(column);
                open[column + 1] = open[column] + (m_pixelTops[p] == 0 && m_topPicture[p] == 0 ? 1 : 0);
            }
        }
        painted[band] = any;
    });
    // A halo is drawn when a pixel of the view that its disc may touch is open.
    std::vector<std::vector<std::uint32_t>> drawn(candidates.all.size());
    runParallelTasks(drawn.size(), drawn.size(), [&](std::size_t part, std::size_t) {
        std::vector<std::uint32_t> shown;
        for (const std::uint32_t index : candidates.all[part]) {
            const Disc disc = discOf(index);
            if (!disc.certain) {
                shown.push_back(index);
                continue;
            }
            const double outer = disc.radius + RimMargin;
            const int top = std::max(0, int(std::floor(disc.y - outer)));
            const int bottom = std::min(height - 1, int(std::floor(disc.y + outer)));
            bool shows = false;
            for (int row = top; row <= bottom && !shows; ++row) {
                // The point of the row nearest the centre, above or below.
                const double dy = std::max({0.0, row - disc.y, disc.y - (row + 1)});
                if (dy >= outer)
                    continue;
                const double across = std::sqrt(outer * outer - dy * dy);
                const int first = std::max(0, int(std::floor(disc.x - across)));
                const int last = std::min(width - 1, int(std::floor(disc.x + across)));
                const std::uint32_t* open = m_uncoveredSums.data() + std::size_t(row) * stride;
                shows = first <= last && open[last + 1] != open[first];
            }
            if (shows)
                shown.push_back(index);
        }
        drawn[part] = std::move(shown);
    });
    for (const std::vector<std::uint32_t>& part : drawn)
        halos.insert(halos.end(), part.begin(), part.end());
    std::sort(halos.begin(), halos.end());
    bool any = false;
    for (const PixelBounds& band : painted) {
        any = any || !band.rect().isEmpty();
        m_topPictureBounds |= band.rect();
    }
    return any;
}

void LightCanvasWidget::drawTopPicture()
{
    const QSize device = deviceSize();
    const QRect part = m_topPictureBounds & QRect(QPoint(0, 0), device);
    if (part.isEmpty())
        return;
    if (m_topTexture == 0)
        glGenTextures(1, &m_topTexture);
    if (m_topTexture == 0)
        return;
    glActiveTexture(GL_TEXTURE0);
    if (m_topTextureSize != device) {
        fillTexture(m_topTexture, device, nullptr, 4, GL_NEAREST);
        m_topTextureSize = device;
        ++m_picturesMade;
    }
    // Only the part that holds top lamps or halo pixels: elsewhere the picture is transparent.
    glBindTexture(GL_TEXTURE_2D, m_topTexture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, device.width());
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.x());
    glPixelStorei(GL_UNPACK_SKIP_ROWS, part.y());
    glTexSubImage2D(GL_TEXTURE_2D, 0, part.x(), part.y(), part.width(), part.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                    m_topPicture.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    // The picture's first row is the top one: texel for pixel over the part.
    const auto x = [&](int column) { return float(2.0 * column / device.width() - 1); };
    const auto y = [&](int row) { return float(1 - 2.0 * row / device.height()); };
    const auto u = [&](int column) { return float(double(column) / device.width()); };
    const auto v = [&](int row) { return float(double(row) / device.height()); };
    const int right = part.x() + part.width();
    const int bottom = part.y() + part.height();
    const std::array<CanvasImageVertex, 6> quad = {{{x(part.x()), y(part.y()), u(part.x()), v(part.y())},
                                                    {x(right), y(part.y()), u(right), v(part.y())},
                                                    {x(right), y(bottom), u(right), v(bottom)},
                                                    {x(part.x()), y(part.y()), u(part.x()), v(part.y())},
                                                    {x(right), y(bottom), u(right), v(bottom)},
                                                    {x(part.x()), y(bottom), u(part.x()), v(bottom)}}};
    drawImageQuad(QMatrix4x4(), quad, m_topTexture, 1.0f);
}

} // namespace orvane
