// Reading the cloud project preview file and its frame pages.
#include "cloud/content/CloudPreviewFormat.h"

#include "cloud/client/CloudResponse.h"
#include "storage/BoundedFile.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvane {

namespace {

// Turns a cloud project preview into checked values, throwing when one does not fit. The file's
// bytes go through parseCloudPreview; selectCloudPreviewPattern then yields one pattern's playback
// numbers and writes a slot into each lamp. Schema 1 holds its frames inside the pattern, while
// schema 2 shares one slot list and gets its frames in pages, asked for with cloudFramePagePath
// and checked by checkCloudFramePage against the selected pattern's numbers.
// decodeCloudPreviewFrame answers bad text with empty bytes instead of throwing. No result is kept
// between calls, so the caller carries document and selection along.
[[noreturn]] void refuse(const char* source)
{
    throw std::runtime_error(source);
}

// A JSON number holding a whole value within [low, high].
bool wholeNumberIn(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::floor(number) && number >= low && number <= high;
}

// A lamp coordinate: missing (or null) reads as 0; anything else must be a finite number.
bool coordinate(const QJsonValue& value, double& out)
{
    if (value.isUndefined() || value.isNull()) {
        out = 0;
        return true;
    }
    // Text, booleans and objects read as NaN, so the one finiteness test refuses them too.
    out = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    return std::isfinite(out);
}

CloudPreviewLamp readLamp(const QJsonValue& value)
{
    static const QString idKey = QStringLiteral("id");
    static const QString xKey = QStringLiteral("x");
    static const QString yKey = QStringLiteral("y");
    static const QString radiusKey = QStringLiteral("radius");
    static const QString rgbKey = QStringLiteral("rgb");
    if (!value.isObject())
        refuse("灯点记录无效。");
    const QJsonObject object = value.toObject();
    CloudPreviewLamp lamp;
    lamp.id = object.value(idKey).toString();
    const QJsonValue rgbValue = object.value(rgbKey);
    const QJsonArray rgb = rgbValue.toArray();
    lamp.radius = object.value(radiusKey).toDouble(std::numeric_limits<double>::quiet_NaN());
    // coordinate() fills lamp.x and lamp.y while this condition is evaluated. A short circuit
    // leaves them at 0, but then refuse() throws and the lamp is dropped.
    if (lamp.id.isEmpty() || !rgbValue.isArray() || rgb.size() != 3 || !coordinate(object.value(xKey), lamp.x) ||
        !coordinate(object.value(yKey), lamp.y) || !std::isfinite(lamp.radius) || lamp.radius <= 0)
        refuse("灯点坐标、半径或颜色无效。");
    int channels[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QJsonValue channel = rgb.at(i);
        if (!channel.isDouble())
            refuse("灯点颜色无效。");
        // 255 passes; 256 and 12.5 are refused here, so the int conversion below loses nothing.
        if (!wholeNumberIn(channel, 0, 255))
            refuse("灯点颜色超出范围。");
        channels[i] = int(channel.toDouble());
    }
    lamp.colour = QColor(channels[0], channels[1], channels[2]);
    return lamp;
}

} // namespace

QByteArray readCloudPreviewFile(const QString& path)
{
    // The one bounded reader: regular files only, and a file that grows while it is read still
    // stops at the cap.
    BoundedFileRead read = readBoundedFile(path, CloudPreviewMaxFileBytes);
    if (!read.ok())
        refuse("无法读取工程预览，或文件超过 128 MiB。");
    // A member of a local is not moved implicitly on return; without std::move it would be copied.
    return std::move(read.bytes);
}

CloudPreviewDocument parseCloudPreview(const QByteArray& json, bool haveClient)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        refuse("工程预览不是有效 JSON 对象。");
    const QJsonObject root = parsed.object();
    // A missing or non-array value reads as an empty array. The size check below refuses that for
    // lamps but accepts it for patterns.
    const QJsonArray lamps = root.value(QStringLiteral("lamps")).toArray();
    CloudPreviewDocument document;
    document.patterns = root.value(QStringLiteral("patterns")).toArray();
    // A missing, textual or fractional schema reads as 0 and is refused below.
    const int schema = root.value(QStringLiteral("preview_schema")).toInt(0);
    document.paged = schema == 2;
    document.framesUrl = root.value(QStringLiteral("frames_url")).toString();
    document.versionId = root.value(QStringLiteral("version_id")).toString();
    // Frame pages are requested from framesUrl with versionId in the query, so both must have the
    // expected form before a paged preview is accepted.
    const bool pagedServable = haveClient && document.framesUrl.startsWith(QStringLiteral("/api/v1/assets/")) &&
                               document.framesUrl.endsWith(QStringLiteral("/frames/")) &&
                               isUuidString(document.versionId);
    // The counts are limited before any lamp is read, so the reserve below stays within
    // CloudPreviewMaxLamps.
    if ((schema != 1 && schema != 2) || (document.paged && !pagedServable) || lamps.isEmpty() ||
        lamps.size() > CloudPreviewMaxLamps || document.patterns.size() > CloudPreviewMaxPatterns)
        refuse("工程预览版本或规模不支持。");

    // Starting from infinities lets the first lamp set all four bounds: x 10 with radius 2 gives
    // minX 8 and maxX 12. The list is known to be non-empty here.
    document.minX = document.minY = std::numeric_limits<double>::infinity();
    document.maxX = document.maxY = -std::numeric_limits<double>::infinity();
    document.lamps.reserve(std::size_t(lamps.size()));
    for (const QJsonValue& value : lamps) {
        CloudPreviewLamp lamp = readLamp(value);
        document.minX = std::min(document.minX, lamp.x - lamp.radius);
        document.minY = std::min(document.minY, lamp.y - lamp.radius);
        document.maxX = std::max(document.maxX, lamp.x + lamp.radius);
        document.maxY = std::max(document.maxY, lamp.y + lamp.radius);
        document.lamps.push_back(std::move(lamp));
    }
    // Entries are not checked here; selectCloudPreviewPattern refuses non-text ones when a pattern
    // is chosen.
    document.sharedSlots = root.value(QStringLiteral("lamp_ids_by_slot")).toArray();
    return document;
}

