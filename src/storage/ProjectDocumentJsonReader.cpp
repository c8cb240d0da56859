// Reader of the native project JSON.
#include "storage/ProjectDocumentJson.h"

#include "model/LampLabelPool.h"
#include "model/ParallelTasks.h"
#include "model/ProjectDocumentValidation.h"
#include "storage/AnimationAuthoringJson.h"
#include "storage/ControllerRecordsJson.h"
#include "storage/ProjectJsonCommon.h"
#include "storage/ProjectJsonDefaults.h"
#include "storage/TemplateMappingJson.h"

#include <QByteArray>
#include <QJsonArray>
#include <QLatin1String>


#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane {

namespace {

using namespace projectjson;

// Turns a parsed project object, plus lists optionally read from the text beforehand, into a
// validated document or a refusal with a text. projectDocumentFromJson drives it: schema checks
// and settings first, then the count limits, then the lines, then the points on several threads,
// then the prepared lists, effects, lamp ids, controllers and validation. The order matters,
// because a frame's payload is measured against the lamps of the finished lines. Missing or
// mistyped members mostly fall back to defaults, and list entries that are not objects are
// skipped, while refusals travel up as texts. The document under construction is local, so a
// refused load hands out no partial result.
constexpr std::uint64_t maxInMemoryColorSamples = 50000000;
// Counted over background points and the points of all lines together, before any point is built.
// Exactly 2000000 entries pass and 2000001 are refused.
constexpr std::uint64_t maxPoints = 2000000;
constexpr std::uint64_t maxEffects = ProjectDocument::MaxEffects;
constexpr std::uint64_t maxFramesPerEffect = ProjectDocument::MaxFramesPerEffect;

// Colours are laid out in files exactly as in memory: red, green, blue, alpha, white.
static_assert(sizeof(Color) == 5 && offsetof(Color, r) == 0 && offsetof(Color, g) == 1 && offsetof(Color, b) == 2 &&
                  offsetof(Color, a) == 3 && offsetof(Color, w) == 4,
              "Color must be five bytes in payload order");

// Point lists of big designs (millions of lamps) dominate reading; they are read on several
// threads, a long list in parts of at least this many entries.
constexpr qsizetype minPointsPerTask = 65536;

// A missing member and one that is not an object both give an empty object, so callers that must
// tell them apart look at the value themselves, as the layer and authoring checks do.
QJsonObject objectMember(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toObject();
}

// A missing or mistyped list reads as an empty one, so callers loop over it without a check.
QJsonArray arrayMember(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toArray();
}

std::string textMember(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

// The default also applies to a value that is present but not a JSON boolean, such as 1 or "true".
bool boolMember(const QJsonObject& object, const char* key, bool defaultValue)
{
    return object.value(QLatin1String(key)).toBool(defaultValue);
}

// Thrown inside the frame reader for a refused frame; becomes "Invalid native timeline frame: %1".
struct FrameError {
    // This type does not derive from std::exception, so tryProjectDocumentFromJson would not catch
    // it; readEffects has to turn it into a text before it gets further.
    QString text;
};

// Each member falls back on its own, so a document without a canvas gets the full set of defaults:
// 600 by 500, grid shown, no snapping.
CanvasSettings canvasFromJson(const QJsonObject& object)
{
    CanvasSettings canvas;
    canvas.width = jsonNumber(object, "width", 600);
    canvas.height = jsonNumber(object, "height", 500);
    canvas.pointDiameter = jsonNumber(object, "pointDiameter", 1);
    canvas.spacing = jsonNumber(object, "spacing", 1);
    canvas.gridSpacing = jsonNumber(object, "gridSpacing", 20);
    canvas.showGrid = boolMember(object, "showGrid", true);
    canvas.snapToGrid = boolMember(object, "snapToGrid", false);
    canvas.orthogonal = boolMember(object, "orthogonal", false);
    return canvas;
}

// Replaces the whole profile unless the object is empty. Returns an error text or nothing.
std::optional<QString> readSamplingProfile(const QJsonObject& object, SamplingProfile& profile)
{
    // An absent profile arrives here as an empty object too, and the caller's profile then keeps
    // the values it had.
    if (object.isEmpty())
        return std::nullopt;
    // Filled apart from the caller's profile, which is replaced only at the end; a refused
    // template mapping therefore leaves it untouched.
    SamplingProfile read;
    read.enabled = boolMember(object, "enabled", false);
    read.gridCenter = boolMember(object, "gridCenter", false);
    read.left = jsonNumber(object, "left", 0);
    read.top = jsonNumber(object, "top", 0);
    read.width = jsonNumber(object, "width", 640);
    read.height = jsonNumber(object, "height", 480);
    read.gridOriginX = jsonNumber(object, "gridOriginX", 0);
    read.gridOriginY = jsonNumber(object, "gridOriginY", 0);
    read.gridStep = jsonNumber(object, "gridStep", 20);
    const QLatin1String mappingKey("templateMapping");
    // The mapping is optional: without the key it stays unset and the profile is accepted. A key
    // that is present must give a usable mapping, since a value that is not an object is passed on
    // as an empty object and not treated as absent.
    if (object.contains(mappingKey)) {
        QString error;
        read.templateMapping = templateMappingFromJson(object.value(mappingKey).toObject(), &error);
        if (!read.templateMapping)
            return error;
    }
    profile = std::move(read);
    return std::nullopt;
}

std::vector<LightPoint> pointsFromJson(const QJsonArray& array, LampLabelPool& labels)
{
    std::vector<LightPoint> points;
    // An upper bound, as entries that are not objects are skipped and the result may be shorter
    // than the array.
    points.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& entry : array) {
        if (entry.isObject())
            points.push_back(lightPointFromJson(entry.toObject(), &labels));
    }
    return points;
}

// pointsFromJson of every array, the arrays (and parts of long ones) read side by side. The
// JSON is shared read-only between the threads. Each part shares its equal labels, so a label
// is held at most once per part.
std::vector<std::vector<LightPoint>> pointListsFromJson(const std::vector<QJsonArray>& arrays)
{
    // One unit of work: the half-open range from begin up to but not including end, within one
    // list.
    struct Task {
        std::size_t list;
        qsizetype begin;
        qsizetype end;
    };
    qsizetype total = 0;
    for (const QJsonArray& array : arrays)
        total += array.size();
    // hardware_concurrency may return 0 when the number is unknown; the floor of 1 keeps the
    // division below valid.
    const qsizetype cores = std::max(1U, std::thread::hardware_concurrency());
    // The added 1 rounds up, so one long list makes no more parts than there are cores. With
    // 1000000 points in a single list and 8 cores, perTask is 125001, giving seven full parts and
    // a last one of 124993. With 400000 points the quotient of 50001 is below the minimum, so
    // 65536 is used and seven parts result.
    const qsizetype perTask = std::max(minPointsPerTask, total / cores + 1);

    std::vector<std::vector<LightPoint>> lists(arrays.size());
    // Holds char and not bool because std::vector<bool> packs flags into shared bits, and two
    // threads setting neighbouring flags would then race. A list that is read whole keeps an empty
    // flag vector, which is also how the task recognises it.
    std::vector<std::vector<char>> isPoint(arrays.size()); // filled for lists read in parts only
    std::vector<Task> tasks;
    for (std::size_t list = 0; list < arrays.size(); ++list) {
        const qsizetype size = arrays[list].size();
        // A short list, even an empty one, becomes a single task that builds its own vector and
        // needs no flags.
        if (size <= perTask) {
            tasks.push_back(Task{list, 0, size});
            continue;
        }
        // Sized before the threads start, so that each part writes to its own slots and the vector
        // never reallocates under another thread.
        lists[list].resize(static_cast<std::size_t>(size));
        isPoint[list].assign(static_cast<std::size_t>(size), 0);
        for (qsizetype begin = 0; begin < size; begin += perTask)
            tasks.push_back(Task{list, begin, std::min(size, begin + perTask)});
    }

    // One slot per task, so threads store their errors without a lock.
    std::vector<std::exception_ptr> errors(tasks.size());
    // Small designs are read on the calling thread alone.
    const auto threads = static_cast<std::size_t>(total <= minPointsPerTask ? 1 : cores);
    // The lambda refers to locals of this function, and the code after the call reads what the
    // tasks wrote, so the call must not return before the tasks are done.
    runParallelTasks(tasks.size(), threads, [&](std::size_t i, std::size_t) {
        const Task& task = tasks[i];
        const QJsonArray& array = arrays[task.list];
        // A pool of its own for each task means no lock around label lookups; the price is that
        // equal labels in different parts are held separately.
        LampLabelPool labels;
        try {
            // Split lists hold more than 65536 entries, so their flags are never empty and the
            // test cannot mistake one for a list read whole.
            if (isPoint[task.list].empty()) {
                lists[task.list] = pointsFromJson(array, labels);
                return;
            }
            for (qsizetype k = task.begin; k < task.end; ++k) {
                const QJsonValue entry = array.at(k);
                if (entry.isObject()) {
                    // The slot is the entry's index in the JSON array, so the file's order
                    // survives whichever part finishes first.
                    lists[task.list][static_cast<std::size_t>(k)] = lightPointFromJson(entry.toObject(), &labels);
                    isPoint[task.list][static_cast<std::size_t>(k)] = 1;
                }
            }
        } catch (...) {
            // An exception that left a thread's function would end the program, so it is kept here
            // and rethrown on the calling thread.
            errors[i] = std::current_exception();
        }
    });
    // Walks in task order, so if several parts failed the error reported does not depend on which
    // thread was quicker.
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }

