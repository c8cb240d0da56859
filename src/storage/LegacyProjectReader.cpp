// Reads the legacy ".vq" records into a document. The records know nothing of
// frame durations, effect names, alpha or white in frames; what is missing gets
// the defaults of the older generation and the user is told through warnings.
#include "storage/LegacyProjectFile.h"

#include "model/ProjectDocumentValidation.h"
#include "storage/ControllerRecordsJson.h"
#include "storage/ProjectJsonCommon.h"
#include "storage/ProjectJsonValues.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orvane {
namespace {

// Only the first 128 IndexMap positions are examined, and entries that are not objects still use
// up a position. Later entries are dropped with one warning, and their frames are not included in
// the skipped count.
constexpr int kMaxEffects = 128;
constexpr int kMaxFramesPerEffect = 100000;
// One sample is one lamp's colour in one frame, summed over all effects: 1,000 lamps leave room
// for 50,000 frames in the whole project.
constexpr std::uint64_t kMaxSamples = 50000000;
constexpr qsizetype kMaxSlots = 2000000;
constexpr std::uint64_t kMaxPoints = 2000000;
// The older generation never drew lamps smaller than this; 0.05 itself is too much.
constexpr double kMinBackgroundRadius = 0.049999999999999996;
constexpr int kFrameDurationMs = 40;

// Given to a line whose record has no string LayerId, or whose LayerId names no lamp layer.
const char* const kDefaultLampLayer = "lamps-default";

// Thrown by the readers below when the whole import must stop; legacyProjectFromJson catches it
// and turns the text into a failed result. Smaller defects, such as one bad frame, are skipped or
// replaced by a default instead.
struct ReadFailure {
    QString text;
};

constexpr Color opaque(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return Color{red, green, blue, 255, 0};
}

QString jsonText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Sizes that are missing or not positive fall back one by one, so a bad height does not discard a
// good width. The tests are written as !(x > 0) rather than x <= 0 so that a NaN also takes the
// default.
void readCanvas(const QJsonObject& canvas, ProjectDocument& document)
{
    CanvasSettings& settings = document.canvas;
    settings.width = jsonNumber(canvas, "can_w", 600);
    if (!(settings.width > 0))
        settings.width = 600;
    settings.height = jsonNumber(canvas, "can_h", 500);
    if (!(settings.height > 0))
        settings.height = 500;
    settings.pointDiameter = jsonNumber(canvas, "cir_size", 1);
    if (!(settings.pointDiameter > 0))
        settings.pointDiameter = 1;
    double spacing = jsonNumber(canvas, "Spacing", 1);
    if (!(spacing > 0))
        spacing = 1;
    // The records hold one spacing, so it serves both as the spacing and as the grid spacing; the
    // grid switches below have no source in the records and get fixed values.
    settings.spacing = spacing;
    settings.gridSpacing = spacing;
    settings.showGrid = true;
    settings.snapToGrid = false;
    settings.orthogonal = false;
}

// A missing, empty or non-object SamplingProfile leaves the document's profile untouched. Once the
// object has content it must be valid, because a wrong profile fails the whole import instead of
// being ignored.
void readSamplingProfile(const QJsonObject& canvas, ProjectDocument& document)
{
    const QJsonObject object = canvas.value(QLatin1String("SamplingProfile")).toObject();
    if (object.isEmpty())
        return;
    // The default of -1 matches no accepted version or mode, so a profile that lacks either key is
    // refused below.
    const int version = jsonInt(object, "Version", -1);
    const int mode = jsonInt(object, "Mode", -1);
    SamplingProfile profile;
    profile.enabled = true;
    profile.gridCenter = mode == 1;
    profile.left = jsonNumber(object, "Left", 0);
    profile.top = jsonNumber(object, "Top", 0);
    profile.width = jsonNumber(object, "Width", 0);
    profile.height = jsonNumber(object, "Height", 0);
    profile.gridOriginX = jsonNumber(object, "GridOriginX", 0);
    profile.gridOriginY = jsonNumber(object, "GridOriginY", 0);
    profile.gridStep = jsonNumber(object, "GridStep", 0);
    // The mode is checked here as well because gridCenter keeps only whether it was 1: a mode of 7
    // would otherwise pass as mode 0.
    if (version != 1 || (mode != 0 && mode != 1) || !isValidSamplingProfile(profile))
        throw ReadFailure{QStringLiteral("Rarovo采样配置无效或版本不支持。")};
    document.samplingProfile = profile;
}

qsizetype objectEntries(const QJsonArray& array)
{
    return std::count_if(array.begin(), array.end(), [](const QJsonValue& entry) { return entry.isObject(); });
}

// Entries of the point lists, objects or not: more than a project may hold are refused before
// any point is built.
void checkPointEntries(const QJsonObject& root)
{
    // Background points and the nodes of all lines share one limit: 1,500,000 background points
    // with 600,000 nodes make 2,100,000 entries and are refused, while exactly 2,000,000 pass.
    std::uint64_t entries = std::uint64_t(root.value(QLatin1String("BgPoints")).toArray().size());
    for (const QJsonValue& line : root.value(QLatin1String("Graphs")).toArray())
        entries += std::uint64_t(line.toObject().value(QLatin1String("Nodes")).toArray().size());
    if (entries > kMaxPoints)
        throw ReadFailure{
            QStringLiteral("Legacy project validation failed:\n%1")
                .arg(summarizeValidationErrors({"Project exceeds the supported point-count safety limit."}))};
}

// Needs the canvas to be read first, since the default radius is half its point diameter. Ids run
// from 1 in file order, and an entry that is not an object takes no id.
void readBackgroundPoints(const QJsonArray& entries, ProjectDocument& document)
{
    const double defaultRadius = std::max(document.canvas.pointDiameter * 0.5, kMinBackgroundRadius);
    auto& points = document.mutableBackgroundPoints();
    points.reserve(points.size() + entries.size());
    PointId nextId = 1;
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        LightPoint point;
        point.id = nextId++;
        point.x = jsonNumber(object, "x", 0);
        point.y = jsonNumber(object, "y", 0);
        point.row = jsonInt(object, "row", 0);
        point.column = jsonInt(object, "col", 0);
        point.color = opaque(75, 86, 102);
        point.label.clear();
        point.lampId = 0;
        point.radius = defaultRadius;
        // A usable Dia replaces the default radius; one that is too small is not raised to the
        // minimum but ignored. With a canvas diameter of 1, a Dia of 0.1 gives radius 0.05, while
        // a Dia of 0.08 would give 0.04 and so leaves the default 0.5.
        const QJsonValue dia = object.value(QLatin1String("Dia"));
        if (dia.isDouble() && std::isfinite(dia.toDouble()) && dia.toDouble() / 2 >= kMinBackgroundRadius)
            point.radius = dia.toDouble() / 2;
        points.push_back(std::move(point));
    }
}

