// Drawing effect frames as video pictures.
#include "media/EffectVideo.h"

#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"
#include "storage/StorageErrors.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <exception>

namespace orvane {

namespace {

constexpr qint64 MaxLogoBytes = 50000000;
constexpr int MaxLogoSide = 16384;
constexpr qint64 MaxLogoPixels = 32000000;
constexpr qint64 MaxBaseImageBytes = 2147483647;

bool finite(double value)
{
    return std::isfinite(value);
}

// Callers check their values for being finite beforehand. A NaN would not show up in the bounds,
// since these comparisons keep the old value when the new one is NaN.
void widen(EffectVideoScene& scene, double x, double y)
{
    scene.minX = std::min(scene.minX, x);
    scene.minY = std::min(scene.minY, y);
    scene.maxX = std::max(scene.maxX, x);
    scene.maxY = std::max(scene.maxY, y);
}

void addBaseImage(EffectVideoScene& scene, const DesignLayer& layer)
{
    // An opacity of zero or less does not reach this check because the caller skips such layers.
    // Scale is tested as "not above zero" after the finite test, so zero and negative scales are
    // refused.
    if (layer.pixelWidth < 1 || layer.pixelHeight < 1 || !finite(layer.x) || !finite(layer.y) || !finite(layer.scale) ||
        !(layer.scale > 0) || !finite(layer.rotation) || !finite(layer.opacity) || layer.opacity > 1)
        throwRuntimeError(QStringLiteral("视频底图几何或不透明度无效。"));
    if (!layer.imageData || layer.imageData->isEmpty())
        throwRuntimeError(QStringLiteral("视频底图数据缺失。"));
    if (layer.imageData->size() > MaxBaseImageBytes)
        throwRuntimeError(QStringLiteral("视频底图过大。"));
    // The size the image claims is checked before it is decoded, so a bad file cannot make us allocate more
    // than the layer says.
    QBuffer buffer;
    buffer.setData(*layer.imageData);
    QImageReader reader(&buffer);
    const QString failed = QStringLiteral("视频底图解码失败：%1").arg(QString::fromStdString(layer.name));
    // The stored size must equal the layer's exactly and is compared again after decoding.
    // renderEffectVideoFrame works out its rectangle from the decoded image, so a mismatch would
    // place the picture outside the bounds computed here.
    if (reader.size() != QSize(layer.pixelWidth, layer.pixelHeight))
        throwRuntimeError(failed);
    const QImage image = reader.read();
    if (image.isNull() || image.size() != QSize(layer.pixelWidth, layer.pixelHeight))
        throwRuntimeError(failed);

    VideoBaseImage base{image, layer.x, layer.y, layer.scale, layer.rotation, layer.opacity};
    // The layer's position is the top left corner before rotation, and the image turns about its
    // centre, so half sizes and the centre are needed.
    const double hw = layer.pixelWidth * layer.scale * 0.5;
    const double hh = layer.pixelHeight * layer.scale * 0.5;
    const double cx = layer.x + hw;
    const double cy = layer.y + hh;
    const double theta = layer.rotation * M_PI / 180;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // The bounds take in all four rotated corners. For 200 x 100 at scale 1 and 90 degrees, the
    // corner (-100, -50) turns to (50, -100), so the image reaches 50 to each side of the centre
    // and 100 above and below.
    for (const double dx : {-hw, hw}) {
        for (const double dy : {-hh, hh})
            widen(scene, cx + c * dx - s * dy, cy + s * dx + c * dy);
    }
    scene.baseImages.push_back(std::move(base));
}

QImage loadLogo(const QString& file)
{
    const QFileInfo info(file);
    // The file's size is limited before it is opened as an image, and its pixel size before it is
    // decoded.
    if (!info.exists() || !info.isFile() || !info.isReadable() || info.size() > MaxLogoBytes)
        throwRuntimeError(QStringLiteral("图片文件不存在、不可读或超过50 MB：%1").arg(file));
    QImageReader reader(file);
    const QSize size = reader.size();
    // The side limit and the pixel limit work together: 8000 x 4000 is exactly 32000000 pixels and
    // passes, while 16384 x 16384 respects the side limit but has far too many pixels.
    if (!size.isValid() || size.width() > MaxLogoSide || size.height() > MaxLogoSide ||
        qint64(size.width()) * size.height() > MaxLogoPixels)
        throwRuntimeError(QStringLiteral("图片尺寸无效或过大：%1").arg(file));
    const QImage logo = reader.read();
    if (logo.isNull())
        throwRuntimeError(QStringLiteral("无法解码图片：%1；%2").arg(file, reader.errorString()));
    return logo;
}

// The scene's fit into a frame: margin, scale and offset of the bounds.
struct Layout {
    double margin;
    double scale;
    double ox;
    double oy;
    double minX;
    double minY;