    // Entries of a list read in parts that were not objects leave gaps; close them in order.
    for (std::size_t list = 0; list < lists.size(); ++list) {
        const std::vector<char>& read = isPoint[list];
        // Also skips lists read whole: their flag vector is empty, so find returns end() at once.
        if (std::find(read.begin(), read.end(), 0) == read.end())
            continue;
        std::vector<LightPoint>& points = lists[list];
        std::size_t kept = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (read[k])
                points[kept++] = std::move(points[k]);
        }
        points.resize(kept);
    }
    return lists;
}

// Applies the same isObject test as the loops that build records, so the count equals the number
// of records they make and fits for reserving.
qsizetype objectEntries(const QJsonArray& array)
{
    qsizetype count = 0;
    for (const QJsonValue& entry : array)
        count += entry.isObject() ? 1 : 0;
    return count;
}

// Everything but the points, which are read for all lines at once.
LightGraph graphFromJson(const QJsonObject& object, int position)
{
    LightGraph graph;
    // The fallback id is the number of lines built so far, not the index in the JSON array. In a
    // list of a line, a number and a line, the second line without an id gets 1, not 2.
    graph.id = jsonInt(object, "id", position);
    graph.controllerIndex = jsonInt(object, "controllerIndex", 0);
    graph.portIndex = jsonInt(object, "portIndex", 0);
    graph.name = textMember(object, "name");
    // Only a value that is not a string selects the default layer; an empty string is kept as
    // written.
    const QJsonValue layerId = object.value(QLatin1String("layerId"));
    graph.layerId =
        layerId.isString() ? layerId.toString().toStdString() : std::string(LayerSettings::DefaultLampLayerId);
    graph.bezier = bezierPathFromJson(object.value(QLatin1String("bezier")));
    const QJsonArray edges = arrayMember(object, "edges");
    graph.edges.reserve(static_cast<std::size_t>(objectEntries(edges)));
    for (const QJsonValue& entry : edges) {
        if (!entry.isObject())
            continue;
        const QJsonObject edge = entry.toObject();
        graph.edges.push_back(LightEdge{jsonIdentifier(edge, "from"), jsonIdentifier(edge, "to"),
                                        colorFromJson(edge.value(QLatin1String("color")), edgeFallbackColor)});
    }
    return graph;
}

