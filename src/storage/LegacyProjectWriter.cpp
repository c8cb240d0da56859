// Writes a document as legacy ".vq" records. The object starts from the project's
// metadata (the file it was opened from), so members and record fields that only
// the older generation knows survive a save; lines, nodes and controllers are
// matched to their previous entries by id, lamp id and key.
#include "storage/LegacyProjectFile.h"

#include "storage/ControllerRecordsJson.h"
#include "storage/ProjectJsonCommon.h"
#include "storage/ProjectJsonValues.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace orvane {
namespace {

// Node ids and edge endpoints are written through a cast to int, so 2147483647 is the largest that
// fits. lineToJson tests both against this limit before it casts and throws for anything larger,
// since a changed id would tie an edge to the wrong node.
constexpr std::uint64_t kMaxNodeId = 2147483647;
constexpr std::uint64_t kMaxLampId = 9223372036854775806ULL;

QLatin1String key(const char* name)
{
    // Wraps the pointer without copying the text, so the name has to outlive the view. The callers
    // here pass string literals or entries of constant tables.
    return QLatin1String(name);
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// alpha in the top byte, then red, green, blue; white has no byte of its own and
// brightens the other three.
double legacyColorNumber(const Color& color)
{
    // The sum is widened to 32 bits before it is capped; in eight bits 250 + 20 would wrap to 14
    // instead of stopping at 255.
    const auto fold = [&](std::uint8_t channel) -> std::uint32_t {
        return std::min<std::uint32_t>(std::uint32_t(channel) + color.w, 255);
    };
    // With alpha 255, red 250, green 10, blue 0 and white 20, the channels become 255, 30 and 20
    // and the number is 0xFFFF1E14, or 4294909460.
    const std::uint32_t value =
        (std::uint32_t(color.a) << 24) | (fold(color.r) << 16) | (fold(color.g) << 8) | fold(color.b);
    // An alpha of 128 or more takes the number past the signed 32-bit range. A double holds every
    // 32-bit unsigned value exactly.
    return static_cast<double>(value);
}

QString doubleBits(double value)
{
    std::uint64_t bits = 0;
    // Copies the representation instead of converting the value: 1.0 becomes 3FF0000000000000. The
    // zero padding keeps the text at 16 digits even when the leading ones are zero.
    std::memcpy(&bits, &value, sizeof bits);
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0')).toUpper();
}

// The older generation's typed members, taken over from the previous file.
void carryInt(QJsonObject& target, const QJsonObject& previous, const char* name, int defaultValue)
{
    target.insert(key(name), jsonInt(previous, name, defaultValue));
}

void carryNumber(QJsonObject& target, const QJsonObject& previous, const char* name, double defaultValue)
{
    target.insert(key(name), jsonNumber(previous, name, defaultValue));
}

void carryBool(QJsonObject& target, const QJsonObject& previous, const char* name, bool defaultValue)
{
    const QJsonValue value = previous.value(key(name));
    // A member that is missing or has another type gives the default; a number 1 is not taken as
    // true.
    target.insert(key(name), value.isBool() ? value.toBool() : defaultValue);
}

void carryText(QJsonObject& target, const QJsonObject& previous, const char* name)
{
    const QJsonValue value = previous.value(key(name));
    target.insert(key(name), value.isString() ? value.toString() : QString());
}

QJsonObject defaultVideoExport()
{
    // Used as a whole when the metadata holds no VideoExport object. An existing object is kept as
    // it is, and members it lacks are not filled in from here.
    return QJsonObject{
        {QStringLiteral("AudioEnabled"), false},
        {QStringLiteral("AudioFile"), QString()},
        {QStringLiteral("AudioVolume"), 1.0},
        {QStringLiteral("AudioStart"), 0.0},
        {QStringLiteral("AudioLoop"), false},
        {QStringLiteral("LogoEnabled"), true},
        {QStringLiteral("LogoAnchor"), 3},
        {QStringLiteral("LogoWidth"), 0.12},
        {QStringLiteral("LogoOpacity"), 1.0},
        {QStringLiteral("LogoMargin"), 0.02},
        {QStringLiteral("LogoX"), 0.0},
        {QStringLiteral("LogoY"), 0.0},
        {QStringLiteral("Resolution"), 0},
        {QStringLiteral("HigherQuality"), false},
        {QStringLiteral("UseSoftwareLogo"), true},
    };
}

// First previous entry for each key wins; later duplicates are ignored.
template<typename Key, typename KeyOf>
QHash<Key, QJsonObject> indexEntries(const QJsonArray& entries, KeyOf keyOf)
{
    QHash<Key, QJsonObject> index;
    for (const QJsonValue& entry : entries) {
        // An entry that is not an object turns into an empty one, and keyOf then decides whether
        // it has a key. An absent array reaches this function as an empty one, so the index is
        // empty and later lookups give empty objects.
        const QJsonObject object = entry.toObject();
        const std::optional<Key> entryKey = keyOf(object);
        if (entryKey && !index.contains(*entryKey))
            index.insert(*entryKey, object);
    }
    return index;
}

QJsonArray backgroundPointsToJson(const ProjectDocument& document)
{
    // Background points have no identity in these records: id, lamp id, color and label are not
    // written. The size is stored as a diameter, so a radius of 2.5 gives a Dia of 5.
    QJsonArray points;
    for (const LightPoint& point : *document.backgroundPoints) {
        points.append(QJsonObject{
            {QStringLiteral("x"), point.x},
            {QStringLiteral("y"), point.y},
            {QStringLiteral("Dia"), 2 * point.radius},
            {QStringLiteral("row"), point.row},
            {QStringLiteral("col"), point.column},
        });
    }
    return points;
}

// Collected over all lines by lineToJson, then read for the canvas members h and w and for
// NextLampId. The zeros are the results for a document without points.
struct LineExtent {
    int maxRow = 0;
    int maxColumn = 0;
    std::uint64_t maxLampId = 0;
};

// Takes the lamp's previous entry by value and overwrites the members known here, so its other
// members stay. A new lamp comes in with an empty object. The caller must have checked the id
// range, because NID is cast to int.
QJsonObject nodeToJson(const LightPoint& point, QJsonObject node)
{
    node.insert(key("NID"), static_cast<int>(point.id));
    node.insert(key("X"), point.x);
    node.insert(key("Y"), point.y);
    node.insert(key("XBits"), doubleBits(point.x));
    node.insert(key("YBits"), doubleBits(point.y));
    node.insert(key("Radius"), point.radius);
    node.insert(key("FRow"), point.row);
    node.insert(key("FCol"), point.column);
    node.insert(key("Color"), legacyColorNumber(point.color));
    node.insert(key("Text"), fromUtf8(point.label));
    node.insert(key("LampId"), identifierTextToJson(point.lampId));
    return node;
}

QJsonObject lineToJson(const LightGraph& line, QJsonObject object, LineExtent& extent)
{
    // A line keeps the ShapeId of its previous entry. Without one it gets a random id, so repeated
    // saves from metadata that lacks it give different texts.
    QString shapeId = object.value(key("ShapeId")).toString();
    if (shapeId.isEmpty())
        shapeId = QUuid::createUuid().toString(QUuid::WithBraces);
    object.insert(key("ShapeId"), shapeId);
    object.insert(key("LayerId"), fromUtf8(line.layerId));
    object.insert(key("grophid"), line.id);
    object.insert(key("C"), line.controllerIndex);
    object.insert(key("P"), line.portIndex);
    object.insert(key("TXT"), fromUtf8(line.name));

    // The old nodes must be indexed before Nodes is replaced further down, because both live in
    // the same object. Lamp id 0 counts as no identity: such entries are left out, so a point with
    // lamp id 0 never inherits another lamp's members.
    const auto previousNodes = indexEntries<std::uint64_t>(
        object.value(key("Nodes")).toArray(), [](const QJsonObject& node) -> std::optional<std::uint64_t> {
            const std::uint64_t lampId = jsonIdentifier(node, "LampId");
            return lampId == 0 ? std::nullopt : std::optional<std::uint64_t>(lampId);
        });
    QJsonArray nodes;
    for (const LightPoint& point : line.points) {
        // Checked before the point is converted and before its lamp id enters the extent, which
        // keeps the later addition of one within range. The exception ends the whole conversion,
        // and no partial object is returned.
        if (point.id > kMaxNodeId || point.lampId > kMaxLampId)
            throw std::invalid_argument("Rarovo VQ cannot store this lamp identity.");
        nodes.append(nodeToJson(point, previousNodes.value(point.lampId)));
        if (point.row >= 0)
            extent.maxRow = std::max(extent.maxRow, point.row);
        if (point.column >= 0)
            extent.maxColumn = std::max(extent.maxColumn, point.column);
        extent.maxLampId = std::max(extent.maxLampId, point.lampId);
    }
    object.insert(key("Nodes"), nodes);

    QJsonArray edges;
    for (const LightEdge& edge : line.edges) {
        if (edge.from > kMaxNodeId || edge.to > kMaxNodeId)
            throw std::invalid_argument("Rarovo VQ cannot store this edge endpoint.");
        // Edges are built anew from the document; unlike nodes, they take nothing from the
        // previous entry.
        edges.append(QJsonObject{
            {QStringLiteral("Node1ID"), static_cast<int>(edge.from)},
            {QStringLiteral("Node2ID"), static_cast<int>(edge.to)},
            {QStringLiteral("Color"), legacyColorNumber(edge.color)},
        });
    }
    object.insert(key("Edges"), edges);

    // The object started as a copy of the previous entry, so a curve that has since been dropped
    // must be removed explicitly or it would come back on the next load.
    if (line.bezier)
        object.insert(key("BezierPath"), bezierPathToJson(line.bezier));
    else
        object.remove(key("BezierPath"));
    return object;
}

QString nextLampIdText(const QJsonObject& metadata, std::uint64_t maxLampId)
{
    // maxLampId is at most 2^63 - 2, so the successor still fits a signed 64-bit number.
    qint64 next = static_cast<qint64>(maxLampId) + 1;
    const QJsonValue previous = metadata.value(key("NextLampId"));
    // The stored number never falls below the previous one. With a highest lamp id of 41 and a
    // previous "50" the result is 50; with a highest id of 60 it is 61. A previous value that is
    // not a string, or does not parse as a decimal number, is ignored.
    if (previous.isString()) {
        bool ok = false;
        const qint64 previousNext = previous.toString().toLongLong(&ok, 10);
        if (ok && previousNext > next)
            next = previousNext;
    }
    return QString::number(next);
}

// The legacy names of the controller members; the values are those of the native
// controller object. maxPixelsTotal and sourceControllerNumber have no legacy place.
constexpr std::pair<const char*, const char*> kControllerMembers[] = {
    {"key", "ControllerKey"},
    {"modelId", "ModelId"},
    {"profileId", "ProfileId"},
    {"catalogRevision", "CatalogRevision"},
    {"timingClass", "LegacyTimingClass"},
    {"portCount", "port_n"},
    {"maxPixelsPerPort", "port_nmax"},
    {"modelName", "t_name"},
    {"controllerCode", "controllerID"},
    {"chipCode", "cchip"},
    {"chipName", "ic"},
    {"portRoutes", "PortRoutes"},
    {"portCapacityVersion", "portCapacityVersion"},
    {"portLampLimits", "portLampLimits"},
};

QJsonObject controllerToJson(const ControllerRecord& controller, const QJsonObject& previous)
{
    QJsonObject object = previous;
    const QJsonObject native = controllerRecordToJson(controller);
    // Goes through the native JSON object so that both formats share one conversion. Should a
    // native member be absent, its value is undefined and insert then removes the legacy member
    // instead of keeping the old one.
    for (const auto& [nativeName, legacyName] : kControllerMembers)
        object.insert(key(legacyName), native.value(key(nativeName)));
    carryInt(object, previous, "port_t", 0);
    carryInt(object, previous, "port_nmax_t", 0);
    // At least eight graphid members are present: 3 ports give graphid0 to graphid7, 12 ports give
    // graphid0 to graphid11. Values from the previous entry are kept, including those beyond a
    // reduced port count; only missing ones become -1.
    const int lineMembers = std::max(8, controller.portCount);
    for (int port = 0; port < lineMembers; ++port) {
        const QString name = QStringLiteral("graphid%1").arg(port);
        if (!object.contains(name))
            object.insert(name, -1);
    }
    return object;
}

// One frame is packed and encoded at a time, so only its own buffer is held.
QJsonArray frameBuffersOfEffect(const EffectRecord& effect, std::size_t lampCount)
{
    QJsonArray frames;
    // Four bytes for each lamp of the document. Computed as a double so that the offsets of long
    // effects do not overflow an int: with 10 lamps, frame 2 has size 40 and offset 80.
    const double size = 4.0 * static_cast<double>(lampCount);
    QByteArray buffer;
    int frameNumber = 0;
    for (const AnimationFrame& frame : effect.frames) {
        const ColorRead colors = frame.colors.colors();
        // The buffer follows the frame's own color count while Size follows lampCount, so each
        // frame is expected to hold one color per lamp. The bytes are blue, green, red, white;
        // alpha is not stored.
        buffer.resize(static_cast<qsizetype>(colors->size()) * 4);
        auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
        for (const Color& color : *colors) {
            *out++ = color.b;
            *out++ = color.g;
            *out++ = color.r;
            *out++ = color.w;
        }
        // Offset counts bytes before base64 encoding. The encoded text is a copy of its own, which
        // lets the next frame reuse the buffer.
        frames.append(QJsonObject{
            {QStringLiteral("FrameNumber"), frameNumber},
            {QStringLiteral("Size"), size},
            {QStringLiteral("Offset"), frameNumber * size},
            {QStringLiteral("FrameBuffer"), QString::fromLatin1(buffer.toBase64())},
        });
        ++frameNumber;
    }
    return frames;
}

QJsonObject samplingProfileToJson(const SamplingProfile& profile)
{
    return QJsonObject{
        {QStringLiteral("Version"), 1},
        {QStringLiteral("Revision"), 1},
        {QStringLiteral("Mode"), profile.gridCenter ? 1 : 0},
        {QStringLiteral("Left"), profile.left},
        {QStringLiteral("Top"), profile.top},
        {QStringLiteral("Width"), profile.width},
        {QStringLiteral("Height"), profile.height},
        {QStringLiteral("GridOriginX"), profile.gridOriginX},
        {QStringLiteral("GridOriginY"), profile.gridOriginY},
        {QStringLiteral("GridStep"), profile.gridStep},
    };
}

QJsonObject canvasToJson(const ProjectDocument& document, const QString& savePath, const QJsonObject& previous,
                         const LineExtent& extent)
{
    QJsonObject canvas = previous;
    const CanvasSettings& settings = document.canvas;
    canvas.insert(key("can_w"), settings.width);
    canvas.insert(key("can_h"), settings.height);
    canvas.insert(key("cir_size"), settings.pointDiameter);
    canvas.insert(key("Spacing"), settings.spacing);
    // The highest row and column found in the lines, not counts. The extent has to be filled
    // before this call.
    canvas.insert(key("h"), extent.maxRow);
    canvas.insert(key("w"), extent.maxColumn);
    canvas.insert(key("p_file"), savePath);
    const QFileInfo info(savePath);
    // Only the last suffix is cut off: "/work/a.b.vq" gives "/work/a.b", and a bare "a.vq" gives
    // "./a".
    canvas.insert(key("p_path"), QString(info.path() + QLatin1Char('/') + info.completeBaseName()));
    const std::optional<DesignBounds> bounds = document.pointBounds();
    canvas.insert(key("GlobalMinX"), bounds ? bounds->minX : 0.0);
    canvas.insert(key("GlobalMinY"), bounds ? bounds->minY : 0.0);
    canvas.insert(key("GlobalMaxX"), bounds ? bounds->maxX : 0.0);
    canvas.insert(key("GlobalMaxY"), bounds ? bounds->maxY : 0.0);
    // A disabled profile has to be removed, because the copy of the previous canvas may still hold
    // one.
    if (document.samplingProfile.enabled)
        canvas.insert(key("SamplingProfile"), samplingProfileToJson(document.samplingProfile));
    else
        canvas.remove(key("SamplingProfile"));

    // The copy already has these members if the previous file did. Carrying them again makes sure
    // each is present with its expected type, also when there was no previous canvas.
    for (const char* name : {"device_s", "controllerID", "cchip", "pinlvclassnum", "portn", "portmax"})
        carryInt(canvas, previous, name, 0);
    for (const char* name : {"FScale", "GlobalScale"})
        carryNumber(canvas, previous, name, 1);
    for (const char* name : {"GlobalOffsetX", "GlobalOffsetY", "stepX", "stepY", "FMinX", "FMaxX", "FMinY", "FMaxY"})
        carryNumber(canvas, previous, name, 0);
    carryBool(canvas, previous, "lock", false);
    for (const char* name : {"year", "t_name", "txt"})
        carryText(canvas, previous, name);
    return canvas;
}

} // namespace

// Starts from the metadata and replaces what the document knows. The lines come first because they
// fill the extent that NextLampId and the canvas need. Lines and controllers missing from the
// document are dropped, since their arrays are rebuilt from it and the old entries serve only as
// sources of extra members.
QJsonObject legacyProjectToJson(const ProjectDocument& document, const QString& savePath, const QJsonObject& metadata)
{
    QJsonObject root = metadata;
    root.remove(key("QtNative"));
    root.insert(key("SchemaVersion"), 4);
    root.insert(key("DesignLayers"), designLayersToJson(*document.layerSettings));
    if (!root.value(key("VideoExport")).isObject())
        root.insert(key("VideoExport"), defaultVideoExport());
    root.insert(key("BgPoints"), backgroundPointsToJson(document));

    const auto previousLines =
        indexEntries<int>(metadata.value(key("Graphs")).toArray(),
                          [](const QJsonObject& line) -> std::optional<int> { return jsonInt(line, "grophid", -1); });
    LineExtent extent;
    QJsonArray lines;
    for (const LightGraph& line : *document.graphs)
        lines.append(lineToJson(line, previousLines.value(line.id), extent));
    root.insert(key("Graphs"), lines);
    root.insert(key("NextLampId"), nextLampIdText(metadata, extent.maxLampId));

    const auto previousControllers = indexEntries<QString>(
        metadata.value(key("Contros")).toArray(), [](const QJsonObject& controller) -> std::optional<QString> {
            const QJsonValue value = controller.value(QLatin1String("ControllerKey"));
            return value.isString() ? value.toString() : QString();
        });
    QJsonArray controllers;
    for (const ControllerRecord& controller : *document.controllers)
        controllers.append(controllerToJson(controller, previousControllers.value(fromUtf8(controller.key))));
    root.insert(key("Contros"), controllers);

    std::size_t lampCount = 0;
    // One slot per lamp, in line order and then point order. The same list goes to every effect,
    // and the frame colors have to follow this order.
    QJsonArray lampIdsBySlot;
    for (const LightGraph& line : *document.graphs) {
        lampCount += line.points.size();
        for (const LightPoint& point : line.points)
            lampIdsBySlot.append(identifierTextToJson(point.lampId));
    }
    // Built only from the document, so nothing of a previous IndexMap survives. An effect's name
    // and its frame durations have no place in these records.
    QJsonArray effects;
    for (const EffectRecord& effect : document.effects) {
        effects.append(QJsonObject{
            {QStringLiteral("Frames"), frameBuffersOfEffect(effect, lampCount)},
            {QStringLiteral("LampIdsBySlot"), lampIdsBySlot},
        });
    }
    root.insert(key("IndexMap"), effects);

    root.insert(key("Canvas"), canvasToJson(document, savePath, metadata.value(key("Canvas")).toObject(), extent));
    return root;
}

} // namespace orvane
