// Template export.
#include "effects/SamplingTemplate.h"

#include "effects/OutputLamps.h"
#include "model/ProjectDocument.h"
#include "model/ProjectDocumentValidation.h"
#include "storage/BoundedFile.h"
#include "storage/TemplateMappingJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QSaveFile>

#include <zlib.h>

#include <cmath>

namespace orvane {

namespace {

// Draws the lamp layout into a bitmap and records where each lamp falls in it. The export takes
// the lamp bounds, derives one scale from the requested width, widens the bounds by the margin,
// and then draws and records the lamps in a single pass. The bitmap is committed first, because
// the configuration holds the checksum of the file as it lies on disk. The returned profile and
// the written configuration describe the same frame. The bounds, checksum and JSON helpers also
// serve callers outside the export.
constexpr int MaxSide = 8192;
constexpr qint64 MaxPixels = 16777216;
constexpr qint64 CrcChunkBytes = 1048576;
// Far above any template bitmap (16,777,216 pixels of four bytes) and its header.
constexpr qint64 MaxCrcFileBytes = 268435456;

// One refusal in both languages, as UTF-8 text; refuse picks the one to show.
struct Message {
    const char* chinese;
    const char* english;
};

const Message NotBmp{"请指定 BMP 底图文件。", "Choose a BMP template file."};
const Message NoLayout{"请先布灯或导入有效的灯点图。", "Create or import a valid light layout first."};
const Message BadSize{"底图尺寸或边距无效，总像素不能超过 16,777,216。",
                      "Invalid template dimensions or margin. Total pixels must not exceed 16,777,216."};
const Message BadBounds{"灯点边界无效。", "Invalid light bounds."};
const Message NotProportional{"底图宽高必须保持灯点边框比例。",
                              "Keep the template dimensions proportional to the light bounds."};
const Message NoMemory{"内存不足，无法生成底图。", "Not enough memory to create the template."};
const Message LampOutside{"灯点超出底图边框，请检查尺寸与边距。",
                          "A light falls outside the template. Check dimensions and margins."};
const Message BitmapNotSaved{"底图保存失败，请检查目标目录和磁盘空间。",
                             "Cannot save the template. Check the destination and free disk space."};
const Message MappingNotSaved{"映射配置保存失败，请重新导出底图以生成配套配置。",
                              "Cannot save the mapping. Export the template again to create a matching configuration."};

// Returns the empty result itself, so a caller can report and leave in one statement. A null error
// pointer is allowed and drops the text.
std::optional<SamplingProfile> refuse(const Message& message, QString* error, bool english)
{
    if (error)
        *error = QString::fromUtf8(english ? message.english : message.chinese);
    return std::nullopt;
}

bool saveBitmap(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "BMP")) {
        // Cancelling discards the temporary file, so a bitmap already at this path stays as it
        // was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

SamplingProfile samplingProfileFromLampBounds(const LightGraphList& lines)
{
    // Starting from infinities lets the first lamp set all four edges. Lamps at x 10 with radius 2
    // and x 30 with radius 5 give left 8 and width 27. With no lamps the width comes out as minus
    // infinity, so callers check the lamp count first.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const LightGraph& line : lines) {
        for (const LightPoint& lamp : line.points) {
            minX = std::min(minX, lamp.x - lamp.radius);
            minY = std::min(minY, lamp.y - lamp.radius);
            maxX = std::max(maxX, lamp.x + lamp.radius);
            maxY = std::max(maxY, lamp.y + lamp.radius);
        }
    }
    SamplingProfile profile;
    profile.enabled = true;
    profile.gridCenter = false;
    profile.left = minX;
    profile.top = minY;
    profile.width = maxX - minX;
    profile.height = maxY - minY;
    profile.gridOriginX = 0;
    profile.gridOriginY = 0;
    profile.gridStep = 20;
    return profile;
}

std::optional<std::uint32_t> fileCrc32(const QString& path)
{
    // A regular file only: a pipe named like the template would never end.
    QFile file;
    if (!openBoundedFile(file, path, MaxCrcFileBytes).ok())
        return std::nullopt;
    QByteArray chunk(CrcChunkBytes, Qt::Uninitialized);
    // This call form yields the starting value that zlib expects; each chunk then continues from
    // the previous result.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(got));
    }
    // A read of zero bytes ends the loop, so the error state is checked before the sum is taken as
    // covering the whole file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return std::uint32_t(crc);
}