// Decodes one frame's payload into a resident colour list of `lampCount` colours.
std::shared_ptr<const std::vector<Color>> frameColorsFromJson(const QJsonObject& frame, std::uint64_t lampCount)
{
    const QString encoding = frame.value(QLatin1String("colorEncoding")).toString();
    std::uint64_t bytesPerLamp = 0;
    if (encoding == QLatin1String("rgba8-base64"))
        bytesPerLamp = 4;
    else if (encoding == QLatin1String("rgbaw8-base64"))
        bytesPerLamp = 5;
    else
        throw FrameError{QStringLiteral("Unsupported timeline color encoding: %1").arg(encoding)};
    // Checked by division before multiplying, so that the expected byte count below cannot wrap
    // round to a small number that a short payload would match.
    if (lampCount > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / bytesPerLamp)
        throw FrameError{QStringLiteral("Timeline color payload is too large.")};

    const QByteArray text = frame.value(QLatin1String("colors")).toString().toLatin1();
    // Decoding stops at the first bad character instead of skipping it. The payload then counts as
    // empty, which fails the length check whenever the design has lamps.
    auto decoding = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray bytes = decoding ? std::move(decoding.decoded) : QByteArray();
    // The match must be exact: for 3 lamps, 12 bytes as rgba8 or 15 as rgbaw8. Both copy loops
    // below rely on it to stay inside the decoded bytes.
    const std::uint64_t expected = lampCount * bytesPerLamp;
    if (static_cast<std::uint64_t>(bytes.size()) != expected)
        throw FrameError{
            QStringLiteral("Timeline frame has %1 decoded color bytes; expected %2.").arg(bytes.size()).arg(expected)};

    auto colors = std::make_shared<std::vector<Color>>(static_cast<std::size_t>(lampCount));
    if (bytesPerLamp == 5) {
        // With no lamps the vector's data() may be null, and memcpy must not be given a null
        // pointer even for zero bytes. The plain copy works because the static_assert above pins
        // Color to the five-byte file layout.
        if (lampCount > 0)
            std::memcpy(colors->data(), bytes.constData(), static_cast<std::size_t>(expected));
    } else {
        // The four-byte form carries no white channel, so white is set to 0 and the input moves on
        // by 4 bytes per lamp.
        const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        for (Color& color : *colors) {
            color = Color{in[0], in[1], in[2], in[3], 0};
            in += 4;
        }
    }
    return colors;
}

