// Drawing a composition's layers at one time, with the still-image cache and the open video streams.
#include "media/AnimationRenderer.h"

#include "model/AnimationLookup.h"
#include "storage/StorageErrors.h"

#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

// The cache budget counts decoded bytes, not file sizes. A 4096 x 4096 still just meets
// MaxImagePixels and takes 64 MiB at 4 bytes a pixel, so two such pictures fill the cache.
constexpr std::int64_t ImageCacheLimitBytes = 134217728; // 128 MiB
constexpr std::int64_t MaxImagePixels = 16777216;
constexpr int MaxVideoLayers = 8;
constexpr std::int64_t MaxVideoPixels = 67108864; // 256 MiB of decoded frames at 4 bytes a pixel
// Text is laid out in a box of this fixed size and then stretched to the layer's box, so animating
// width or height scales the text instead of wrapping it anew.
constexpr double TextReferenceWidth = 420;
constexpr double TextReferenceHeight = 108;

// The reference points into the document's own data, so it must not be kept after that document
// has been replaced.
const AnimationComposition& requireComposition(const ProjectDocument& document, const std::string& id)
{
    const AnimationComposition* composition = findComposition(document, id);
    if (!composition)
        throw std::runtime_error("Animation no longer exists.");
    return *composition;
}

void requireValid(const ProjectDocument& document)
{
    if (const std::optional<std::string> error = document.animationAuthoring->validate())
        throw std::runtime_error(*error);
}

const AnimationLayer* findLayer(const AnimationComposition& composition, const std::string& id)
{
    for (const AnimationLayer& layer : composition.layers) {
        if (layer.id == id)
            return &layer;
    }
    return nullptr;
}

// Solo is in force when any layer that can be drawn is soloed; audio layers never are drawn.
bool soloInForce(const AnimationComposition& composition)
{
    for (const AnimationLayer& layer : composition.layers) {
        if (layer.kind != AnimationLayerKind::Audio && layer.solo)
            return true;
    }
    return false;
}

// The time range is half open: a layer starting at 1000000 with a duration of 500000 is drawn at
// 1499999 but no longer at 1500000, so two layers placed end to end do not overlap for a frame.
bool drawnAt(const AnimationLayer& layer, std::int64_t timeUs, bool solo)
{
    return layer.kind != AnimationLayerKind::Audio && layer.visible && layer.startUs <= timeUs &&
           timeUs < layer.startUs + layer.durationUs && (!solo || layer.solo);
}

// Red is in the top byte and alpha in the lowest: 0xFF8000C0 gives red 255, green 128, blue 0,
// alpha 192. QColor takes its arguments in the same order.
QColor layerColor(std::uint32_t rgba)
{
    return QColor(int(rgba >> 24), int((rgba >> 16) & 0xFF), int((rgba >> 8) & 0xFF), int(rgba & 0xFF));
}

// The file still is the one imported: same size and modification time when they were recorded.
void requireSameMedia(const AnimationAsset& asset)
{
    const QFileInfo file(QString::fromStdString(asset.path));
    const bool present = file.exists() && file.isFile();
    // An asset without a recorded size (zero or less) skips the comparison and only has to exist
    // as a regular file.
    const bool same = asset.sourceBytes <= 0 || (file.size() == asset.sourceBytes &&
                                                 file.lastModified().toMSecsSinceEpoch() == asset.sourceModifiedMs);
    if (!present || !same)
        throwRuntimeError(
            QStringLiteral(
                "Media is missing or was replaced outside Orvane. Relocate it before previewing or capturing: ") +
            QString::fromStdString(asset.name));
}

// A picture that lands on whole pixels at its own size (a preview's reduced video frame under the
// preview's scale) is copied: Qt takes its smooth scaling path whenever the logical size differs from
// the picture's, and that costs several times a copy for the same pixels.
void drawMedia(QPainter& painter, const QRectF& box, const QImage& source)
{
    const QTransform device = painter.worldTransform();
    // A plain copy can reproduce moving and scaling only. Rotation and shear have a higher
    // transform type, and a negative factor would mirror the picture, so these cases go to the
    // general drawing call below.
    if (device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0) {
        const QRectF target = device.mapRect(box);
        const QPointF corner(std::round(target.left()), std::round(target.top()));
        constexpr double Tolerance = 1e-6;
        // Size and position must both match. A layer 1920 wide under a scale of 0.5 maps to 960,
        // so a frame decoded at 960 wide qualifies if its corner also falls on a whole pixel; the
        // tolerance absorbs floating-point error only.
        if (std::abs(target.width() - source.width()) < Tolerance &&
            std::abs(target.height() - source.height()) < Tolerance &&
            std::abs(target.left() - corner.x()) < Tolerance && std::abs(target.top() - corner.y()) < Tolerance) {
            // The corner is already in device pixels, so the transform must go or it would be
            // applied twice. Opacity is not part of the transform and still applies. The caller's
            // SavedPainterState brings the transform back for the next layer.
            painter.resetTransform();
            painter.drawImage(corner.toPoint(), source);
            return;
        }
    }
    painter.drawImage(box, source);
}

