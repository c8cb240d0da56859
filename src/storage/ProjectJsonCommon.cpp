// Shared project JSON sub-objects: colours, Bezier paths and design layers with
// embedded reference images.
#include "storage/ProjectJsonCommon.h"

#include "model/ProjectDocumentValidation.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QLatin1String>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvane {

namespace {

// A list of 256 layers still passes, and designLayersFromJson checks the count before it sums or
// reads any image.
constexpr int maxDesignLayers = 256;
// Padded Base64 spends four characters on each started group of three bytes: 33554432 bytes make
// 11184811 groups, hence 44739244 characters.
constexpr qsizetype maxImageBase64Length = 44739244; // Base64 length of 32 MiB
// Still needed beside the text limit: 44739244 characters without padding decode to 33554433
// bytes, one too many.
constexpr qsizetype maxImageBytes = 33554432;        // 32 MiB
constexpr int maxImageSide = 16384;
// Tighter than the side limit alone: an image 16384 pixels wide may be at most 1953 high.
constexpr qint64 maxImagePixels = 32000000;
constexpr std::uint64_t maxProjectImagePixels = 64000000;

// The number is cut to an int before it is clamped, so 300 gives 255, -5 gives 0 and 127.9 gives
// 127. A value outside the int range, such as 1e12, gives the fallback instead of 255.
std::uint8_t channelFromJson(const QJsonObject& object, const char* key, std::uint8_t fallback)
{
    const int value = truncatedInt32(jsonNumber(object, key, fallback), fallback);
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// A missing member and one that is not a string both come back empty, so callers that must tell
// them apart look at the QJsonValue themselves.
QString stringMember(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

std::string utf8Member(const QJsonObject& object, const char* key)
{
    return stringMember(object, key).toStdString();
}

// Missing, non-numeric and out-of-range sides become -1, which readReferenceImage refuses and
// recordedProjectPixels counts as nothing.
int recordedSide(const QJsonObject& object, const char* key)
{
    return truncatedInt32(jsonNumber(object, key, -1), -1);
}

// Pixels of every reference image as their layers record them, which is what validation adds up
// (an image whose header gives another size is refused while it is read).
std::uint64_t recordedProjectPixels(const QJsonArray& layers)
{
    std::uint64_t total = 0;
    for (const QJsonValue& entry : layers) {
        // An entry that is no object turns into an empty one and is skipped here; the reading loop
        // of designLayersFromJson refuses it later.
        const QJsonObject layer = entry.toObject();
        if (stringMember(layer, "Kind") != QLatin1String("reference"))
            continue;
        // Negative sides are raised to 0 before the cast, or -1 would become a huge unsigned
        // factor. Both factors are widened first, since the product of two ints can exceed an int.
        total += std::uint64_t(std::max(recordedSide(layer, "PixelWidth"), 0)) *
                 std::uint64_t(std::max(recordedSide(layer, "PixelHeight"), 0));
    }
    return total;
}

// Checks one embedded reference image and, when `decode` is set, decodes it to prove it sound;
// only the encoded bytes are kept. The size in the image's header is checked before any pixel.
void readReferenceImage(const QJsonObject& object, DesignLayer& layer, bool decode)
{
    // Case and the two JPEG spellings are folded, so the layer, the image reader and a later save
    // all use one name: ".JPEG" becomes ".jpg".
    QString format = stringMember(object, "ImageFormat").toLower();
    if (format == QLatin1String(".jpeg"))
        format = QStringLiteral(".jpg");
    layer.imageFormat = format.toStdString();

    const QByteArray text = stringMember(object, "ImageData").toLatin1();
    // The length is checked before decoding, so oversized text never gets a decoded buffer.
    if (text.isEmpty() || text.size() > maxImageBase64Length)
        throw std::invalid_argument("嵌入底图大小无效。");
    // With this option a foreign character fails the decoding instead of being skipped, and the
    // result tests false.
    const auto decoding = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& bytes = decoding.decoded;
    // Encoding the bytes again must give the same text, so each image has one accepted spelling.
    // "QR==" holds the single byte 'A', whose encoding is "QQ==", and is refused.
    if (!decoding || bytes.isEmpty() || bytes.size() > maxImageBytes || bytes.toBase64() != text)
        throw std::invalid_argument("嵌入底图 Base64 数据无效。");

    // The recorded sides must be valid by themselves before they are compared with the image,
    // because the project's pixel sum is built from them.
    const int width = recordedSide(object, "PixelWidth");
    const int height = recordedSide(object, "PixelHeight");
    if (width < 1 || width > maxImageSide || height < 1 || height > maxImageSide ||
        qint64(width) * height > maxImagePixels)
        throw std::invalid_argument("嵌入底图像素尺寸无效。");

    QBuffer device;
    // The data has to be set before the buffer is opened; an open QBuffer ignores setData.
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly))
        throw std::invalid_argument("无法读取嵌入底图。");
    // Drops the leading dot, so ".png" names the reader format "png"; a format with nothing after
    // its first character is refused.
    const QByteArray readerFormat = format.mid(1).toLatin1();
    if (readerFormat.isEmpty())
        throw std::invalid_argument("嵌入底图解码失败或尺寸与记录不符。");
    QImageReader reader(&device, readerFormat);
    // Without detection the recorded format alone chooses the decoder, so bytes of another kind do
    // not pass under a wrong ImageFormat.
    reader.setAutoDetectImageFormat(false);
    // A header that cannot be read gives an invalid size, which never equals sides of at least 1,
    // so it is refused here as well.
    if (reader.size() != QSize(width, height))
        throw std::invalid_argument("嵌入底图解码失败或尺寸与记录不符。");
    // A good header can precede damaged pixels, which only a full read reveals. The decoded
    // picture is dropped at the end of this block.
    if (decode) {
        const QImage image = reader.read();
        if (image.isNull() || image.size() != QSize(width, height))
            throw std::invalid_argument("嵌入底图解码失败或尺寸与记录不符。");
    }

    // The bytes are kept as they arrived and not encoded anew from the picture, so a save writes
    // the same Base64 again.
    layer.imageData = std::make_shared<const QByteArray>(bytes);
    layer.pixelWidth = width;
    layer.pixelHeight = height;
    layer.x = jsonNumber(object, "X", 0);
    layer.y = jsonNumber(object, "Y", 0);
    layer.scale = jsonNumber(object, "Scale", 1);
    const double rotation = jsonNumber(object, "Rotation", 0);
    // Brings the angle into one turn. Floor, unlike truncation, also lifts negative angles: -90
    // gives -90 + 360 = 270, and 725 gives 725 - 720 = 5.
    layer.rotation = rotation - 360.0 * std::floor(rotation / 360.0);
    layer.opacity = jsonNumber(object, "Opacity", 0.5);
}

} // namespace