LightPoint readNode(const QJsonObject& object)
{
    LightPoint point;
    point.id = jsonIdentifier(object, "NID", "ID");
    point.x = jsonNumber(object, "X", 0);
    point.y = jsonNumber(object, "Y", 0);
    // Unlike background points, nodes have no lower bound other than being positive: a radius of
    // 0.01 is kept, while zero, negative or NaN becomes 0.5.
    point.radius = jsonNumber(object, "Radius", 0.5);
    if (!(point.radius > 0))
        point.radius = 0.5;
    point.row = jsonInt(object, "FRow", 0);
    point.column = jsonInt(object, "FCol", 0);
    point.color = colorFromJson(object.value(QLatin1String("Color")), opaque(255, 255, 255));
    point.label = jsonText(object, "Text").toStdString();
    point.lampId = jsonIdentifier(object, "LampId");
    return point;
}

// The kind is tested too, so a line cannot land on an existing layer of another kind.
bool isLampLayer(const LayerSettings& layers, const std::string& id)
{
    return std::any_of(layers.layers.begin(), layers.layers.end(),
                       [&](const DesignLayer& layer) { return layer.id == id && layer.kind == 0; });
}

// Needs layerSettings to be filled already, as every line's layer is looked up there. Entries that
// are not objects are dropped without a warning, among lines, nodes and edges alike.
void readLines(const QJsonArray& entries, ProjectDocument& document, QList<QString>& warnings)
{
    const LayerSettings& layers = *document.layerSettings;
    auto& lines = document.mutableGraphs();
    lines.reserve(lines.size() + std::size_t(objectEntries(entries)));
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        LightGraph line;
        // Without a grophid the line takes the number of lines stored so far, so the default
        // counts accepted lines, not array positions.
        line.id = jsonInt(object, "grophid", static_cast<int>(lines.size()));
        line.controllerIndex = jsonInt(object, "C", 0);
        line.portIndex = jsonInt(object, "P", 0);
        line.name = jsonText(object, "TXT").toStdString();
        const QJsonValue layerId = object.value(QLatin1String("LayerId"));
        line.layerId = layerId.isString() ? layerId.toString().toStdString() : std::string(kDefaultLampLayer);
        // The warning is added once per redirected line. A line with no LayerId is also tested,
        // and gets the warning only if the default layer is itself missing from the lamp layers.
        if (!isLampLayer(layers, line.layerId)) {
            line.layerId = kDefaultLampLayer;
            warnings.append(QStringLiteral("已将无效的 Rarovo 图层引用改为默认布灯层。"));
        }
        line.bezier = bezierPathFromJson(object.value(QLatin1String("BezierPath")));

        const QJsonArray nodes = object.value(QLatin1String("Nodes")).toArray();
        line.points.reserve(nodes.size());
        for (const QJsonValue& node : nodes) {
            if (node.isObject())
                line.points.push_back(readNode(node.toObject()));
        }
        const QJsonArray edges = object.value(QLatin1String("Edges")).toArray();
        line.edges.reserve(std::size_t(objectEntries(edges)));
        for (const QJsonValue& edgeValue : edges) {
            if (!edgeValue.isObject())
                continue;
            const QJsonObject edgeObject = edgeValue.toObject();
            LightEdge edge;
            edge.from = jsonIdentifier(edgeObject, "Node1ID");
            edge.to = jsonIdentifier(edgeObject, "Node2ID");
            edge.color = colorFromJson(edgeObject.value(QLatin1String("Color")), opaque(96, 116, 140));
            line.edges.push_back(std::move(edge));
        }
        lines.push_back(std::move(line));
    }
}