    // Maps scene coordinates to frame pixels; the top left corner of the bounds lands on (ox, oy).
    QPointF map(double x, double y) const { return QPointF(ox + scale * (x - minX), oy + scale * (y - minY)); }
};

// One scale serves both axes, so circles stay round, and the spare room is split evenly. The
// scene's bounds must have a positive width and height, which buildEffectVideoScene ensures before
// it returns.
Layout layoutOf(const EffectVideoScene& scene)
{
    const double w = scene.options.width;
    const double h = scene.options.height;
    // The margin is 3 percent of the shorter side, rounded, but at least 8 pixels: 22 for 1280 x
    // 720 and 32 for 1920 x 1080.
    const double margin = std::max(double(std::llround(std::min(w, h) * 0.03)), 8.0);
    const double bw = scene.maxX - scene.minX;
    const double bh = scene.maxY - scene.minY;
    // The tighter axis decides. Bounds of 100 x 100 in 1280 x 720 give min(12.36, 6.76) = 6.76,
    // hence a square of 676 pixels at offset (302, 22).
    const double scale = std::min((w - 2 * margin) / bw, (h - 2 * margin) / bh);
    return Layout{margin, scale, (w - scale * bw) / 2, (h - scale * bh) / 2, scene.minX, scene.minY};
}

} // namespace

EffectVideoScene buildEffectVideoScene(const ProjectDocument& document, std::uint64_t effectIndex,
                                       const VideoExportOptions& options)
{
    if (effectIndex >= document.effects.size() || document.effects[effectIndex].frames.empty())
        throwRuntimeError(QStringLiteral("当前花样没有动画帧，请先生成或采集动画。"));
    EffectVideoScene scene;
    // The scene only points at the document's frames and does not copy them, so the document must
    // outlive the scene and its frames must not be changed meanwhile.
    scene.frames = &document.effects[effectIndex].frames;
    scene.options = options;

    std::uint64_t lamps = 0;
    if (document.graphs) {
        for (const LightGraph& line : *document.graphs)
            lamps += line.points.size();
    }
    // This also ensures that document.graphs is set, which the loop further down relies on when it
    // dereferences it without another check.
    if (lamps == 0)
        throwRuntimeError(QStringLiteral("工程没有灯点。"));
    for (const AnimationFrame& frame : *scene.frames) {
        // Each frame is checked up front, so an export stops before its first picture rather than
        // halfway through. Colours are assigned by position, so the count must match the lamps
        // exactly.
        if (frame.colors.colorCount() != lamps || frame.durationMs < 1)
            throwRuntimeError(QStringLiteral("花样帧的灯点数量或时长无效。"));
    }
    scene.lamps.reserve(lamps);
    // The colour index runs on across the graphs: with graphs of 3 and 2 points, the first lamp of
    // the second graph takes colour 3. A change to this order would recolour the lamps.
    std::uint64_t index = 0;
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& point : line.points) {
            if (!finite(point.x) || !finite(point.y) || !finite(point.radius) || !(point.radius > 0))
                throwRuntimeError(QStringLiteral("灯点的位置或半径无效。"));
            scene.lamps.push_back(VideoLampDisc{point.x, point.y, point.radius, index++});
            // The bounds take in the whole disc, not just its centre, so lamps at the edge are not
            // cut off.
            widen(scene, point.x - point.radius, point.y - point.radius);
            widen(scene, point.x + point.radius, point.y + point.radius);
        }
    }
    if (options.includeBaseImages && document.layerSettings) {
        for (const DesignLayer& layer : document.layerSettings->layers) {
            if (layer.kind == DesignLayer::ReferenceImageKind && layer.visible && layer.opacity > 0)
                addBaseImage(scene, layer);
        }
    }
    if (!options.logoFile.isEmpty())
        scene.logo = loadLogo(options.logoFile);
    // Finite inputs can still overflow when added, so the bounds are tested themselves. Equal
    // limits are refused as well, because layoutOf divides by the width and height; very large
    // coordinates with a tiny radius can collapse to such a zero width.
    if (!finite(scene.minX) || !finite(scene.minY) || !finite(scene.maxX) || !finite(scene.maxY) ||
        !(scene.minX < scene.maxX) || !(scene.minY < scene.maxY))
        throwRuntimeError(QStringLiteral("视频布局边界无效。"));
    return scene;
}