// Written as an object because the packed number that colorFromJson also reads has no room for
// white.
QJsonObject colorToJson(const Color& color)
{
    return QJsonObject{
        {QStringLiteral("red"), int(color.r)},   {QStringLiteral("green"), int(color.g)},
        {QStringLiteral("blue"), int(color.b)},  {QStringLiteral("alpha"), int(color.a)},
        {QStringLiteral("white"), int(color.w)},
    };
}

Color colorFromJson(const QJsonValue& value, const Color& fallback)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Starting from the fallback lets a partial object change only what it names: {"red": 10}
        // keeps the other four channels.
        Color color = fallback;
        color.r = channelFromJson(object, "red", fallback.r);
        color.g = channelFromJson(object, "green", fallback.g);
        color.b = channelFromJson(object, "blue", fallback.b);
        color.a = channelFromJson(object, "alpha", fallback.a);
        color.w = channelFromJson(object, "white", fallback.w);
        return color;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range is settled before the cast, because converting a double that does not fit 32
        // bits is undefined. Numbers from 4294967295 up become all ones; zero and negatives stay
        // 0.
        std::uint32_t argb = 0;
        if (number >= 4294967295.0)
            argb = 0xFFFFFFFFu;
        else if (number > 0)
            argb = static_cast<std::uint32_t>(number);
        Color color = fallback;
        // Alpha sits in the top byte: 4278255360 is 0xFF00FF00, so alpha 255, red 0, green 255,
        // blue 0.
        color.a = static_cast<std::uint8_t>(argb >> 24);
        color.r = static_cast<std::uint8_t>(argb >> 16);
        color.g = static_cast<std::uint8_t>(argb >> 8);
        color.b = static_cast<std::uint8_t>(argb);
        // White is cleared and not taken from the fallback, since a packed number stands for the
        // whole colour.
        color.w = 0;
        return color;
    }
    return fallback;
}

