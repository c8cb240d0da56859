// Writer and reader of the native project JSON.
#include "storage/ProjectDocumentJson.h"

#include "model/DocumentMeasures.h"
#include "storage/AnimationAuthoringJson.h"
#include "storage/ControllerRecordsJson.h"
#include "storage/ProjectJsonCommon.h"
#include "storage/ProjectJsonDefaults.h"
#include "storage/TemplateMappingJson.h"

#include <QByteArray>
#include <QJsonArray>
#include <QLatin1String>

#include <QJsonDocument>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace orvane {

namespace {

using namespace projectjson;

constexpr std::uint64_t maxExactIdentifier = 9007199254740991ULL; // 2^53 - 1: exact as a JSON number

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// --- writing -------------------------------------------------------------------------------

QJsonObject graphHeadToJson(const LightGraph& graph);

// Edge endpoints are plain numbers while they are exact: 42 is written as 42, but 9007199254740992
// is written as text. Lamp and point ids take the text form at any size. idNumberTextBytes counts
// by the same limit and has to change together with this.
void appendIdNumber(QByteArray& out, std::uint64_t value)
{
    if (value > maxExactIdentifier)
        appendJsonIdText(out, value);
    else
        appendJsonDigits(out, value);
}

// The shortest text that reads back as the same double; null for what JSON cannot hold.
void appendJsonDouble(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room. No terminating zero is written, which is why the length comes from the end pointer.
    // The result does not depend on the locale.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

void appendJsonInt(QByteArray& out, std::int32_t value)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// The fixed part of this text is 43 bytes, the number colorTextBytes starts from. Renaming or
// adding a member here has to be followed there, or the size estimate is no longer a lower bound
// or becomes needlessly loose.
void appendColorText(QByteArray& out, const Color& color)
{
    out.append("{\"alpha\":");
    appendJsonDigits(out, color.a);
    out.append(",\"blue\":");
    appendJsonDigits(out, color.b);
    out.append(",\"green\":");
    appendJsonDigits(out, color.g);
    out.append(",\"red\":");
    appendJsonDigits(out, color.r);
    out.append(",\"white\":");
    appendJsonDigits(out, color.w);
    out.append('}');
}

// A small value as the JSON writer gives it.
void appendJsonValueText(QByteArray& out, const QJsonValue& value)
{
    // A JSON document holds an array or an object at its top, not a bare value. The value is
    // therefore wrapped in an array and the two brackets are cut off again: ["a"] leaves "a" with
    // its quotes and escapes.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out.append(text.constData() + 1, text.size() - 2);
}

// The compact text of an object without its closing brace, ready for more members.
void appendOpenObjectText(QByteArray& out, const QJsonObject& object)
{
    // Callers go on with a comma, so the object needs at least one member; an empty one would lead
    // to "{,". Whoever calls this must also append the closing brace.
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    out.append(text.constData(), text.size() - 1);
}

// What the design text may grow to, and the text of the label written last: lamps mostly share
// their neighbour's label, whose JSON form is then written again without being made again.
struct DesignTextWriting {
    // The default is no limit.
    std::uint64_t limitBytes = UINT64_MAX;
    const std::string* lastLabel = nullptr;
    QByteArray lastLabelText;

    void check(const QByteArray& out) const
    {
        // A text of exactly the limit passes. The size is that of the whole buffer, including
        // anything it held before the writing began. When this throws, the buffer keeps the
        // unfinished text.
        if (std::uint64_t(out.size()) > limitBytes)
            throw DesignTextTooLong();
    }

    void appendLabel(QByteArray& out, const LampLabel& label)
    {
        const std::string* textOf = &label.str();
        // Compares addresses, not contents, which costs the same for labels of any length. An
        // equal label stored elsewhere is only encoded again. The labels must stay alive and
        // unchanged while one writing object is in use, because a reused address would bring back
        // the old text.
        if (textOf != lastLabel) {
            lastLabelText.clear();
            appendJsonValueText(lastLabelText, QJsonValue(text(label)));
            lastLabel = textOf;
        }
        out.append(lastLabelText);
    }
};

void appendPointText(QByteArray& out, const LightPoint& point, DesignTextWriting& writing)
{
    // Decides which members differ from what the reader supplies. lightPointToJson and
    // pointTextBytesAtLeast ask the same object, so the three have to be extended together when a
    // point gains a member. The id is written in every case, which lets each optional member begin
    // with a comma.
    const PointMembers members(point);
    out.append("{\"id\":");
    appendJsonIdText(out, point.id);
    if (members.lampId) {
        out.append(",\"lampId\":");
        appendJsonIdText(out, point.lampId);
    }
    if (members.x) {
        out.append(",\"x\":");
        appendJsonDouble(out, point.x);
    }
    if (members.y) {
        out.append(",\"y\":");
        appendJsonDouble(out, point.y);
    }
    if (members.radius) {
        out.append(",\"radius\":");
        appendJsonDouble(out, point.radius);
    }
    if (members.row) {
        out.append(",\"row\":");
        appendJsonInt(out, point.row);
    }
    if (members.column) {
        out.append(",\"column\":");
        appendJsonInt(out, point.column);
    }
    if (members.color) {
        out.append(",\"color\":");
        appendColorText(out, point.color);
    }
    if (members.label) {
        out.append(",\"label\":");
        writing.appendLabel(out, point.label);
    }
    out.append('}');
}

void appendPointsText(QByteArray& out, const std::vector<LightPoint>& points, DesignTextWriting& writing)
{
    out.append('[');
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i)
            out.append(',');
        appendPointText(out, points[i], writing);
        // Checked after each point, so a design that is too long stops at most one point past the
        // limit instead of being written out in full.
        writing.check(out);
    }
    out.append(']');
}