// For every lamp of the project lamp order, the slot its colour comes from (-1: none).
std::vector<qint64> slotsOfLamps(const QJsonArray& lampIdsBySlot, const ProjectDocument& document,
                                 std::size_t lampCount, qsizetype& slotCount)
{
    // The result follows the lamp order: lines in document order, then the points of each.
    // Example: LampIdsBySlot [7, 5] with lamps 5, 7, 9 gives slots 1, 0, -1 and a slotCount of 2,
    // so each frame must hold 8 bytes.
    std::vector<qint64> slotOfLamp;
    slotOfLamp.reserve(lampCount);
    // Without a slot list, slot and lamp order are the same, and a frame needs one slot for each
    // lamp.
    if (lampIdsBySlot.isEmpty()) {
        slotCount = static_cast<qsizetype>(lampCount);
        for (std::size_t lamp = 0; lamp < lampCount; ++lamp)
            slotOfLamp.push_back(static_cast<qint64>(lamp));
        return slotOfLamp;
    }
    if (lampIdsBySlot.size() > kMaxSlots)
        throw ReadFailure{QStringLiteral("Rarovo帧布局超过灯数容量。")};
    QHash<std::uint64_t, qint64> slotOfId;
    slotOfId.reserve(lampIdsBySlot.size());
    qint64 slot = 0;
    for (const QJsonValue& entry : lampIdsBySlot) {
        // Zero and duplicates are refused because a slot must name one lamp; this fails the whole
        // import, not just the effect.
        const std::uint64_t id = identifierFromJson(entry);
        if (id == 0 || slotOfId.contains(id))
            throw ReadFailure{QStringLiteral("Rarovo帧布局包含无效或重复LampId。")};
        slotOfId.insert(id, slot++);
    }
    slotCount = lampIdsBySlot.size();
    for (const LightGraph& line : *document.graphs) {
        // Ids in the list that belong to no lamp are harmless: their slots still count towards the
        // frame size but are never read.
        for (const LightPoint& point : line.points)
            slotOfLamp.push_back(slotOfId.value(point.lampId, -1));
    }
    return slotOfLamp;
}