// The refusal of a document whose lists are longer than the project limits, given before any
// of them is built: the texts validation would give for those limits, in its order.
std::optional<QString> countRefusal(std::uint64_t pointEntries, std::uint64_t effects)
{
    // Both limits are tested before returning, so a document that breaks both is told so in one
    // message.
    std::vector<std::string> errors;
    if (pointEntries > maxPoints)
        errors.emplace_back("Project exceeds the supported point-count safety limit.");
    if (effects > maxEffects)
        errors.emplace_back("Project exceeds the supported effect-count safety limit.");
    if (errors.empty())
        return std::nullopt;
    return QStringLiteral("Project validation failed:\n%1").arg(summarizeValidationErrors(errors));
}

// Reads every effect of the timeline; returns an error text or nothing.
std::optional<QString> readEffects(const QJsonObject& timeline, ProjectDocument& document)
{
    const QJsonArray effects = arrayMember(timeline, "effects");
    // More effects than the limit were refused before anything was read.
    document.effects.reserve(static_cast<std::size_t>(std::min<qsizetype>(objectEntries(effects), maxEffects)));
    // Counts lamps on lines only; background points have no colours in a frame. The lines must
    // hold their final points by now, or the payload sizes would not match.
    std::uint64_t lampCount = 0;
    for (const LightGraph& graph : *document.graphs)
        lampCount += graph.points.size();

    std::uint64_t totalSamples = 0;
    for (const QJsonValue& effectValue : effects) {
        if (!effectValue.isObject())
            continue;
        const QJsonObject effectObject = effectValue.toObject();
        EffectRecord effect;
        effect.id = jsonIdentifier(effectObject, "id");
        effect.name = textMember(effectObject, "name");
        effect.animationSource = animationCaptureSourceFromJson(effectObject.value(QLatin1String("animationSource")));
        const QJsonArray frames = arrayMember(effectObject, "frames");
        // The cap limits the memory reserved up front, not the frames read: the loop below still
        // goes through the whole list.
        effect.frames.reserve(static_cast<std::size_t>(std::min<qsizetype>(frames.size(), maxFramesPerEffect)));
        for (const QJsonValue& frameValue : frames) {
            if (!frameValue.isObject())
                continue;
            // Tested before decoding, with this frame's lamps included, so the limit is not passed
            // even briefly. With 1000000 lamps, 50 frames across all effects reach exactly
            // 50000000 and are accepted; the 51st is refused.
            if (lampCount + totalSamples > maxInMemoryColorSamples)
                return QStringLiteral("旧版工程的内存帧数据超过 5,000 万颜色样本限制。");
            const QJsonObject frameObject = frameValue.toObject();
            AnimationFrame frame;
            try {
                // Only refusals of the frame are caught here; other exceptions, such as a failed
                // allocation, pass through to the caller.
                frame.colors = FrameColorRef(frameColorsFromJson(frameObject, lampCount));
            } catch (const FrameError& error) {
                return QStringLiteral("Invalid native timeline frame: %1").arg(error.text);
            }
            frame.id = jsonIdentifier(frameObject, "id");
            frame.durationMs = static_cast<std::uint32_t>(jsonInt(frameObject, "durationMs", 40));
            effect.frames.push_back(std::move(frame));
            // Each frame holds one colour per lamp, and the sum runs across effects, so many small
            // effects share the same limit.
            totalSamples += lampCount;
        }
        document.effects.push_back(std::move(effect));
    }
    return std::nullopt;
}

} // namespace