CloudPreviewPattern selectCloudPreviewPattern(const CloudPreviewDocument& document, int index,
                                              std::vector<CloudPreviewLamp>& lamps)
{
    // An index out of range reads as an empty object: an inline preview then gives a pattern with
    // no frames, a paged one is refused for its missing frame_count.
    const QJsonObject pattern = document.patterns.at(index).toObject();
    const QJsonArray slots =
        document.paged ? document.sharedSlots : pattern.value(QStringLiteral("lamp_ids_by_slot")).toArray();
    CloudPreviewPattern selected;
    selected.fps = pattern.value(QStringLiteral("fps")).toDouble(30);
    if (slots.size() > CloudPreviewMaxSlots || !std::isfinite(selected.fps) || selected.fps < 1 || selected.fps > 120)
        refuse("帧率或帧规模无效。");

    QHash<QString, int> slotOfId;
    slotOfId.reserve(slots.size());
    for (int slot = 0; slot < slots.size(); ++slot) {
        const QJsonValue entry = slots.at(slot);
        if (!entry.isString())
            refuse("灯点映射无效。");
        slotOfId.insert(entry.toString(), slot); // a later entry of the same id wins
    }
    // Each lamp is rewritten, so those the new pattern does not list lose the slot of an earlier
    // selection.
    for (CloudPreviewLamp& lamp : lamps)
        lamp.slot = slotOfId.value(lamp.id, -1);

    selected.slotCount = int(slots.size());
    if (document.paged) {
        // The defaults -1 and 0 lie outside the ranges checked below, so a paged pattern that
        // lacks either number is refused.
        selected.frameCount = pattern.value(QStringLiteral("frame_count")).toInt(-1);
        selected.framesPerPage = pattern.value(QStringLiteral("frames_per_page")).toInt(0);
    } else {
        selected.frames = pattern.value(QStringLiteral("frames_rgb_base64")).toArray();
        selected.frameCount = int(selected.frames.size());
    }
    if (selected.frameCount < 0 || selected.frameCount > CloudPreviewMaxFrames ||
        (document.paged && (selected.framesPerPage < 1 || selected.framesPerPage > CloudPreviewMaxFramesPerPage)))
        refuse("工程帧页索引无效。");
    // 30 fps gives 33 ms, 60 gives 17 and 120 gives 8; the rounding makes playback by this
    // interval slightly off the nominal rate.
    selected.intervalMs = std::max(1, int(std::lround(1000.0 / selected.fps)));
    return selected;
}

QByteArray decodeCloudPreviewFrame(const QJsonValue& frame)
{
    // A value that is not text becomes an empty string and so empty bytes. The length is not
    // compared with the slot count here.
    const auto decoded =
        QByteArray::fromBase64Encoding(frame.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

QString cloudFramePagePath(const QString& framesUrl, const QString& versionId, int pattern, int page)
{
    // The arg() calls bind to the literal alone, so a percent sign in framesUrl is never taken for
    // a placeholder.
    return framesUrl + QStringLiteral("?preview_version=%1&pattern=%2&page=%3")
                           .arg(QString::fromLatin1(QUrl::toPercentEncoding(versionId)))
                           .arg(pattern)
                           .arg(page);
}

CloudFramePage checkCloudFramePage(const QJsonObject& reply, const QString& versionId, int framesPerPage,
                                   int frameCount)
{
    const QJsonValue version = reply.value(QStringLiteral("version_id"));
    const QJsonValue first = reply.value(QStringLiteral("first_frame"));
    CloudFramePage page;
    page.frames = reply.value(QStringLiteral("frames_rgb_base64")).toArray();
    page.durations = reply.value(QStringLiteral("durations_ms")).toArray();
    // framesPerPage is tested here because the remainder below would otherwise divide by zero, and
    // first_frame because it is converted to int next.
    if (!version.isString() || version.toString() != versionId || framesPerPage < 1 ||
        !wholeNumberIn(first, 0, CloudPreviewMaxFrames) || page.frames.isEmpty() ||
        page.frames.size() > framesPerPage || page.durations.size() != page.frames.size())
        refuse("云端帧页格式无效。");
    page.firstFrame = int(first.toDouble());
    // A page must start on a page boundary and end within the pattern. With 64 frames per page and
    // 150 frames, start 128 with 22 frames passes, while 23 frames, or a start at 100, is refused.
    if (page.firstFrame % framesPerPage != 0 || page.firstFrame + page.frames.size() > frameCount)
        refuse("云端帧页格式无效。");
    for (const QJsonValue& duration : page.durations)
        if (!wholeNumberIn(duration, 1, 60000))
            refuse("云端帧时长无效。");
    return page;
}

} // namespace orvane