QJsonValue bezierPathToJson(const std::optional<BezierPath>& path)
{
    if (!path)
        return QJsonValue(QJsonValue::Null);
    QJsonArray nodes;
    for (const BezierNode& node : path->nodes) {
        nodes.append(QJsonObject{
            {QStringLiteral("X"), node.x},
            {QStringLiteral("Y"), node.y},
            {QStringLiteral("InX"), node.inX},
            {QStringLiteral("InY"), node.inY},
            {QStringLiteral("OutX"), node.outX},
            {QStringLiteral("OutY"), node.outY},
            {QStringLiteral("Kind"), qint64(node.kind)},
        });
    }
    // bezierPathFromJson accepts Version 1 alone, so a new number here needs a reader that knows
    // it.
    return QJsonObject{
        {QStringLiteral("Version"), 1},
        {QStringLiteral("Closed"), path->closed},
        {QStringLiteral("LampRadius"), path->lampRadius},
        {QStringLiteral("EdgeGap"), path->edgeGap},
        {QStringLiteral("FixedLampCount"), static_cast<double>(path->fixedLampCount)},
        {QStringLiteral("Nodes"), nodes},
    };
}

std::optional<BezierPath> bezierPathFromJson(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue nodesValue = object.value(QLatin1String("Nodes"));
    // A value that is no object arrives here as an empty one, so its Version reads as 0 and it is
    // refused too.
    if (truncatedInt32(jsonNumber(object, "Version", 0), 0) != 1 || !nodesValue.isArray())
        throw std::invalid_argument("不支持的贝塞尔路径版本或节点数据。");

    BezierPath path;
    path.closed = object.value(QLatin1String("Closed")).toBool(false);
    path.lampRadius = jsonNumber(object, "LampRadius", 0);
    // An absent gap becomes -1, which stays distinct from a written gap of 0.
    path.edgeGap = jsonNumber(object, "EdgeGap", -1);
    // Raised to 0 before the unsigned cast, or -3 would turn into an enormous count. A number
    // beyond the int range also gives 0.
    path.fixedLampCount =
        static_cast<std::uint64_t>(std::max(0, truncatedInt32(jsonNumber(object, "FixedLampCount", 0), 0)));

    const QJsonArray nodes = nodesValue.toArray();
    if (nodes.size() < 2 || nodes.size() > 2048)
        throw std::invalid_argument("连续贝塞尔须包含2到2048个节点。");
    path.nodes.reserve(nodes.size());
    // NaN marks a coordinate that is missing or not a number, so it reaches validateBezierPath as
    // such and does not pass for a real 0.
    const double missing = std::numeric_limits<double>::quiet_NaN();
    for (const QJsonValue& entry : nodes) {
        const QJsonObject node = entry.toObject();
        BezierNode result;
        result.x = jsonNumber(node, "X", missing);
        result.y = jsonNumber(node, "Y", missing);
        result.inX = jsonNumber(node, "InX", missing);
        result.inY = jsonNumber(node, "InY", missing);
        result.outX = jsonNumber(node, "OutX", missing);
        result.outY = jsonNumber(node, "OutY", missing);
        // A missing kind is -1 and becomes 4294967295, which no number in the file can produce by
        // itself: it lies beyond the int range.
        result.kind = static_cast<std::uint32_t>(truncatedInt32(jsonNumber(node, "Kind", -1), -1));
        path.nodes.push_back(result);
    }
    validateBezierPath(path, false);
    return path;
}