void appendGraphText(QByteArray& out, const LightGraph& graph, DesignTextWriting& writing)
{
    // The head stays open while points and edges are written straight into the buffer, without a
    // JSON value for each of them. The final "]}" closes the edge list and the head.
    appendOpenObjectText(out, graphHeadToJson(graph));
    out.append(",\"points\":");
    appendPointsText(out, graph.points, writing);
    out.append(",\"edges\":[");
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const LightEdge& edge = graph.edges[i];
        out.append(i ? ",{\"from\":" : "{\"from\":");
        appendIdNumber(out, edge.from);
        out.append(",\"to\":");
        appendIdNumber(out, edge.to);
        // Left out when it equals the fallback, as in graphToJson; the size estimate tests the
        // same condition.
        if (edge.color != edgeFallbackColor) {
            out.append(",\"color\":");
            appendColorText(out, edge.color);
        }
        out.append('}');
        writing.check(out);
    }
    out.append("]}");
}

void appendControllerText(QByteArray& out, const ControllerRecord& record, const DesignTextWriting& writing)
{
    // The head must come without a portRoutes member of its own, because the routes follow here
    // and the name would otherwise appear twice. Two ports, the second one empty, give
    // [["5","6"],[]].
    appendOpenObjectText(out, controllerRecordToJson(record, false));
    out.append(",\"portRoutes\":[");
    for (std::size_t port = 0; port < record.portRoutes.size(); ++port) {
        out.append(port ? ",[" : "[");
        const PortRoute& route = record.portRoutes[port];
        for (std::size_t i = 0; i < route.size(); ++i) {
            if (i)
                out.append(',');
            appendJsonIdText(out, route[i]);
        }
        out.append(']');
        writing.check(out);
    }
    out.append("]}");
}

// --- size of the text, at least ------------------------------------------------------------
// Mirrors the text writers above, every member counted exactly (labels as their bytes, which
// escapes only lengthen): a bound the saved text can only exceed. A coordinate with a fraction
// is as long as its shortest form, often ten characters or more, so numbers are counted as written.

std::uint64_t colorTextBytes(const Color& color)
{
    // {"alpha":a,"blue":b,"green":g,"red":r,"white":w}
    return 43 + decimalDigitCount(color.a) + decimalDigitCount(color.b) + decimalDigitCount(color.g) +
           decimalDigitCount(color.r) + decimalDigitCount(color.w);
}

std::uint64_t idNumberTextBytes(std::uint64_t value)
{
    // The extra two bytes are the quotes around an identifier that is written as text.
    return decimalDigitCount(value) + (value > maxExactIdentifier ? 2 : 0);
}

std::uint64_t pointTextBytesAtLeast(const LightPoint& point)
{
    const PointMembers members(point);
    // Each constant is the length of a member's name, punctuation and any quotes. A point with id
    // 7, row 12 and defaults elsewhere counts 9 + 1 + 7 + 2 = 19 bytes, the length of
    // {"id":"7","row":12}.
    std::uint64_t bytes = 9 + decimalDigitCount(point.id); // {"id":"…"}
    if (members.lampId)
        bytes += 12 + decimalDigitCount(point.lampId);
    if (members.x)
        bytes += 5 + shortestDoubleTextBytes(point.x);
    if (members.y)
        bytes += 5 + shortestDoubleTextBytes(point.y);
    if (members.radius)
        bytes += 10 + shortestDoubleTextBytes(point.radius);
    if (members.row)
        bytes += 7 + signedDigitCount(point.row);
    if (members.column)
        bytes += 10 + signedDigitCount(point.column);
    if (members.color)
        bytes += 9 + colorTextBytes(point.color);
    if (members.label)
        bytes += 11 + point.label.size(); // escapes only lengthen it
    return bytes;
}

