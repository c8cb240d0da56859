// The canvas's kept picture of its scene: a framebuffer of the widget's size and samples that the
// scene is drawn into, whole, only where an edit changed it, or not at all, and that a paint copies
// to the widget's picture where that differs from it, before the drafts and the overlay.
#include "app/canvas/LightCanvasWidget.h"

#include "app/canvas/CanvasDriverWarmUp.h"
#include "app/canvas/CanvasHaloCoverage.h"
#include "app/canvas/CanvasPictureTexture.h"
#include "jobs/BackgroundTask.h"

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
// A selection's halos are listed in parts of at least this many lamps.
constexpr std::size_t HaloPartLamps = 65536;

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

// What the textures made ahead of the first picture at a new size are for.
enum SizeTexturePurpose { KeptPictureTexture, TopPictureTexture };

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

// The thinning's lists of a whole picture, made ahead on a worker.
struct ThinningLists {
    std::vector<std::uint32_t> pixelTops;
    std::vector<std::uint32_t> topPicture;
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
    m_kept.redrawAll = true;
    update();
}

void LightCanvasWidget::setLampThinning(bool on)
{
    if (m_thinning.on == on)
        return;
    m_thinning.on = on;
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
    state.thinning = m_thinning.on;
    return state;
}

bool LightCanvasWidget::keepsScenePicture() const
{
    return m_kept.framebuffer != 0 || !m_scene.lamps().empty() || !m_scene.lineVertices().empty();
}

std::size_t LightCanvasWidget::keptPictureBytes() const
{
    if (m_kept.framebuffer == 0)
        return 0;
    return std::size_t(m_kept.size.width()) * std::size_t(m_kept.size.height()) * std::max(m_kept.samples, 1) * 4;
}

bool LightCanvasWidget::makeMultisampledTarget(unsigned& framebuffer, unsigned& color, QSize size, int samples)
{
    // A texture like the widget's framebuffer's, so that copying between them is exact.
    if (color == 0)
        color = CanvasPictureTexture::make(*context(), size, samples);
    ++m_kept.picturesMade;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (color != 0)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, CanvasPictureTexture::target(samples), color, 0);
    return color != 0 && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool LightCanvasWidget::prepareSceneImage(bool evenEmpty)
{
    const GLuint shown = defaultFramebufferObject();
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    if (m_kept.failed)
        return false;
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const QSize size = deviceSize();
    // Known from the first paint on: workers make the code of the draws of pictures like these ahead,
    // for the driver's cache (once for each kind of picture).
    CanvasDriverWarmUp::start({context()->format(), samples, size});
    if (m_kept.framebuffer != 0 && size == m_kept.size && samples == m_kept.samples)
        return false;
    // An empty scene (the grid, the reference images) is drawn in place: cheaper than a picture of
    // the view's size, which a software driver clears when it is made.
    if (!evenEmpty && !keepsScenePicture())
        return false;
    releaseSceneImage();
    // The same samples and format as the widget's framebuffer, so that copying it over is exact.
    const bool complete = makeMultisampledTarget(m_kept.framebuffer, m_kept.color, size, samples);
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    if (!complete) {
        qWarning("Orvane canvas: no framebuffer for the kept picture; every frame is drawn whole");
        m_kept.failed = true;
        releaseSceneImage();
        return true;
    }
    m_kept.size = size;
    m_kept.samples = samples;
    return true;
}

std::size_t LightCanvasWidget::missingPictureBytes()
{
    if (!m_glReady || m_kept.failed)
        return 0;
    makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    doneCurrent();
    const QSize size = deviceSize();
    // A software driver lays a picture out in blocks of 4 by 4 pixels, each sample apart.
    const auto blocks = [](int pixels) { return (std::size_t(std::max(pixels, 0)) + 3) / 4 * 4; };
    const std::size_t pixels = blocks(size.width()) * blocks(size.height());
    const std::size_t picture = pixels * std::size_t(std::max(samples, 1)) * 4;
    const bool keptFits = m_kept.framebuffer != 0 && m_kept.size == size && m_kept.samples == samples;
    std::size_t bytes = 0;
    if (!keptFits)
        bytes += picture;
    if (m_thinning.topTextureSize != size)
        bytes += pixels * 4;
    // The rubber band's painter, the warm-up's first among them, needs the depth and stencil: four
    // bytes a sample as well, and a clear of them all where they are made.
    if (depthStencilLacking())
        bytes += picture;
    return bytes;
}