// The logo keeps its proportions, and its sides must not be zero because both are divisors.
// Callers skip null logos before coming here.
QRectF videoLogoRect(QSize frameSize, QSize logoSize, const VideoExportOptions& options, double margin)
{
    const double w = frameSize.width();
    const double h = frameSize.height();
    const double lw0 = logoSize.width();
    const double lh0 = logoSize.height();
    // The wanted width is a percentage of the frame's width, cut down where the logo would become
    // taller than the frame less its margins. At 1920 x 1080 with 20 percent and margin 32, a 400
    // x 200 logo gets 384 x 192; one of 100 x 1000 is limited to 101.6 x 1016.
    const double lw = std::min((h - 2 * margin) * lw0 / lh0, options.logoWidthPercent * w / 100);
    const double lh = lw * lh0 / lw0;
    // Corners count from the top left: 0 top left, 1 top right, 2 bottom left, 3 bottom right. Any
    // other value ends up top left.
    const bool right = options.logoCorner == 1 || options.logoCorner == 3;
    const bool bottom = options.logoCorner == 2 || options.logoCorner == 3;
    return QRectF(right ? w - lw - margin : margin, bottom ? h - lh - margin : margin, lw, lh);
}

QImage renderEffectVideoFrame(const EffectVideoScene& scene, std::uint64_t frameIndex)
{
    if (!scene.frames || frameIndex >= scene.frames->size())
        throwRuntimeError(QStringLiteral("视频帧索引无效。"));
    QImage image(scene.options.width, scene.options.height, QImage::Format_RGB888);
    if (image.isNull())
        throwRuntimeError(QStringLiteral("无法分配视频帧内存。"));
    image.fill(Qt::black);
    const Layout layout = layoutOf(scene);
    // The colours are read once per picture and held in this local while the lamps are drawn.
    const ColorRead colors = (*scene.frames)[frameIndex].colors.colors();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Base images are drawn first, so the lamps lie over them and the logo over both.
    for (const VideoBaseImage& base : scene.baseImages) {
        const double hw = base.image.width() * base.scale * 0.5;
        const double hh = base.image.height() * base.scale * 0.5;
        painter.save();
        // The origin moves to the image's centre, which makes the rotation turn about it, matching
        // the bounds from addBaseImage. restore() then also brings back full opacity for what
        // follows.
        painter.translate(layout.map(base.x + hw, base.y + hh));
        painter.rotate(base.rotation);
        painter.setOpacity(base.opacity);
        painter.drawImage(QRectF(-hw * layout.scale, -hh * layout.scale, 2 * hw * layout.scale, 2 * hh * layout.scale),
                          base.image);
        painter.restore();
    }
    painter.setPen(Qt::NoPen);
    for (const VideoLampDisc& lamp : scene.lamps) {
        // The colours are read anew for this picture, so their number is checked again before
        // indexing, although the scene was checked when it was built.
        if (!colors || lamp.colorIndex >= colors->size())
            throwRuntimeError(QStringLiteral("花样帧的灯点数量或时长无效。"));
        const Color& color = (*colors)[lamp.colorIndex];
        // The white channel is added to each of the others and capped: red 200 with white 100
        // gives 255. White alone therefore shows as grey to white.
        painter.setBrush(QColor(std::min(color.r + color.w, 255), std::min(color.g + color.w, 255),
                                std::min(color.b + color.w, 255)));
        // A lamp is at least one pixel wide, so that small lamps in a large design do not fade
        // away.
        const double radius = std::max(layout.scale * lamp.radius, 0.5);
        const QPointF centre = layout.map(lamp.x, lamp.y);
        painter.drawEllipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
    }
    if (!scene.logo.isNull()) {
        // No state is restored afterwards because the logo is the last thing drawn.
        painter.setOpacity(scene.options.logoOpacity);
        painter.drawImage(videoLogoRect(image.size(), scene.logo.size(), scene.options, layout.margin), scene.logo);
    }
    painter.end();
    return image;
}