QJsonObject designLayersToJson(const LayerSettings& settings)
{
    QJsonArray layers;
    for (const DesignLayer& layer : settings.layers) {
        QJsonObject object{
            {QStringLiteral("Id"), QString::fromStdString(layer.id)},
            {QStringLiteral("Name"), QString::fromStdString(layer.name)},
            {QStringLiteral("Kind"),
             layer.kind == DesignLayer::LampKind ? QStringLiteral("lamps") : QStringLiteral("reference")},
            {QStringLiteral("Visible"), layer.visible},
            {QStringLiteral("Locked"), layer.locked},
        };
        // Only reference layers carry image and placement members; the reader looks for them on
        // that kind alone.
        if (layer.kind == DesignLayer::ReferenceImageKind) {
            object.insert(QStringLiteral("ImageFormat"), QString::fromStdString(layer.imageFormat));
            // toBase64 pads its output, the form readReferenceImage compares against.
            object.insert(QStringLiteral("ImageData"),
                          QString::fromLatin1(layer.imageData ? layer.imageData->toBase64() : QByteArray()));
            object.insert(QStringLiteral("PixelWidth"), layer.pixelWidth);
            object.insert(QStringLiteral("PixelHeight"), layer.pixelHeight);
            object.insert(QStringLiteral("X"), layer.x);
            object.insert(QStringLiteral("Y"), layer.y);
            object.insert(QStringLiteral("Scale"), layer.scale);
            object.insert(QStringLiteral("Rotation"), layer.rotation);
            object.insert(QStringLiteral("Opacity"), layer.opacity);
        }
        layers.append(object);
    }
    return QJsonObject{
        {QStringLiteral("Version"), 1},
        {QStringLiteral("ActiveLampLayerId"), QString::fromStdString(settings.activeLampLayerId)},
        {QStringLiteral("ShowImagesInAnimation"), settings.showImagesInAnimation},
        {QStringLiteral("IncludeImagesInVideo"), settings.includeImagesInVideo},
        {QStringLiteral("Layers"), layers},
    };
}

LayerSettings designLayersFromJson(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return LayerSettings{};
    // Absent data means defaults, but data of the wrong type is refused, so a damaged file does
    // not quietly lose its layers.
    if (!value.isObject())
        throw std::invalid_argument("设计图层数据无效。");
    const QJsonObject object = value.toObject();
    const QJsonValue layersValue = object.value(QLatin1String("Layers"));
    if (truncatedInt32(jsonNumber(object, "Version", 0), 0) != 1 || !layersValue.isArray())
        throw std::invalid_argument("设计图层版本或列表无效。");
    const QJsonArray layers = layersValue.toArray();
    if (layers.isEmpty() || layers.size() > maxDesignLayers)
        throw std::invalid_argument("设计图层数量无效。");

    LayerSettings settings;
    // A default LayerSettings may already hold layers; without the clear, those read would be
    // added behind them.
    settings.layers.clear();
    settings.layers.reserve(layers.size());
    const QJsonValue active = object.value(QLatin1String("ActiveLampLayerId"));
    // Only a missing or non-string id gets the default; a written empty string is kept as it is.
    settings.activeLampLayerId =
        active.isString() ? active.toString().toStdString() : std::string(LayerSettings::DefaultLampLayerId);
    settings.showImagesInAnimation = object.value(QLatin1String("ShowImagesInAnimation")).toBool(false);
    settings.includeImagesInVideo = object.value(QLatin1String("IncludeImagesInVideo")).toBool(false);

    // Images of a project over its pixel limit are not decoded: validation refuses the project
    // for that limit, and decoding them first would cost seconds and hundreds of megabytes.
    const bool decodeImages = recordedProjectPixels(layers) <= maxProjectImagePixels;
    // Layers keep their order in the file. The first refused entry throws and the partly filled
    // settings are dropped with it.
    for (const QJsonValue& entry : layers) {
        if (!entry.isObject())
            throw std::invalid_argument("设计图层条目无效。");
        const QJsonObject layerObject = entry.toObject();
        DesignLayer layer;
        layer.id = utf8Member(layerObject, "Id");
        layer.name = utf8Member(layerObject, "Name");
        const QString kind = stringMember(layerObject, "Kind");
        if (kind == QLatin1String("lamps"))
            layer.kind = DesignLayer::LampKind;
        else if (kind == QLatin1String("reference"))
            layer.kind = DesignLayer::ReferenceImageKind;
        else
            throw std::invalid_argument("未知设计图层类型。");
        layer.visible = layerObject.value(QLatin1String("Visible")).toBool(true);
        // The default depends on the kind, which must be set by now: reference images start
        // locked, lamp layers unlocked.
        layer.locked = layerObject.value(QLatin1String("Locked")).toBool(layer.kind == DesignLayer::ReferenceImageKind);
        if (layer.kind == DesignLayer::ReferenceImageKind)
            readReferenceImage(layerObject, layer, decodeImages);
        settings.layers.push_back(std::move(layer));
    }
    return settings;
}

} // namespace orvane