// The order of the paths is fixed by nativeProjectCountRefusal, which reads the background points
// as count 0 and the lines' points as count 1.
JsonEntryCounter nativeProjectTextCounter(std::vector<std::string> rootMembers)
{
    // Every entry of a point list counts, objects or not, as the reader counts them.
    return JsonEntryCounter({{{"backgroundPoints"}, false}, {{"graphs", "*", "points"}, false}},
                            std::move(rootMembers));
}

// Counts only grow, so entries counted before the text went astray are real ones.
std::optional<QString> nativeProjectCountRefusal(const JsonEntryCounter& counter)
{
    // Depth comes first, so a text that is both too deep and too long gets the depth message.
    if (counter.tooDeep())
        return jsonTooDeepText();
    // Effects are not among the counted paths, so 0 is passed and their limit is checked once the
    // text has been parsed.
    return countRefusal(counter.count(0) + counter.count(1), 0);
}

QString jsonTooDeepText()
{
    return QStringLiteral("JSON 嵌套超过 %1 层上限。").arg(JsonEntryCounter::MaxDepth);
}

// Members that are missing take defaults, so an empty object still gives a point, at 0, 0 with
// radius 0.5 and the fallback colour.
LightPoint lightPointFromJson(const QJsonObject& object, LampLabelPool* labels)
{
    LightPoint point;
    point.id = jsonIdentifier(object, "id");
    point.lampId = jsonIdentifier(object, "lampId");
    point.x = jsonNumber(object, "x", 0);
    point.y = jsonNumber(object, "y", 0);
    point.radius = jsonNumber(object, "radius", 0.5);
    point.row = jsonInt(object, "row", 0);
    point.column = jsonInt(object, "column", 0);
    point.color = colorFromJson(object.value(QLatin1String("color")), pointFallbackColor);
    if (labels) {
        // Kept in a named variable because the string_view handed to the pool points into these
        // bytes, which must live until the call returns.
        const QByteArray text = object.value(QLatin1String("label")).toString().toUtf8();
        point.label = labels->label(std::string_view(text.constData(), std::size_t(text.size())));
    } else {
        point.label = textMember(object, "label");
    }
    return point;
}