// Failures give a null image and, where error is given, its text; error is left untouched on
// success. The scene is built anew for each call, including the decoding of base images and logo.
QImage renderEffectVideoPreview(const ProjectDocument& document, std::uint64_t effectIndex, std::uint64_t frameIndex,
                                const VideoExportOptions& options, QString* error)
{
    try {
        const QSize size(options.width, options.height);
        if (size != QSize(1280, 720) && size != QSize(1920, 1080))
            throwRuntimeError(QStringLiteral("视频尺寸无效。"));
        return renderEffectVideoFrame(buildEffectVideoScene(document, effectIndex, options), frameIndex);
    } catch (const std::exception& exception) {
        if (error)
            *error = QString::fromUtf8(exception.what());
    }
    return {};
}

void drawVideoLogo(QImage& frame, const QImage& logo, const VideoExportOptions& options)
{
    // A zero or NaN opacity skips the logo, as does a null image, so callers can pass the result
    // of an empty logo path straight on.
    if (logo.isNull() || !(options.logoOpacity > 0))
        return;
    // The margin here is an unrounded 2 percent of the shorter side, 21.6 for 1920 x 1080, and so
    // differs from the 3 percent used for effect frames.
    const double margin = std::min(frame.width(), frame.height()) * 0.02;
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(options.logoOpacity);
    painter.drawImage(videoLogoRect(frame.size(), logo.size(), options, margin), logo);
}

// An empty string means the options can be used; otherwise the text is the first problem found.
// The cheap checks come first and the full scene last.
QString checkVideoExportOptions(const ProjectDocument& document, std::uint64_t effectIndex,
                                const VideoExportOptions& options)
{
    try {
        // An effect captured from an animation holds colours for the lamp positions of that
        // moment. If the mapping's signature has changed since, the effect has to be captured
        // again. An index out of range passes here and is reported when the scene is built.
        if (effectIndex < document.effects.size() && document.effects[effectIndex].animationSource) {
            const AnimationCanvasMapping mapping = computeAnimationCanvasMapping(document);
            if (mapping.signature != document.effects[effectIndex].animationSource->mappingSignature)
                return QStringLiteral("灯位或边界已修改，请重新采集对应动画效果后输出。");
        }
        const QSize size(options.width, options.height);
        // The finite test is needed beside the range because a NaN fails both comparisons and
        // would otherwise pass as valid.
        if ((size != QSize(1280, 720) && size != QSize(1920, 1080)) || !finite(options.fps) || options.fps < 1 ||
            options.fps > 120)
            return QStringLiteral("视频尺寸或 FPS 无效。请选择 720p/1080p 与 1–120 FPS。");
        if (!finite(options.musicVolume) || options.musicVolume < 0 || options.musicVolume > 2 ||
            !finite(options.musicDelay) || options.musicDelay < 0 || options.musicDelay > 86400)
            return QStringLiteral("音乐音量或开始时间无效。");
        if (!finite(options.logoWidthPercent) || options.logoWidthPercent < 5 || options.logoWidthPercent > 50 ||
            !finite(options.logoOpacity) || options.logoOpacity < 0 || options.logoOpacity > 1)
            return QStringLiteral("Logo 宽度或透明度无效。");
        if (options.audioSampleRate != 44100 && options.audioSampleRate != 48000)
            return QStringLiteral("音频采样率必须为44.1 kHz或48 kHz。");
        if (const QString pathError = checkMp4OutputPath(options.outputPath); !pathError.isEmpty())
            return pathError;
        if (!options.musicFile.isEmpty()) {
            const QFileInfo music(options.musicFile);
            if (!music.exists() || !music.isFile() || !music.isReadable())
                return QStringLiteral("音乐文件不存在或不可读。");
        }
        // The scene itself is thrown away; building it runs the checks on frames, lamps, base
        // images and logo, and their exceptions become the returned text.
        buildEffectVideoScene(document, effectIndex, options);
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    }
    return {};
}

} // namespace orvane