// Does no bounds checks of its own: the caller must have made sure that bytes holds exactly four
// bytes per slot. Lamps without a slot become black.
std::vector<Color> decodeFrame(const QByteArray& bytes, const std::vector<qint64>& slotOfLamp)
{
    std::vector<Color> colors;
    colors.reserve(slotOfLamp.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    for (const qint64 slot : slotOfLamp) {
        if (slot < 0) {
            colors.push_back(opaque(0, 0, 0));
            continue;
        }
        // Slot 1 starts at byte 4. The first three bytes are blue, green and red, so they are
        // swapped into Color's order; the fourth goes to its last field.
        const std::uint8_t* bgrw = data + slot * 4;
        colors.push_back(Color{bgrw[2], bgrw[1], bgrw[0], 255, bgrw[3]});
    }
    return colors;
}

// One instance runs through all effects of an import, so the sample limit and the frame ids span
// the project rather than restart with each effect.
struct EffectCounters {
    std::uint64_t samples = 0;
    std::uint64_t imported = 0;
    std::uint64_t skipped = 0;
    std::uint64_t nextFrameId = 1;
};

// Runs after the lines are read and their lamps have ids, because slot lists refer to lamps by id.
void readEffects(const QJsonArray& indexMap, ProjectDocument& document, QList<QString>& warnings)
{
    std::size_t lampCount = 0;
    for (const LightGraph& line : *document.graphs)
        lampCount += line.points.size();

    EffectCounters counters;
    const qsizetype examined = std::min<qsizetype>(indexMap.size(), kMaxEffects);
    for (qsizetype position = 0; position < examined; ++position) {
        const QJsonValue entry = indexMap.at(position);
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        qsizetype slotCount = 0;
        const std::vector<qint64> slotOfLamp =
            slotsOfLamps(object.value(QLatin1String("LampIdsBySlot")).toArray(), document, lampCount, slotCount);

        EffectRecord effect;
        // Taken from the position in the file, so an entry that is not an object leaves a gap:
        // with a bad second entry, the third is still effect 3.
        effect.id = static_cast<std::uint64_t>(position) + 1;
        effect.name = QStringLiteral("Effect %1").arg(position + 1).toStdString();

        const QJsonArray frames = object.value(QLatin1String("Frames")).toArray();
        const qsizetype frameCount = std::min<qsizetype>(frames.size(), kMaxFramesPerEffect);
        for (qsizetype index = 0; index < frameCount; ++index) {
            const QJsonValue frameValue = frames.at(index);
            const QJsonValue buffer = frameValue.toObject().value(QLatin1String("FrameBuffer"));
            // The subtraction cannot wrap below zero, since samples grows only by a lampCount that
            // passed this test. Frames skipped here appear only in the final total, without a
            // warning of their own.
            if (!frameValue.isObject() || lampCount == 0 || !buffer.isString() ||
                lampCount > kMaxSamples - counters.samples) {
                ++counters.skipped;
                continue;
            }
            QByteArray text = buffer.toString().toLatin1();
            // Line breaks have to go first, because the strict decoding below fails on any
            // character outside the Base64 alphabet.
            text.removeIf([](char c) { return c == '\r' || c == '\n'; });
            auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            // Text that fails to decode becomes an empty array and is caught by the size test:
            // expected is at least 4 here, as there is at least one lamp and a slot list that is
            // used is not empty.
            const QByteArray bytes = decoded ? decoded.decoded : QByteArray();
            const qint64 expected = static_cast<qint64>(slotCount) * 4;
            if (bytes.size() != expected) {
                ++counters.skipped;
                warnings.append(QStringLiteral("Skipped Rarovo effect %1 frame %2: %3")
                                    .arg(position + 1)
                                    .arg(index + 1)
                                    .arg(QStringLiteral("Rarovo frame has %1 decoded bytes; expected %2.")
                                             .arg(bytes.size())
                                             .arg(expected)));
                continue;
            }
            AnimationFrame frame;
            // Only imported frames take an id, so ids stay consecutive across effects even when
            // frames are skipped.
            frame.id = counters.nextFrameId++;
            frame.durationMs = kFrameDurationMs;
            frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(decodeFrame(bytes, slotOfLamp)));
            effect.frames.push_back(std::move(frame));
            ++counters.imported;
            counters.samples += lampCount;
        }
        counters.skipped += static_cast<std::uint64_t>(frames.size() - frameCount);
        // The effect is kept even if none of its frames could be imported, so its track survives
        // with its id and name.
        document.effects.push_back(std::move(effect));
    }

    if (indexMap.size() > kMaxEffects)
        warnings.append(QStringLiteral("Rarovo effects beyond the 128-effect safety limit were skipped."));
    if (!indexMap.isEmpty())
        warnings.append(QStringLiteral("Imported %1 Rarovo effect track(s) and %2 frame(s).")
                            .arg(document.effects.size())
                            .arg(counters.imported));
    if (counters.imported > 0)
        warnings.append(
            QStringLiteral("Rarovo frame durations are not stored; imported frames use 40 ms (25 FPS) until edited."));
    if (counters.skipped != 0)
        warnings.append(
            QStringLiteral("Skipped %1 invalid or incompatible Rarovo timeline frame(s).").arg(counters.skipped));
}