void LightCanvasWidget::makePicturesAhead()
{
    while (makeNextPictureAhead()) {}
}

bool LightCanvasWidget::makeNextPictureAhead()
{
    if (!m_glReady || m_kept.failed)
        return false;
    makeCurrent();
    // The depth and stencil last: only a painter over the picture uses them.
    const bool made = makeNextPicture(true) || (depthStencilLacking() && makeDepthStencil());
    doneCurrent();
    const bool more = made && (m_thinning.topTextureSize != deviceSize() || depthStencilLacking());
    if (!more)
        makeThinningListsAhead();
    return more;
}

bool LightCanvasWidget::makeNextPicture(bool evenUnused)
{
    // One picture per call: a software driver clears each as it makes it, tens of milliseconds for a
    // multisampled picture of a large window.
    const QSize device = deviceSize();
    const int madeBefore = m_kept.picturesMade;
    prepareSceneImage(evenUnused); // nothing while the kept picture fits
    if (m_kept.picturesMade == madeBefore && m_thinning.topTextureSize != device &&
        (evenUnused || (m_thinning.on && tinyLamps()))) {
        if (m_thinning.topTexture == 0)
            glGenTextures(1, &m_thinning.topTexture);
        if (m_thinning.topTexture != 0) {
            glActiveTexture(GL_TEXTURE0);
            fillTexture(m_thinning.topTexture, device, nullptr, 4, GL_NEAREST);
            glBindTexture(GL_TEXTURE_2D, 0);
            m_thinning.topTextureSize = device;
            ++m_kept.picturesMade;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    return m_kept.picturesMade != madeBefore;
}

std::vector<OffscreenGlWidget::SizeTexture> LightCanvasWidget::texturesForNewSize()
{
    std::vector<SizeTexture> textures;
    if (!m_glReady || m_kept.failed)
        return textures;
    // Of the widget's framebuffer's samples, as prepareSceneImage() makes it.
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if (keepsScenePicture())
        textures.push_back({KeptPictureTexture, samples, 0});
    if (m_thinning.on && tinyLamps()) {
        textures.push_back({TopPictureTexture, 0, 0});
        // Beside the textures: the first picture fills them.
        makeThinningListsAhead();
    }
    return textures;
}

void LightCanvasWidget::takeTexturesForNewSize(const std::vector<SizeTexture>& textures)
{
    const GLuint shown = defaultFramebufferObject();
    const QSize size = deviceSize();
    for (const SizeTexture& made : textures) {
        if (made.purpose == TopPictureTexture && m_glReady) {
            releaseTextures({std::exchange(m_thinning.topTexture, made.texture)});
            m_thinning.topTextureSize = size;
            ++m_kept.picturesMade;
        } else if (made.purpose == KeptPictureTexture && m_glReady && !m_kept.failed) {
            releaseSceneImage();
            unsigned color = made.texture;
            const bool complete = makeMultisampledTarget(m_kept.framebuffer, color, size, made.samples);
            m_kept.color = color;
            if (!complete) {
                qWarning("Orvane canvas: no framebuffer for the kept picture; every frame is drawn whole");
                m_kept.failed = true;
                releaseSceneImage();
                continue;
            }
            m_kept.size = size;
            m_kept.samples = made.samples;
        } else {
            releaseTextures({made.texture});
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    if (m_thinning.on && tinyLamps())
        makeThinningListsAhead();
}

void LightCanvasWidget::makeThinningListsAhead()
{
    const QSize device = deviceSize();
    const std::size_t pixels = std::size_t(std::max(device.width(), 0)) * std::size_t(std::max(device.height(), 0));
    if (pixels == 0 || m_thinning.listsComing || thinningListPixels() >= pixels)
        return;
    m_thinning.listsComing = true;
    startTask<ThinningLists>(
        this,
        [pixels](TaskContext&) {
            return ThinningLists{std::vector<std::uint32_t>(pixels), std::vector<std::uint32_t>(pixels)};
        },
        [this, pixels](TaskResult<ThinningLists> made) {
            m_thinning.listsComing = false;
            if (!made.error.isEmpty())
                return;
            // A picture meanwhile may have made room itself. Lists with less room were worked out for
            // a smaller view, which every picture of this one works out again.
            if (m_thinning.pixelTops.capacity() < pixels) {
                m_thinning.shape.reset();
                m_thinning.pixelTops = std::move(made.value.pixelTops);
            }
            if (m_thinning.topPicture.capacity() < pixels) {
                m_thinning.topPicture = std::move(made.value.topPicture);
                m_thinning.topPictureBounds = QRect();
                m_thinning.topPictureCurrent = false;
            }
        });
}

void LightCanvasWidget::releaseMultisampledTarget(unsigned& framebuffer, unsigned& color)
{
    // The framebuffer first: a texture deleted on a worker is freed there only once no framebuffer
    // holds it.
    if (framebuffer != 0)
        glDeleteFramebuffers(1, &framebuffer);
    releaseTextures({color});
    framebuffer = 0;
    color = 0;
}

bool LightCanvasWidget::showKeptPicture()
{
    const GLuint shown = defaultFramebufferObject();
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const QSize size = deviceSize();
    if (m_kept.failed || m_kept.framebuffer == 0 || size != m_kept.size || samples != m_kept.samples)
        return false;
    glDisable(GL_SCISSOR_TEST);
    m_kept.shownIsKept = copyKeptPicture(QRect(QPoint(0, 0), size));
    return m_kept.shownIsKept;
}

bool LightCanvasWidget::copyKeptPicture(const QRect& area)
{
    const GLuint shown = defaultFramebufferObject();
    const QSize size = deviceSize();
    const QRect copied = area & QRect(QPoint(0, 0), size);
    if (copied.isEmpty())
        return true;
    // OpenGL's rows go up from the bottom.
    const int x0 = copied.x();
    const int y0 = size.height() - copied.y() - copied.height();
    const int x1 = x0 + copied.width();
    const int y1 = y0 + copied.height();
    while (glGetError() != GL_NO_ERROR) {}
    // A copy is clipped to the scissor like a drawing.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_kept.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown);
    glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const bool done = glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
    if (done)
        m_kept.pixelsCopied += std::uint64_t(copied.width()) * std::uint64_t(copied.height());
    return done;
}

void LightCanvasWidget::releaseSceneImage()
{
    releaseMultisampledTarget(m_kept.framebuffer, m_kept.color);
    m_kept.shownIsKept = false;
    m_kept.size = QSize();
    m_kept.samples = -1;
    m_kept.redrawAll = true;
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

bool LightCanvasWidget::thinnedElements()
{
    // Every lamp is a one-pixel square drawn without samples: the last opaque one whose centre lies
    // clearly inside a pixel covers that pixel whole, and everything drawn there before it (lamps
    // and segments) cannot show. Those top lamps go into a picture drawn in one go; a lamp near a
    // pixel edge, or translucent, is drawn as a point after it, and so is any top lamp that must
    // come after such a point.
    const CanvasThinning::Shape shape = thinningShape();
    const QSize device = shape.deviceSize;
    const int width = device.width();
    const int height = device.height();
    const double dpr = shape.devicePixelRatio;
    const double scale = m_view.zoom * dpr;
    const double panX = m_view.panX * dpr;
    const double panY = m_view.panY * dpr;
    // floor() for values above -1, without a library call per lamp.
    const auto cell = [](double v) { return int(v + 1) - 1; };
    const double margin = shape.edgeMargin;
    const auto& vertices = m_scene.lampVertices();
    const std::uint8_t* const selected = m_scene.selectionFlags().data();
    const std::size_t count = shape.lamps;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t segmentCount = shape.segments;
    if (m_thinning.shape && *m_thinning.shape == shape) {
        // The lamps cover the same pixels as when this was worked out (a selection or new colours
        // changed only what they show): only the picture of top lamps takes their colours again, and
        // the lists are drawn as they are.
        if (!m_thinning.topPictureCurrent)
            paintTopLamps(nullptr);
        m_thinning.topPictureCurrent = true;
        return !m_thinning.topPictureBounds.isEmpty();
    }
    m_thinning.shape.reset();
    // Another thinning: its segments go to the driver again at their first picture.
    ++m_thinning.count;
    // Filled in place: a million lamps' lists are not copied once more for every picture.
    std::vector<std::uint32_t>& lamps = m_thinning.lamps;
    std::vector<std::uint32_t>& segments = m_thinning.segments;
    lamps.clear();
    segments.clear();
    if (m_thinning.pixelTops.capacity() < pixels)
        ++m_thinning.listsMadeByPictures;
    m_thinning.pixelTops.assign(pixels, 0);
    // The last lamp drawn is the one of highest index: runs of lamps side by side keep the highest.
    const std::size_t parts = std::min<std::size_t>(PassThreads, std::max<std::size_t>(count / 65536, 1));
    std::vector<std::vector<std::uint32_t>> pendingParts(parts); // lamps drawn as points unless hidden
    runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
        std::vector<std::uint32_t> pending;
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t i = count * part / parts; i < end; ++i) {
            const CanvasVertex& vertex = vertices[i];
            const float alpha = selected[i] != 0 ? 1.0f : vertex.alpha; // selected, it shows opaque white
            if (!(alpha > 0.0f))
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
            if (!clear || !(alpha >= 1.0f)) {
                pending.push_back(std::uint32_t(i));
                continue;
            }
            if (column < 0 || row < 0 || column >= width || row >= height)
                continue;
            std::atomic_ref<std::uint32_t> top(
                m_thinning.pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)]);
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
                    const std::uint32_t top =
                        m_thinning.pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)];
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
                    std::uint32_t& top =
                        m_thinning.pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)];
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
                if (m_thinning.pixelTops[std::size_t(row) * std::size_t(width) + std::size_t(column)] == 0)
                    return false;
            }
        }
        return true;
    };
    appendSegments(m_scene.lineVertices(), segmentCount, segments,
                   [&](const CanvasLineVertex& a, const CanvasLineVertex& b) {
                       return !covered(a.x * scale + panX, a.y * scale + panY, b.x * scale + panX, b.y * scale + panY);
                   });
    m_thinning.shape = shape;
    m_thinning.topPictureCurrent = true;
    return !m_thinning.topPictureBounds.isEmpty();
}