bool writeJsonFile(const QString& path, const QJsonObject& object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write is a failure too; cancelling keeps the previous file in place.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString templateConfigurationPath(const QString& bitmapPath)
{
    const QFileInfo info(bitmapPath);
    // The complete base name drops only the last suffix, so "panel.v2.bmp" gives
    // "panel.v2bmpconfig.json", with no dot before the added part.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("bmpconfig.json"));
}

std::optional<SamplingProfile> exportSamplingTemplate(const ProjectDocument& document, const QString& bitmapPath,
                                                      QSize pixelSize, int marginPixels, QString* error, bool english)
{
    if (error)
        error->clear();
    if (bitmapPath.isEmpty() || QFileInfo(bitmapPath).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0)
        return refuse(NotBmp, error, english);
    // Later steps rely on this: without a lamp the bounds would be infinite.
    if (outputLampCount(document) == 0 || !document.validate().empty())
        return refuse(NoLayout, error, english);
    const int w = pixelSize.width();
    const int h = pixelSize.height();
    // The products are computed in 64 bits so that large arguments cannot overflow. Twice the
    // margin must stay below the shorter side, which keeps the drawable area, and with it the
    // scale, above zero.
    if (w < 1 || h < 1 || w > MaxSide || h > MaxSide || qint64(w) * h > MaxPixels || marginPixels < 0 ||
        2 * qint64(marginPixels) >= std::min(w, h))
        return refuse(BadSize, error, english);

    SamplingProfile profile = samplingProfileFromLampBounds(*document.graphs);
    if (!isValidSamplingProfile(profile))
        return refuse(BadBounds, error, english);
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->version = 2;
    mapping->pixelWidth = w;
    mapping->pixelHeight = h;
    mapping->positions.reserve(outputLampCount(document));

    // The width alone fixes the scale, and the height must then agree within half a pixel. Bounds
    // of 200 by 100 in a bitmap 420 wide with margin 10 give (420 - 20) / 200 = 2, so the height
    // has to be 100 * 2 + 20 = 220.
    const double scale = (w - 2.0 * marginPixels) / profile.width; // pixels per design unit
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(std::abs(h - (profile.height * scale + 2.0 * marginPixels)) <= 0.500001))
        return refuse(NotProportional, error, english);
    // Moves the frame from the lamp bounds out to the bitmap edges. In the example above the
    // margin is 10 / 2 = 5 units, and the width becomes 420 / 2 = 210, which is 200 plus 5 on both
    // sides. The scale must be computed before this, from the unwidened width.
    profile.left -= marginPixels / scale;
    profile.top -= marginPixels / scale;
    profile.width = w / scale;
    profile.height = h / scale;

    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return refuse(NoMemory, error, english);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // The corner at w - 2 gives a rectangle w - 1 wide; the outline is drawn one pixel beyond
        // that, which puts it on the last column, w - 1, and likewise on the last row.
        painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, h - 2)));
        for (const LightGraph& line : *document.graphs) {
            for (const LightPoint& lamp : line.points) {
                const double qx = (lamp.x - profile.left) * scale;
                const double qy = (lamp.y - profile.top) * scale;
                const double column = std::floor(qx);
                const double row = std::floor(qy);
                if (!(column >= 0 && column < w && row >= 0 && row < h))
                    return refuse(LampOutside, error, english);
                // Positions keep their fractions and follow the order of the lamps, which
                // templateMatchesLamps depends on when the configuration is loaded. Only the
                // drawing uses the floored pixel.
                mapping->positions.push_back(TemplateMapping::Position{lamp.lampId, lamp.x, lamp.y, qx, qy});
                const double pixelRadius = scale * lamp.radius;
                const int x = int(column);
                const int y = int(row);
                // A small lamp becomes one pixel in its own colour: radius 0.9 at scale 2 is 1.8
                // pixels. Larger ones get a black outline around that pixel.
                if (pixelRadius < 2) {
                    painter.fillRect(x, y, 1, 1, QColor(lamp.color.r, lamp.color.g, lamp.color.b));
                } else {
                    // Large radii still draw within the bitmap's clip; the rounding keeps them in int range.
                    const int r = int(std::min(std::round(pixelRadius), double(4 * MaxSide)));
                    painter.drawEllipse(QRect(x - r, y - r, 2 * r, 2 * r));
                }
            }
        }
    }

    if (!saveBitmap(image, bitmapPath))
        return refuse(BitmapNotSaved, error, english);
    // Reads the committed file back, so the checksum covers the header and pixels exactly as
    // stored.
    const std::optional<std::uint32_t> crc = fileCrc32(bitmapPath);
    if (!crc)
        return refuse(MappingNotSaved, error, english);
    const QJsonObject configuration{
        {QStringLiteral("format"), QStringLiteral("OrvaneTemplateMapping")},
        {QStringLiteral("version"), 2},
        {QStringLiteral("bitmap"), QFileInfo(bitmapPath).fileName()},
        {QStringLiteral("bitmapCrc32"), QString::number(*crc, 16)},
        {QStringLiteral("left"), profile.left},
        {QStringLiteral("top"), profile.top},
        {QStringLiteral("width"), profile.width},
        {QStringLiteral("height"), profile.height},
        {QStringLiteral("marginPixels"), marginPixels},
        {QStringLiteral("yDirection"), QStringLiteral("down")},
        {QStringLiteral("rounding"), QStringLiteral("floor-at-sampling")},
        {QStringLiteral("mapping"), templateMappingToJson(*mapping)},
    };
    if (!writeJsonFile(templateConfigurationPath(bitmapPath), configuration))
        return refuse(MappingNotSaved, error, english);

    // Moved last, since the configuration above still reads the mapping.
    profile.templateMapping = std::move(mapping);
    return profile;
}

} // namespace orvane