// Restores the painter also when drawing a layer throws.
class SavedPainterState {
public:
    explicit SavedPainterState(QPainter& painter)
        : m_painter(painter)
    {
        m_painter.save();
    }
    ~SavedPainterState() { m_painter.restore(); }
    // A copy would call restore() a second time and undo a state that some other save() had put on
    // the painter's stack.
    SavedPainterState(const SavedPainterState&) = delete;
    SavedPainterState& operator=(const SavedPainterState&) = delete;

private:
    QPainter& m_painter;
};

} // namespace

AnimationRenderer::AnimationRenderer(ProjectDocument document, std::string compositionId, int maxPreviewSide)
    : m_document(std::move(document))
    , m_compositionId(std::move(compositionId))
    , m_maxPreviewSide(maxPreviewSide)
{
    // The checks read m_document because the parameter has been moved from by now. The mapping
    // comes last, so it is computed only from a document that passed both.
    requireComposition(m_document, m_compositionId);
    requireValid(m_document);
    m_mapping = computeAnimationCanvasMapping(m_document);
}

AnimationRenderer::~AnimationRenderer() = default;

void AnimationRenderer::setDocument(ProjectDocument document)
{
    // Both checks run before any member changes, so a document refused here leaves the renderer
    // drawing the old one with its caches intact.
    requireValid(document);
    const AnimationComposition& next = requireComposition(document, m_compositionId);
    // The image cache is keyed by asset id alone, so its pictures can stay only while the asset
    // lists are equal. Otherwise the same id could stand for another file, and both caches are
    // emptied.
    if (m_document.animationAuthoring->assets == document.animationAuthoring->assets) {
        const AnimationComposition* current = findComposition(m_document, m_compositionId);
        for (auto it = m_videoStreams.begin(); it != m_videoStreams.end();) {
            const AnimationLayer* before = current ? findLayer(*current, it->first) : nullptr;
            const AnimationLayer* after = findLayer(next, it->first);
            // Streams are keyed by layer id, so a layer that now shows another asset must lose its
            // stream, or it would go on showing the old video. Changes to position, timing or
            // source offset keep the stream, since these are read afresh for each frame.
            const bool keep = before && after && before->assetId == after->assetId && before->kind == after->kind;
            it = keep ? std::next(it) : m_videoStreams.erase(it);
        }
    } else {
        dropImageCache();
        m_videoStreams.clear();
    }
    // The mapping is computed into a local first. If that throws, m_mapping and m_document still
    // belong together; streams closed above are simply opened again when next drawn.
    AnimationCanvasMapping mapping = computeAnimationCanvasMapping(document);
    m_mapping = std::move(mapping);
    m_document = std::move(document);
}