std::uint64_t pointsTextBytesAtLeast(const std::vector<LightPoint>& points)
{
    // Two brackets and the commas between points. The empty case is separate because size() - 1
    // would wrap around to a huge unsigned number.
    std::uint64_t bytes = 2 + (points.empty() ? 0 : points.size() - 1);
    for (const LightPoint& point : points)
        bytes += pointTextBytesAtLeast(point);
    return bytes;
}

} // namespace

std::uint64_t lineIndexTextBytesAtLeast(const LightGraph& line)
{
    // The members but the lists, at least {"bezier":null,"controllerIndex":0,"id":0,"layerId":"…","name":"…","portIndex":0
    std::uint64_t bytes = 78 + line.layerId.size() + line.name.size();
    bytes += 10 + pointsTextBytesAtLeast(line.points);              // ,"points":
    bytes += 12 + (line.edges.empty() ? 0 : line.edges.size() - 1); // ,"edges":[…]}
    for (const LightEdge& edge : line.edges) {
        // An edge from 3 to 4 in the fallback color counts 15 + 1 + 1 = 17 bytes, the length of
        // {"from":3,"to":4}.
        bytes += 15 + idNumberTextBytes(edge.from) + idNumberTextBytes(edge.to); // {"from":…,"to":…}
        if (edge.color != edgeFallbackColor)
            bytes += 9 + colorTextBytes(edge.color);
    }
    // Its lamps' entries in the index's lamp id list: "…" and a comma.
    for (const LightPoint& point : line.points)
        bytes += 3 + decimalDigitCount(point.lampId);
    return bytes;
}

std::uint64_t backgroundTextBytesAtLeast(const std::vector<LightPoint>& points)
{
    return 20 + pointsTextBytesAtLeast(points); // ,"backgroundPoints":
}

std::uint64_t controllerTextBytesAtLeast(const ControllerRecord& record)
{
    // The strings' quotes and names are far more than the brackets and commas counted here.
    std::uint64_t bytes = 17 + record.key.size() + record.modelId.size() + record.modelName.size() +
                          record.profileId.size() + record.chipName.size() + record.catalogRevision.size();
    for (const PortRoute& route : record.portRoutes) {
        // A route with the ids 5 and 12 counts 3 + 1 + 3 + 4 = 11 bytes, the length of ["5","12"],
        // with its trailing comma.
        bytes += 3 + (route.empty() ? 0 : route.size() - 1); // [ids], and a comma
        for (const std::uint64_t id : route)
            bytes += 2 + decimalDigitCount(id);
    }
    return bytes;
}

// Adds up the background points, the lines, the controllers and the frame references. Canvas,
// layers, animation authoring and the other top-level members are not counted, which leaves the
// sum on the low side, as a lower bound requires.
std::uint64_t savedIndexTextBytesAtLeast(const ProjectDocument& document)
{
    // Most edits change a line or two: the other lines, the background points and the controller
    // list are shared with the version before, whose counts the document's measures still have.
    std::uint64_t bytes =
        measuredBlock(document, &DocumentMeasures::backgroundTextBytes, document.backgroundPoints,
                      [](const std::vector<LightPoint>& points) { return backgroundTextBytesAtLeast(points); });
    // A count may be reused for a line shared with an earlier version, so the function passed in
    // must depend on that line alone. A result that also drew on other parts of the document could
    // be out of date.
    for (const std::uint64_t line :
         measuredLines(document, &DocumentMeasures::savedTextBytes,
                       [](const LightGraph& graph) { return lineIndexTextBytesAtLeast(graph); }))
        bytes += line;
    bytes += measuredBlock(document, &DocumentMeasures::controllerTextBytes, document.controllers,
                           [](const std::vector<ControllerRecord>& records) {
                               // The controller list is measured as one block: a change to one
                               // record means that all of them are counted again.
                               std::uint64_t recordBytes = 0;
                               for (const ControllerRecord& record : records)
                                   recordBytes += controllerTextBytesAtLeast(record);
                               return recordBytes;
                           });
    // Each frame's reference: ["id",duration,block,index] and a comma.
    for (const EffectRecord& effect : document.effects)
        bytes += 12 * std::uint64_t(effect.frames.size());
    return bytes;
}