// Failures carry the legacy mark too, so the caller can tell what kind of file was refused.
// Warnings gathered before the failure are not passed on.
ProjectLoadResult failedLegacyRead(const QString& text)
{
    ProjectLoadResult result = ProjectLoadResult::failure(text);
    result.legacyImport = true;
    return result;
}

} // namespace

ProjectLoadResult legacyProjectFromJson(const QJsonObject& root)
{
    ProjectDocument document;
    QList<QString> warnings;
    try {
        // The order of these steps matters: lines look up their layers, background points use the
        // canvas diameter, the point limit must be checked before points are built, and effects
        // need the lamp ids assigned after the lines.
        document.mutableLayerSettings() = designLayersFromJson(root.value(QLatin1String("DesignLayers")));
        const QJsonObject canvas = root.value(QLatin1String("Canvas")).toObject();
        readCanvas(canvas, document);
        readSamplingProfile(canvas, document);
        checkPointEntries(root);
        readBackgroundPoints(root.value(QLatin1String("BgPoints")).toArray(), document);
        readLines(root.value(QLatin1String("Graphs")).toArray(), document, warnings);
        document.assignPersistentLampIds();
        readEffects(root.value(QLatin1String("IndexMap")).toArray(), document, warnings);
        document.assignPersistentLampIds();
    } catch (const ReadFailure& failure) {
        return failedLegacyRead(failure.text);
    }

    std::vector<std::string> errors = document.validate();
    if (!errors.empty())
        return failedLegacyRead(
            QStringLiteral("Legacy project validation failed:\n%1").arg(summarizeValidationErrors(errors)));

    // Controllers are read only into a document that has already passed validation; the second
    // validation below then covers what they added.
    const QString controllerError =
        readControllerRecords(root.value(QLatin1String("Contros")).toArray(), document, true, &warnings);
    if (!controllerError.isEmpty())
        return failedLegacyRead(controllerError);

    errors = document.validate();
    if (!errors.empty())
        return failedLegacyRead(summarizeValidationErrors(errors));

    warnings.append(QStringLiteral("已导入 Rarovo 工程；请另存为新的 .vq 文件，原文件不会自动覆盖。"));
    ProjectLoadResult result;
    result.document = std::move(document);
    // True because the finished document has just passed validate(), with nothing changed since.
    result.validated = true;
    result.warnings = std::move(warnings);
    result.legacyImport = true;
    return result;
}

} // namespace orvane
