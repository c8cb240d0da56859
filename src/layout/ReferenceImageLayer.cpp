// Reference-image layers: the loader checks the cheap limits before reading and decoding, and the
// geometry helpers share one mapping between design points and image pixels.
#include "layout/ReferenceImageLayer.h"

#include "storage/BoundedFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QUuid>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace orvane {

namespace {

// These match what the project validation accepts, so a loaded layer can always be added.
constexpr std::size_t MaxDesignLayers = 256;
constexpr qint64 MaxImageFileBytes = 33554432; // 32 MiB
// The side limit alone would admit 16384 x 16384, so the area is limited as well: 16384 x 1953 is
// 31997952 pixels and passes, 16384 x 1954 is 32014336 and is refused.
constexpr int MaxImageSide = 16384;
constexpr std::int64_t MaxImagePixels = 32000000;
constexpr std::uint64_t MaxProjectImagePixels = 64000000;
constexpr qsizetype MaxLayerNameUnits = 256;

// Tolerance in image pixels, not design units, so that rounding does not reject a point picked
// right on the image's edge.
constexpr double PixelMargin = 0.001;
constexpr double MaxCalibrationDistance = 1e12;
// Smallest distance between the two calibration points, in design units; it also keeps the divisor
// of the new scale away from zero.
constexpr double MinPointSeparation = 1e-6;
constexpr double MinScale = 1e-6;
constexpr double MaxScale = 1e6;
constexpr double MaxLayerPosition = 1e12;

// Decodes explicitly as UTF-8 because the literals passed in hold Chinese text.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The file name without its last suffix, at most 256 UTF-16 units (never half a surrogate pair),
// trimmed; a name that ends up empty reads "底图". (Most file systems cap names at 255 bytes, so the
// cut matters only where longer names exist.)
std::string layerName(const QFileInfo& file)
{
    QString name = file.completeBaseName();
    if (name.size() > MaxLayerNameUnits) {
        qsizetype cut = MaxLayerNameUnits;
        // With a high surrogate at index 255 the cut moves to 255 units, dropping the whole pair.
        // Trimming follows the cut, so a space left at the new end goes too.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    name = name.trimmed();
    if (name.isEmpty())
        name = text("底图");
    return name.toStdString();
}

// Layers of another kind or without a positive size count as 0. Both sides are widened before
// multiplying, since the product of two ints could overflow.
std::uint64_t imagePixels(const DesignLayer& layer)
{
    if (layer.kind != DesignLayer::ReferenceImageKind || layer.pixelWidth <= 0 || layer.pixelHeight <= 0)
        return 0;
    return std::uint64_t(layer.pixelWidth) * std::uint64_t(layer.pixelHeight);
}

// Sum of the reference-image pixels; each layer holds below 2^62, so stopping above the limit
// keeps the sum from wrapping.
std::uint64_t projectImagePixels(const std::vector<DesignLayer>& layers)
{
    std::uint64_t total = 0;
    for (const DesignLayer& layer : layers) {
        total += imagePixels(layer);
        // After an early stop the result is only a lower bound of the real sum, which is enough
        // for a caller that compares it with the same limit.
        if (total > MaxProjectImagePixels)
            break;
    }
    return total;
}

bool finiteWithin(double value, double magnitude)
{
    return std::isfinite(value) && std::abs(value) <= magnitude;
}

} // namespace

// Returns either the finished layer or a refusal text. The given layers are only read, for their
// number and pixel total; adding the new layer is left to the caller. Checks run from cheap to
// costly: layer count, suffix, bounded read, image size, and the full decode last.
ReferenceImageLoad loadReferenceImageLayer(const QString& path, const std::vector<DesignLayer>& layers)
{
    // The new layer needs a slot of its own, so 255 existing layers pass and 256 are refused.
    if (layers.size() >= MaxDesignLayers)
        return text("设计图层数量已达 256 层上限。");

    const QFileInfo info(path);
    // Lower case and a single spelling for JPEG matter beyond this check: the suffix later selects
    // the decoder and is stored as the layer's image format, so "JPEG" ends up as ".jpg".
    QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("jpeg"))
        suffix = QStringLiteral("jpg");
    if (suffix != QLatin1String("png") && suffix != QLatin1String("jpg") && suffix != QLatin1String("bmp"))
        return text("底图仅支持 PNG、JPG 和 BMP。");

    const BoundedFileRead read = readBoundedFile(path, MaxImageFileBytes);
    if (read.fault == BoundedFileFault::CannotOpen || read.fault == BoundedFileFault::ReadFailed)
        return text("无法读取底图：%1").arg(read.reason);
    if (read.fault == BoundedFileFault::NotRegular)
        return notRegularFileText(path);
    // Catches the faults not named above as well as an empty file, which reads without a fault but
    // holds no image.
    if (!read.ok() || read.bytes.isEmpty())
        return text("底图文件须介于 1 字节与 32 MiB 之间。");
    const QByteArray& bytes = read.bytes;

    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly))
        return text("无法检查底图数据。");

    // The suffix names the decoder: a file whose content is another format is refused.
    QImageReader reader(&device, suffix.toLatin1());
    reader.setAutoDetectImageFormat(false);
    // Asks for the size before any pixels are decoded, so an oversized image is refused without
    // allocating its bitmap. When the size cannot be determined, QSize is invalid with sides of -1
    // and fails the lower bound below.
    const QSize pixels = reader.size();
    if (pixels.width() < 1 || pixels.width() > MaxImageSide || pixels.height() < 1 || pixels.height() > MaxImageSide ||
        std::int64_t(pixels.width()) * pixels.height() > MaxImagePixels)
        return text("底图像素尺寸超过支持范围。");
    // The limit itself is allowed: 40000000 existing pixels plus a new image of 24000000 pass, and
    // one pixel more is refused.
    if (projectImagePixels(layers) + std::uint64_t(pixels.width()) * std::uint64_t(pixels.height()) >
        MaxProjectImagePixels)
        return text("工程底图总像素数超过 6400 万。");

    // Decoded once to prove the file is a whole image; the layer keeps the file's bytes.
    if (reader.read().isNull())
        return text("底图解码失败：%1").arg(reader.errorString());

    DesignLayer layer;
    layer.id = "image-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    layer.name = layerName(info);
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.visible = true;
    layer.locked = true;
    // Stored with a leading dot, unlike the bare suffix given to the reader.
    layer.imageFormat = "." + suffix.toStdString();
    // Held as shared const data, so copies of the layer refer to the same bytes instead of
    // duplicating up to 32 MiB.
    layer.imageData = std::make_shared<const QByteArray>(bytes);
    layer.pixelWidth = pixels.width();
    layer.pixelHeight = pixels.height();
    // At scale 1 one image pixel covers one design unit, with the unrotated image's corner at the
    // origin, until calibration changes scale and position.
    layer.x = 0;
    layer.y = 0;
    layer.scale = 1;
    layer.rotation = 0;
    layer.opacity = 0.5;
    return layer;
}