ProjectLoadResult projectDocumentFromJson(const QJsonObject& object)
{
    return projectDocumentFromJson(object, nullptr);
}

ProjectLoadResult projectDocumentFromJson(const QJsonObject& object, DesignListText* lists)
{
    // Settled first, because the steps below choose by version which members they require and
    // which they ignore.
    const int schemaVersion = jsonWholeInt(object, "schemaVersion");
    if (schemaVersion < 1 || schemaVersion > currentSchemaVersion)
        return ProjectLoadResult::failure(QStringLiteral("Unsupported Orvane schema version: %1").arg(schemaVersion));

    ProjectDocument document;
    QList<QString> warnings;

    if (schemaVersion >= 8) {
        // From schema 8 on this member is required, and its absence is a refusal rather than a
        // default.
        const QJsonValue authoringValue = object.value(QLatin1String("animationAuthoring"));
        if (!authoringValue.isObject())
            return ProjectLoadResult::failure(QStringLiteral("动画作者工程数据缺失。"));
        const QJsonObject authoring = authoringValue.toObject();
        const int authoringVersion = jsonWholeInt(authoring, "version");
        // Schemas 8 and 9 go with authoring versions up to 2, schema 10 with version 3 alone. So
        // schema 9 with version 3 and schema 10 with version 2 are both refused.
        if ((schemaVersion < 10 && authoringVersion > 2) || (schemaVersion == 10 && authoringVersion != 3))
            return ProjectLoadResult::failure(
                QStringLiteral("Project schema and animation authoring version are incompatible."));
        document.mutableAnimationAuthoring() = animationAuthoringFromJson(authoring);
    } else if (schemaVersion == 1) {
        warnings.append(QStringLiteral(
            "Orvane schema 1 was migrated in memory to schema 2; save the project to persist the upgrade."));
    }

    if (schemaVersion >= 4) {
        // Required from schema 4 on; the message names schema 4 for newer documents too. Older
        // ones keep the layer settings a new document starts with.
        const QJsonValue layers = object.value(QLatin1String("designLayers"));
        if (!layers.isObject())
            return ProjectLoadResult::failure(QStringLiteral("Orvane schema 4 缺少设计图层数据。"));
        document.mutableLayerSettings() = designLayersFromJson(layers);
    }

    document.canvas = canvasFromJson(objectMember(object, "canvas"));
    if (auto error = readSamplingProfile(objectMember(object, "samplingProfile"), document.samplingProfile))
        return ProjectLoadResult::failure(*error);
    // A profile that is switched off is not checked at this point, so its odd values do not stop
    // the load here.
    if (document.samplingProfile.enabled && !isValidSamplingProfile(document.samplingProfile))
        return ProjectLoadResult::failure(QStringLiteral("Invalid sampling profile."));

    // Reading points never fails, so reading them after every line's other members refuses
    // the same designs with the same texts. Lists longer than the project allows are refused
    // first, so that a small file cannot make the reader build millions of records it refuses.
    std::vector<QJsonArray> pointArrays{arrayMember(object, "backgroundPoints")};
    const QJsonArray graphArray = arrayMember(object, "graphs");
    const qsizetype graphCount = objectEntries(graphArray);
    // Slot 0 holds the background points and slot i + 1 the points of line i. The extra slot is
    // reserved for the background, and the hand-over after reading depends on this layout.
    pointArrays.reserve(static_cast<std::size_t>(graphCount) + 1);
    std::vector<std::size_t> entryOfGraph; // the entry of "graphs" each line comes from
    entryOfGraph.reserve(static_cast<std::size_t>(graphCount));
    std::uint64_t pointEntries = static_cast<std::uint64_t>(pointArrays.front().size());
    // The parsed object holds these lists empty, so their entries have to be added for the limit
    // to cover the whole design.
    if (lists)
        pointEntries += lists->pointEntries;
    for (qsizetype k = 0; k < graphArray.size(); ++k) {
        const QJsonValue entry = graphArray.at(k);
        if (entry.isObject()) {
            pointArrays.push_back(arrayMember(entry.toObject(), "points"));
            pointEntries += static_cast<std::uint64_t>(pointArrays.back().size());
            entryOfGraph.push_back(std::size_t(k));
        }
    }
    // The timeline is read from schema 2 on, so for schema 1 any effects present are neither
    // counted nor read.
    const std::uint64_t effectCount =
        schemaVersion >= 2
            ? static_cast<std::uint64_t>(objectEntries(arrayMember(objectMember(object, "timeline"), "effects")))
            : 0;
    if (auto refusal = countRefusal(pointEntries, effectCount))
        return ProjectLoadResult::failure(*refusal);

    auto& graphs = document.mutableGraphs();
    graphs.reserve(static_cast<std::size_t>(graphCount));
    // Uses the same isObject filter as the loop that gathered the point arrays, which keeps lines,
    // point lists and entryOfGraph in step.
    for (const QJsonValue& entry : graphArray) {
        if (entry.isObject())
            graphs.push_back(graphFromJson(entry.toObject(), static_cast<int>(graphs.size())));
    }
    std::vector<std::vector<LightPoint>> pointLists = pointListsFromJson(pointArrays);
    document.mutableBackgroundPoints() = std::move(pointLists.front());
    // The + 1 steps over the background list in slot 0.
    for (std::size_t i = 0; i < graphs.size(); ++i)
        graphs[i].points = std::move(pointLists[i + 1]);
    if (lists) {
        // Lists read from the text stand where the parsed object holds them empty.
        if (lists->backgroundPoints)
            document.mutableBackgroundPoints() = std::move(*lists->backgroundPoints);
        for (std::size_t i = 0; i < graphs.size(); ++i) {
            // A line without a prepared list keeps what was read from the object; points and edges
            // are looked up separately, so one may be replaced without the other.
            const auto points = lists->graphPoints.find(entryOfGraph[i]);
            if (points != lists->graphPoints.end())
                graphs[i].points = std::move(points->second);
            const auto edges = lists->graphEdges.find(entryOfGraph[i]);
            if (edges != lists->graphEdges.end())
                graphs[i].edges = std::move(edges->second);
        }
        // The lamp ids are another reader's (possibly on another thread): only the design's go.
        lists->backgroundPoints.reset();
        // Also drops lists whose key matched no line. A refusal before this block returns with the
        // prepared lists untouched.
        lists->graphPoints.clear();
        lists->graphEdges.clear();
    }

    // Has to follow the hand-over of the prepared lists: before it, lines whose points came from
    // the text would count as having no lamps, and their frames would be refused for their length.
    if (schemaVersion >= 2) {
        if (auto error = readEffects(objectMember(object, "timeline"), document))
            return ProjectLoadResult::failure(*error);
    }

    // Runs once the points are in their final place and before the controllers and validation,
    // which therefore see the ids it assigns.
    document.assignPersistentLampIds();

    const QString controllerError = readControllerRecords(arrayMember(object, "controllers"), document, false);
    if (!controllerError.isEmpty())
        return ProjectLoadResult::failure(controllerError);

    // Checks the assembled document as a whole, which the separate readers cannot do.
    const std::vector<std::string> errors = document.validate();
    if (!errors.empty())
        return ProjectLoadResult::failure(
            QStringLiteral("Project validation failed:\n%1").arg(summarizeValidationErrors(errors)));

    ProjectLoadResult result;
    result.document = std::move(document);
    // Set on this path alone, after validate() has returned no errors.
    result.validated = true;
    result.warnings = std::move(warnings);
    return result;
}

// Covers std::exception and its descendants; anything else thrown still reaches the caller. The
// exception's text is read as UTF-8 and becomes the failure message.
ProjectLoadResult tryProjectDocumentFromJson(const QJsonObject& object, DesignListText* lists)
{
    try {
        return projectDocumentFromJson(object, lists);
    } catch (const std::exception& error) {
        return ProjectLoadResult::failure(QString::fromUtf8(error.what()));
    }
}

} // namespace orvane