CanvasThinning::Shape LightCanvasWidget::thinningShape() const
{
    const std::size_t lamps =
        std::min({m_scene.lampVertices().size(), std::size_t(m_gpu.lampVertexCount), m_scene.selectionFlags().size()});
    const std::size_t segments =
        std::min<std::size_t>(m_scene.lineVertices().size(), std::size_t(m_gpu.lineVertexCount)) / 2;
    return {m_view.zoom,  m_view.panX,           m_view.panY, devicePixelRatioF(),
            deviceSize(), m_thinning.edgeMargin, lamps,       segments};
}

void LightCanvasWidget::paintTopLamps(std::vector<std::uint32_t>* later)
{
    const QSize device = deviceSize();
    const int width = device.width();
    const int height = device.height();
    const auto& vertices = m_scene.lampVertices();
    const std::uint8_t* const selected = m_scene.selectionFlags().data();
    const std::uint32_t white = opaquePictureBytes(1.0f, 1.0f, 1.0f);
    if (m_thinning.topPicture.capacity() < std::size_t(width) * std::size_t(height))
        ++m_thinning.listsMadeByPictures;
    m_thinning.topPicture.assign(std::size_t(width) * std::size_t(height), 0);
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
                const std::uint32_t top = m_thinning.pixelTops[rowStart + std::size_t(column)];
                if (top == 0)
                    continue;
                if (top & AfterPoint) {
                    if (later)
                        afterPoints.push_back((top & ~AfterPoint) - 1);
                    continue;
                }
                const CanvasVertex& vertex = vertices[top - 1];
                m_thinning.topPicture[rowStart + std::size_t(column)] =
                    selected[top - 1] != 0 ? white : opaquePictureBytes(vertex.red, vertex.green, vertex.blue);
                bounds.add(column, row);
            }
        }
        laterParts[part] = std::move(afterPoints);
        pictured[part] = bounds;
    });
    m_thinning.topPictureBounds = QRect();
    for (const PixelBounds& part : pictured)
        m_thinning.topPictureBounds |= part.rect();
    if (later) {
        for (const std::vector<std::uint32_t>& part : laterParts)
            later->insert(later->end(), part.begin(), part.end());
    }
}