// Inverts the layer's placement: layer.x and layer.y are the corner of the scaled image before
// rotation, and the rotation turns it about its centre. Example: a 100 x 50 image at (0, 0) with
// scale 2 and rotation 90 has its centre at (100, 50); the point (100, 150) gives dx 0 and dy 100,
// hence u = 50 + 100 / 2 = 100 and v = 25, the middle of the right edge.
std::optional<QPointF> referenceImagePixelAt(const DesignLayer& layer, double x, double y)
{
    // A scale of zero or below is refused here because the mapping divides by it.
    if (layer.kind != DesignLayer::ReferenceImageKind || layer.pixelWidth < 1 || layer.pixelHeight < 1 ||
        !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(layer.scale) || layer.scale <= 0 ||
        !std::isfinite(layer.rotation) || !std::isfinite(layer.x) || !std::isfinite(layer.y))
        return std::nullopt;

    const double width = layer.pixelWidth;
    const double height = layer.pixelHeight;
    const double dx = x - (layer.x + layer.scale * width / 2);
    const double dy = y - (layer.y + layer.scale * height / 2);
    const double phi = layer.rotation * std::numbers::pi / 180;
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    const double u = width / 2 + (dx * c + dy * s) / layer.scale;
    const double v = height / 2 + (-dx * s + dy * c) / layer.scale;
    // The result is not clamped: a coordinate may lie up to 0.001 outside the image or equal its
    // width or height, so it must be bounded before it serves as a pixel index.
    if (!std::isfinite(u) || !std::isfinite(v) || u < -PixelMargin || u > width + PixelMargin || v < -PixelMargin ||
        v > height + PixelMargin)
        return std::nullopt;
    return QPointF(u, v);
}

// Rescales the layer so that the two picked points end up `distance` apart, and moves it so that
// the image pixel under the first point stays there. Rotation is kept. The layer is written only
// after the last check, so a refusal leaves it unchanged.
std::optional<std::string> calibrateReferenceLayer(DesignLayer& layer, double x1, double y1, double x2, double y2,
                                                   double distance)
{
    try {
        if (!std::isfinite(distance) || distance <= 0 || distance > MaxCalibrationDistance)
            throw std::invalid_argument("两点实际距离必须是有效正数。");
        // Also vets the layer itself, as the mapping yields nothing for another kind, an empty
        // size or a scale that is not positive. Only the first point's pixel is needed later; the
        // second is just tested for being on the image.
        const std::optional<QPointF> first = referenceImagePixelAt(layer, x1, y1);
        if (!first || !referenceImagePixelAt(layer, x2, y2))
            throw std::invalid_argument("两个标定点必须在底图范围内。");
        const double picked = std::hypot(x2 - x1, y2 - y1);
        if (picked < MinPointSeparation)
            throw std::invalid_argument("两个标定点必须不同。");
        // Scales the current factor by wanted over picked distance: with scale 2, points 50 apart
        // and a distance of 200, k is 8.
        const double k = distance * layer.scale / picked;
        if (!std::isfinite(k) || k < MinScale || k > MaxScale)
            throw std::invalid_argument("标定后的底图比例超出允许范围。");

        const double width = layer.pixelWidth;
        const double height = layer.pixelHeight;
        // Offset of the fixed pixel from the image centre, in pixels, because the rotation acts
        // about the centre.
        const double a = first->x() - width / 2;
        const double b = first->y() - height / 2;
        const double phi = layer.rotation * std::numbers::pi / 180;
        const double c = std::cos(phi);
        const double s = std::sin(phi);
        // Solves the placement for the corner with the new scale. A 100 x 50 image at (0, 0),
        // scale 1, unrotated, with points (10, 10) and (30, 10) and distance 40 gives k = 2, a =
        // -40 and b = -15, so the corner becomes (-10, -10). Pixel (10, 10) then still lies at
        // (10, 10), and pixel (30, 10) moves to (50, 10), 40 away.
        const double newX = x1 - k * a * c + k * b * s - k * width / 2;
        const double newY = y1 - k * a * s - k * b * c - k * height / 2;
        if (!finiteWithin(newX, MaxLayerPosition) || !finiteWithin(newY, MaxLayerPosition))
            throw std::invalid_argument("标定后的底图位置超出允许范围。");

        layer.x = newX;
        layer.y = newY;
        layer.scale = k;
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace orvane