namespace {

QJsonObject canvasToJson(const CanvasSettings& canvas)
{
    return QJsonObject{
        {QStringLiteral("width"), canvas.width},
        {QStringLiteral("height"), canvas.height},
        {QStringLiteral("pointDiameter"), canvas.pointDiameter},
        {QStringLiteral("spacing"), canvas.spacing},
        {QStringLiteral("gridSpacing"), canvas.gridSpacing},
        {QStringLiteral("showGrid"), canvas.showGrid},
        {QStringLiteral("snapToGrid"), canvas.snapToGrid},
        {QStringLiteral("orthogonal"), canvas.orthogonal},
    };
}

QJsonObject samplingProfileToJson(const SamplingProfile& profile)
{
    QJsonObject object{
        {QStringLiteral("enabled"), profile.enabled},
        {QStringLiteral("gridCenter"), profile.gridCenter},
        {QStringLiteral("left"), profile.left},
        {QStringLiteral("top"), profile.top},
        {QStringLiteral("width"), profile.width},
        {QStringLiteral("height"), profile.height},
        {QStringLiteral("gridOriginX"), profile.gridOriginX},
        {QStringLiteral("gridOriginY"), profile.gridOriginY},
        {QStringLiteral("gridStep"), profile.gridStep},
    };
    // The member is present only when there is a mapping. The other members are written even when
    // the profile is disabled, so its geometry is kept.
    if (profile.templateMapping)
        object.insert(QStringLiteral("templateMapping"), templateMappingToJson(*profile.templateMapping));
    return object;
}

QJsonArray pointsToJson(const std::vector<LightPoint>& points)
{
    QJsonArray array;
    for (const LightPoint& point : points)
        array.append(lightPointToJson(point));
    return array;
}

// A line's members but its points and edges.
QJsonObject graphHeadToJson(const LightGraph& graph)
{
    // Both graphToJson and appendGraphText start from this object, so a member added here reaches
    // both outputs. The fixed 78 bytes in lineIndexTextBytesAtLeast describe the same members; a
    // removed or shortened one must be taken off there too.
    return QJsonObject{
        {QStringLiteral("id"), graph.id},
        {QStringLiteral("controllerIndex"), graph.controllerIndex},
        {QStringLiteral("portIndex"), graph.portIndex},
        {QStringLiteral("name"), text(graph.name)},
        {QStringLiteral("layerId"), text(graph.layerId)},
        {QStringLiteral("bezier"), bezierPathToJson(graph.bezier)},
    };
}

QJsonObject graphToJson(const LightGraph& graph)
{
    QJsonArray edges;
    for (const LightEdge& edge : graph.edges) {
        QJsonObject object{
            {QStringLiteral("from"), identifierToJson(edge.from)},
            {QStringLiteral("to"), identifierToJson(edge.to)},
        };
        if (edge.color != edgeFallbackColor)
            object.insert(QStringLiteral("color"), colorToJson(edge.color));
        edges.append(object);
    }
    QJsonObject object = graphHeadToJson(graph);
    object.insert(QStringLiteral("points"), pointsToJson(graph.points));
    object.insert(QStringLiteral("edges"), edges);
    return object;
}

QJsonObject frameToJson(const AnimationFrame& frame)
{
    const ColorRead colors = frame.colors.colors();
    // The array only points at the frame's colors and copies nothing, so the colors must be held
    // until toBase64 has made its own text. The bytes are the Color objects as they lie in memory,
    // which makes the order and size of that type's fields part of the file format.
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char*>(colors->data()),
                                                       static_cast<qsizetype>(colors->size() * sizeof(Color)));
    return QJsonObject{
        {QStringLiteral("id"), identifierToJson(frame.id)},
        {QStringLiteral("durationMs"), qint64(frame.durationMs)},
        {QStringLiteral("colorEncoding"), QStringLiteral("rgbaw8-base64")},
        {QStringLiteral("colors"), QString::fromLatin1(payload.toBase64())},
    };
}

QJsonObject effectToJson(const EffectRecord& effect)
{
    QJsonArray frames;
    for (const AnimationFrame& frame : effect.frames)
        frames.append(frameToJson(frame));
    return QJsonObject{
        {QStringLiteral("id"), identifierToJson(effect.id)},
        {QStringLiteral("name"), text(effect.name)},
        {QStringLiteral("animationSource"), animationCaptureSourceToJson(effect.animationSource)},
        {QStringLiteral("frames"), frames},
    };
}

} // namespace