void LightCanvasWidget::listHalos(const std::optional<QRect>& region, std::vector<std::uint32_t>& halos)
{
    const std::vector<std::uint32_t>& selected = m_scene.selectedUnordered();
    const std::size_t count = std::min<std::size_t>(m_scene.lampVertices().size(), std::size_t(m_gpu.lampVertexCount));
    if (!region && !m_thinning.on) {
        // The full picture: every halo, wherever it is.
        std::copy_if(selected.begin(), selected.end(), std::back_inserter(halos),
                     [count](std::uint32_t index) { return index < count; });
        std::sort(halos.begin(), halos.end());
        return;
    }
    // Only halos that reach into the part drawn (or the view) can show there.
    const QRect bounds = region ? *region : QRect(QPoint(0, 0), deviceSize());
    const auto& vertices = m_scene.lampVertices();
    const double dpr = devicePixelRatioF();
    const double scale = m_view.zoom * dpr;
    const double panX = m_view.panX * dpr;
    const double panY = m_view.panY * dpr;
    // A halo's square, a pixel wider on each side for the driver's rounding and its samples.
    const double largest = m_maxPointDiameter;
    const double zoom = m_view.zoom;
    const std::size_t parts =
        std::min<std::size_t>(PassThreads, std::max<std::size_t>(selected.size() / HaloPartLamps, 1));
    std::vector<std::vector<std::uint32_t>> listed(parts);
    runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
        std::vector<std::uint32_t> local;
        const std::size_t end = selected.size() * (part + 1) / parts;
        for (std::size_t k = selected.size() * part / parts; k < end; ++k) {
            const std::uint32_t index = selected[k];
            if (index >= count)
                continue;
            const CanvasVertex& vertex = vertices[index];
            const double half = std::min(haloDiameter(vertex.radius, zoom, dpr), largest) / 2 + 1;
            const double x = vertex.x * scale + panX;
            const double y = vertex.y * scale + panY;
            // Written so that a halo of a place that is not a number stays listed.
            if (x + half <= bounds.left() || x - half >= bounds.left() + bounds.width() || y + half <= bounds.top() ||
                y - half >= bounds.top() + bounds.height())
                continue;
            local.push_back(index);
        }
        listed[part] = std::move(local);
    });
    for (const std::vector<std::uint32_t>& part : listed)
        halos.insert(halos.end(), part.begin(), part.end());
    std::sort(halos.begin(), halos.end());
}