// The canvas is scaled to touch the square, up as well as down: 1920 x 1080 with a side of 480
// gives 480 x 270. A canvas of 1000 x 1 with a side of 400 would come out as 400 x 0 and is raised
// to 400 x 1.
QSize AnimationRenderer::outputSize() const
{
    const QSize canvas = m_mapping.pixelSize;
    if (m_maxPreviewSide < 1 || canvas.isEmpty())
        return canvas;
    // A design of one straight line has a canvas one pixel high: its preview keeps that pixel
    // rather than rounding it away.
    return canvas.scaled(m_maxPreviewSide, m_maxPreviewSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

const VideoFrameStream* AnimationRenderer::videoStream(const std::string& layerId) const
{
    const auto it = m_videoStreams.find(layerId);
    return it == m_videoStreams.end() ? nullptr : it->second.get();
}

void AnimationRenderer::dropImageCache()
{
    m_imageCache.clear();
    m_imageCacheBytes = 0;
    m_useCounter = 0;
}

void AnimationRenderer::cacheImage(const std::string& assetId, const QImage& image)
{
    const std::int64_t bytes = image.sizeInBytes();
    // A picture above the whole limit would push out everything else and still not fit, so it
    // stays uncached.
    if (bytes > ImageCacheLimitBytes)
        return;
    // Room is made before inserting, so the total stays within the limit. With pictures of 60 and
    // 40 MiB held and 40 MiB coming in, the sum of 140 is too much; if the 60 was used longer ago
    // it goes, leaving 40 + 40. The linear search is repeated for each eviction.
    while (!m_imageCache.empty() && m_imageCacheBytes + bytes > ImageCacheLimitBytes) {
        auto oldest = m_imageCache.begin();
        for (auto it = m_imageCache.begin(); it != m_imageCache.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        }
        m_imageCacheBytes -= oldest->second.image.sizeInBytes();
        m_imageCache.erase(oldest);
    }
    // Adding the bytes without subtracting an old entry's is right only because stillImage comes
    // here after a lookup that missed. A caller that replaced an entry would have to take off its
    // bytes first.
    m_imageCache[assetId] = CachedImage{image, ++m_useCounter};
    m_imageCacheBytes += bytes;
}

// Returns the decoded picture from the cache or reads and caches it. A hit does not look at the
// file; renderFrame has already called requireSameMedia for the asset by then.
QImage AnimationRenderer::stillImage(const AnimationAsset& asset)
{
    const auto hit = m_imageCache.find(asset.id);
    if (hit != m_imageCache.end()) {
        hit->second.lastUse = ++m_useCounter;
        return hit->second.image;
    }
    const QString name = QString::fromStdString(asset.name);
    QImageReader reader(QString::fromStdString(asset.path));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is asked for before decoding, so an oversized picture is refused without allocating
    // its pixels. An unreadable file reports an invalid size and ends in the same message. The
    // product is formed in 64 bits because two int sides could overflow.
    if (size.width() < 1 || size.height() < 1 || std::int64_t(size.width()) * size.height() > MaxImagePixels)
        throwRuntimeError(QStringLiteral("Image media is offline or exceeds the pixel limit: ") + name);
    QImage image = reader.read();
    if (image.isNull())
        throwRuntimeError(QStringLiteral("Cannot decode image: ") + name);
    // Kept in the format the canvas blends fastest; the picture stays the same.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    cacheImage(asset.id, image);
    return image;
}

QImage AnimationRenderer::renderFrame(std::int64_t timeUs, GenerationControl& control)
{
    const AnimationComposition& composition = requireComposition(m_document, m_compositionId);
    // The end is exclusive, like that of a layer: a composition of 2000000 can be drawn up to
    // 1999999.
    if (timeUs < 0 || timeUs >= composition.durationUs)
        throw std::runtime_error("Animation time is outside the composition.");

    const QSize size = outputSize();
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // The size is at least one pixel each way (a valid canvas is): only the allocation can fail.
    if (picture.isNull())
        throw std::runtime_error("Not enough memory for the animation canvas.");
    picture.fill(Qt::black);

    const bool solo = soloInForce(composition);
    int videoLayers = 0;
    std::int64_t videoPixels = 0;
    // The video budget is added up in a pass of its own, so a frame over budget is refused before
    // any stream is opened or closed. The asset's full size counts, even when a preview asks for
    // smaller frames.
    for (const AnimationLayer& layer : composition.layers) {
        if (layer.kind != AnimationLayerKind::Video || !drawnAt(layer, timeUs, solo))
            continue;
        ++videoLayers;
        if (const AnimationAsset* asset = findAsset(m_document, layer.assetId))
            videoPixels += std::int64_t(asset->width) * asset->height;
    }
    // Both limits apply: eight videos of 3840 x 2160 make 66355200 pixels and just fit, while a
    // ninth video is refused whatever its size.
    if (videoLayers > MaxVideoLayers || videoPixels > MaxVideoPixels)
        throw std::runtime_error("Active video layers exceed the 8-layer / 256 MiB decoded-frame budget. Reduce "
                                 "simultaneous videos or use smaller proxy media.");
    // Streams of layers not drawn at this time are closed before new ones are opened below, which
    // keeps the number of open streams within the budget just checked. Jumping back to such a
    // layer opens its stream anew.
    for (auto it = m_videoStreams.begin(); it != m_videoStreams.end();) {
        const AnimationLayer* layer = findLayer(composition, it->first);
        it = layer && drawnAt(*layer, timeUs, solo) ? std::next(it) : m_videoStreams.erase(it);
    }

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize canvas = m_mapping.pixelSize;
    // From here on layers are placed in canvas pixels. Each axis has its own factor because
    // outputSize rounds to whole pixels: 1000 x 333 fitted to 400 gives 400 x 133, so the factors
    // are 0.4 and about 0.3994.
    painter.scale(double(size.width()) / canvas.width(), double(size.height()) / canvas.height());

    for (const AnimationLayer& layer : composition.layers) {
        if (control.canceled.load())
            throw std::runtime_error("Canceled.");
        if (!drawnAt(layer, timeUs, solo))
            continue;
        // Property curves are read in time since the layer's start, so moving a layer in time
        // moves its animation with it.
        const std::int64_t u = timeUs - layer.startUs;
        const double w = layer.property(AnimationPropertyIndex::Width).valueAt(u);
        const double h = layer.property(AnimationPropertyIndex::Height).valueAt(u);
        const double opacity = layer.property(AnimationPropertyIndex::Opacity).valueAt(u);
        const double x = layer.property(AnimationPropertyIndex::X).valueAt(u);
        const double y = layer.property(AnimationPropertyIndex::Y).valueAt(u);
        const double rotation = layer.property(AnimationPropertyIndex::Rotation).valueAt(u);

        const SavedPainterState saved(painter);
        painter.setOpacity(opacity);
        painter.translate(x, y);
        painter.rotate(rotation);
        // The origin now lies at the layer's position, and the box is set so that the anchor falls
        // on it; rotation therefore turns the layer about its anchor. With both anchors 0.5 and a
        // size of 200 x 100 the box starts at (-100, -50).
        const QRectF box(-layer.anchorX * w, -layer.anchorY * h, w, h);
        const QColor color = layerColor(layer.rgba);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);

        switch (layer.kind) {
        case AnimationLayerKind::Video:
        case AnimationLayerKind::Image: {
            const AnimationAsset* asset = findAsset(m_document, layer.assetId);
            if (!asset) // validation rules this out
                throw std::runtime_error("Animation layer refers to missing or incompatible media.");
            // This runs for each frame, also when the picture is cached or the stream is open, so
            // a file replaced in the meantime stops the drawing if its size and time were
            // recorded.
            requireSameMedia(*asset);
            QImage source;
            if (layer.kind == AnimationLayerKind::Image) {
                source = stillImage(*asset);
            } else {
                // The lookup inserts an empty entry for a layer seen for the first time, and the
                // stream is opened into it.
                std::unique_ptr<VideoFrameStream>& stream = m_videoStreams[layer.id];
                if (!stream) {
                    try {
                        stream = openVideoFrameStream(QString::fromStdString(asset->path), control, m_maxPreviewSide);
                    } catch (...) {
                        // Takes the empty entry out again, so that an entry in the map means an
                        // open stream. The reference above is dead after this and must not be
                        // used.
                        m_videoStreams.erase(layer.id);
                        throw;
                    }
                }
                // The source offset is where in the media the layer begins: a layer starting at 2
                // s with an offset of 5 s shows the media's 6 s mark at composition time 3 s.
                source = stream->frameAt(u + layer.sourceOffsetUs, control);
            }
            drawMedia(painter, box, source);
            break;
        }
        case AnimationLayerKind::Text: {
            QFont font;
            font.setFamily(QString::fromStdString(layer.fontFamily));
            // Qt rejects a pixel size of zero or less, so small sizes are raised to 1. The size is
            // in pixels of the reference box, not of the canvas.
            font.setPixelSize(std::max(1, int(std::lround(layer.fontSize))));
            painter.setFont(font);
            painter.setPen(color);
            // The clip is set before the scaling below because box is in canvas units. Text that
            // overflows the reference box is cut off at the layer's edge.
            painter.setClipRect(box, Qt::IntersectClip);
            // A layer of 840 x 216 doubles the text in both directions; other proportions stretch
            // it. The rectangle below repeats the anchor shift in reference units, so it lands
            // exactly on box.
            painter.scale(w / TextReferenceWidth, h / TextReferenceHeight);
            painter.drawText(QRectF(-layer.anchorX * TextReferenceWidth, -layer.anchorY * TextReferenceHeight,
                                    TextReferenceWidth, TextReferenceHeight),
                             Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(layer.text));
            break;
        }
        case AnimationLayerKind::Ellipse:
            painter.drawEllipse(box);
            break;
        case AnimationLayerKind::Solid:
        case AnimationLayerKind::Rectangle:
            painter.drawRect(box);
            break;
        case AnimationLayerKind::Audio:
            break;
        }
    }
    // The painter must let go of the picture before it is returned.
    painter.end();
    return picture;
}

} // namespace orvane