// Members that hold what the reader supplies when they are absent are left out: big designs are
// mostly such values, and every reader of the format has always supplied them.
QJsonObject lightPointToJson(const LightPoint& point)
{
    const PointMembers members(point);
    QJsonObject object{{QStringLiteral("id"), identifierTextToJson(point.id)}};
    if (members.lampId)
        object.insert(QStringLiteral("lampId"), identifierTextToJson(point.lampId));
    if (members.x)
        object.insert(QStringLiteral("x"), point.x);
    if (members.y)
        object.insert(QStringLiteral("y"), point.y);
    if (members.radius)
        object.insert(QStringLiteral("radius"), point.radius);
    if (members.row)
        object.insert(QStringLiteral("row"), point.row);
    if (members.column)
        object.insert(QStringLiteral("column"), point.column);
    if (members.color)
        object.insert(QStringLiteral("color"), colorToJson(point.color));
    if (members.label)
        object.insert(QStringLiteral("label"), text(point.label));
    return object;
}

namespace {

// Every top-level member but the background points, the lines and the controllers.
QJsonObject documentHeadToJson(const ProjectDocument& document, bool embedFrames)
{
    QJsonArray effects;
    // Without embedded frames the effects are left out completely, names and ids included, not
    // just their colors. The timeline member is still written, with an empty list.
    if (embedFrames) {
        for (const EffectRecord& effect : document.effects)
            effects.append(effectToJson(effect));
    }
    return QJsonObject{
        {QStringLiteral("format"), QStringLiteral("orvane-project")},
        {QStringLiteral("schemaVersion"), currentSchemaVersion},
        {QStringLiteral("generator"), QStringLiteral("Orvane Qt")},
        {QStringLiteral("animationAuthoring"), animationAuthoringToJson(*document.animationAuthoring)},
        {QStringLiteral("canvas"), canvasToJson(document.canvas)},
        {QStringLiteral("samplingProfile"), samplingProfileToJson(document.samplingProfile)},
        {QStringLiteral("designLayers"), designLayersToJson(*document.layerSettings)},
        {QStringLiteral("timeline"), QJsonObject{{QStringLiteral("effects"), effects}}},
    };
}

} // namespace

// Builds the complete tree in memory, with the port routes and, if asked for, the frames as base64
// text. appendProjectDesignText writes the same design members as text without the large trees, so
// a change to the format has to be made in both.
QJsonObject projectDocumentToJson(const ProjectDocument& document, bool embedFrames)
{
    QJsonArray graphs;
    for (const LightGraph& graph : *document.graphs)
        graphs.append(graphToJson(graph));
    QJsonArray controllers;
    for (const ControllerRecord& record : *document.controllers)
        controllers.append(controllerRecordToJson(record));
    QJsonObject object = documentHeadToJson(document, embedFrames);
    object.insert(QStringLiteral("backgroundPoints"), pointsToJson(*document.backgroundPoints));
    object.insert(QStringLiteral("graphs"), graphs);
    object.insert(QStringLiteral("controllers"), controllers);
    return object;
}

void appendProjectDesignText(QByteArray& out, const ProjectDocument& document, const QJsonObject& animationAuthoring,
                             std::uint64_t limitBytes)
{
    DesignTextWriting writing;
    writing.limitBytes = limitBytes;
    QJsonObject head = documentHeadToJson(document, false);
    // Replaces the member that the head took from the document with the caller's object. This has
    // to happen before the head becomes text.
    head.insert(QStringLiteral("animationAuthoring"), animationAuthoring);
    appendOpenObjectText(out, head);
    // Stops a head that is already too long before any point is written. The limit includes
    // whatever the buffer held on entry.
    writing.check(out);
    out.append(",\"backgroundPoints\":");
    // One writing object serves the background points and all lines, so a label can be reused
    // across their borders as well.
    appendPointsText(out, *document.backgroundPoints, writing);
    out.append(",\"graphs\":[");
    for (std::size_t i = 0; i < document.graphs->size(); ++i) {
        if (i)
            out.append(',');
        appendGraphText(out, (*document.graphs)[i], writing);
    }
    out.append("],\"controllers\":[");
    for (std::size_t i = 0; i < document.controllers->size(); ++i) {
        if (i)
            out.append(',');
        appendControllerText(out, (*document.controllers)[i], writing);
    }
    // Closes the controller list and then the head, whose brace appendOpenObjectText left open.
    out.append("]}");
    // Covers what no earlier check has seen: these closing brackets, and trailing items that run
    // no check of their own, such as lines without points or edges and controllers without ports.
    writing.check(out);
}

} // namespace orvane