bool LightCanvasWidget::paintHaloPixels(const QRect& area, bool underTops, CanvasHaloSampling sampling,
                                        std::vector<CanvasHaloRimPixel>& rim)
{
    const QSize device = deviceSize();
    const int width = device.width();
    const QRect part = area & QRect(QPoint(0, 0), device);
    const std::size_t pixels = std::size_t(width) * std::size_t(device.height());
    if (!underTops) {
        // The picture holds only the halos here: none of the top lamps of an earlier picture.
        if (m_thinning.topPicture.size() != pixels) {
            if (m_thinning.topPicture.capacity() < pixels)
                ++m_thinning.listsMadeByPictures;
            m_thinning.topPicture.assign(pixels, 0);
        } else {
            for (int row = part.top(); row <= part.bottom(); ++row) {
                const auto first =
                    m_thinning.topPicture.begin() + std::ptrdiff_t(std::size_t(row) * std::size_t(width)) + part.left();
                std::fill(first, first + part.width(), 0u);
            }
        }
        m_thinning.topPictureBounds = QRect();
        m_thinning.topPictureCurrent = false;
    }
    if (part.isEmpty() || m_thinning.topPicture.size() != pixels ||
        (underTops && m_thinning.pixelTops.size() != pixels))
        return false;
    const std::vector<std::uint32_t>& selected = m_scene.selectedUnordered();
    const std::size_t count = std::min<std::size_t>(m_scene.lampVertices().size(), std::size_t(m_gpu.lampVertexCount));
    const auto& vertices = m_scene.lampVertices();
    const double dpr = devicePixelRatioF();
    const double scale = m_view.zoom * dpr;
    const double panX = m_view.panX * dpr;
    const double panY = m_view.panY * dpr;
    // Every lamp is a pixel or less across: every halo has the least diameter.
    CanvasHaloCoverage coverage(part, haloDiameter(m_scene.maxRadius(), m_view.zoom, dpr) / 2, std::move(sampling),
                                selected.size());
    const std::size_t parts =
        std::min<std::size_t>(PassThreads, std::max<std::size_t>(selected.size() / HaloPartLamps, 1));
    // visit(k, x, y) for each selected lamp k that `wanted` keeps, at its place in device pixels.
    const auto forEachLamp = [&](auto&& wanted, auto&& visit) {
        runParallelTasks(parts, parts, [&](std::size_t p, std::size_t) {
            const std::size_t end = selected.size() * (p + 1) / parts;
            for (std::size_t k = selected.size() * p / parts; k < end; ++k) {
                const std::uint32_t index = selected[k];
                if (index >= count || !wanted(k))
                    continue;
                const CanvasVertex& vertex = vertices[index];
                visit(k, vertex.x * scale + panX, vertex.y * scale + panY);
            }
        });
    };
    forEachLamp([](std::size_t) { return true; }, [&](std::size_t k, double x, double y) { coverage.add(k, x, y); });
    const std::uint32_t haloPixel =
        opaquePictureBytes(SelectionHaloColor[0], SelectionHaloColor[1], SelectionHaloColor[2]);
    QRect painted = coverage.settle(PassThreads, [&](int row, int first, int last) {
        std::uint32_t* picture = m_thinning.topPicture.data() + std::size_t(row) * std::size_t(width);
        if (!underTops) {
            std::fill(picture + first, picture + last + 1, haloPixel);
            return;
        }
        const std::uint32_t* tops = m_thinning.pixelTops.data() + std::size_t(row) * std::size_t(width);
        for (int column = first; column <= last; ++column) {
            if (tops[column] == 0)
                picture[column] = haloPixel;
        }
    });
    // Along the halos' outer edges a pixel takes the halo in only some of its samples: those are
    // drawn as such, so that they blend into what lies beneath.
    forEachLamp([&](std::size_t k) { return coverage.mayCoverUnsettled(k); },
                [&](std::size_t, double x, double y) { coverage.addSamples(x, y); });
    coverage.forEachRimPixel([&](int x, int y, std::uint32_t mask) {
        const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
        if (mask != coverage.fullMask()) {
            rim.push_back({x, y, mask});
        } else if (!underTops || m_thinning.pixelTops[at] == 0) {
            m_thinning.topPicture[at] = haloPixel;
            painted |= QRect(x, y, 1, 1);
        }
    });
    m_thinning.topPictureBounds |= painted;
    return !painted.isEmpty();
}

void LightCanvasWidget::drawTopPicture()
{
    const QSize device = deviceSize();
    const QRect part = m_thinning.topPictureBounds & QRect(QPoint(0, 0), device);
    if (part.isEmpty())
        return;
    if (m_thinning.topTexture == 0)
        glGenTextures(1, &m_thinning.topTexture);
    if (m_thinning.topTexture == 0)
        return;
    glActiveTexture(GL_TEXTURE0);
    if (m_thinning.topTextureSize != device) {
        fillTexture(m_thinning.topTexture, device, nullptr, 4, GL_NEAREST);
        m_thinning.topTextureSize = device;
        ++m_kept.picturesMade;
    }
    // Only the part that holds top lamps or halo pixels: elsewhere the picture is transparent.
    glBindTexture(GL_TEXTURE_2D, m_thinning.topTexture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, device.width());
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.x());
    glPixelStorei(GL_UNPACK_SKIP_ROWS, part.y());
    glTexSubImage2D(GL_TEXTURE_2D, 0, part.x(), part.y(), part.width(), part.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                    m_thinning.topPicture.data());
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
    drawImageQuad(QMatrix4x4(), quad, m_thinning.topTexture, 1.0f);
}

} // namespace orvane
