// Mapping file reader.
#include "effects/TemplateMappingFile.h"

#include "effects/OutputLamps.h"
#include "effects/SamplingTemplate.h"
#include "model/ProjectDocument.h"
#include "model/ProjectDocumentValidation.h"
#include "storage/BoundedFile.h"
#include "storage/TemplateMappingJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <bit>

namespace orvane {

namespace {

// Reads a mapping file and turns it into a sampling profile for the current layout, or refuses it
// with a message. The document is checked first, then the file is parsed, and its format field
// selects one of two readers. The current format already holds positions per lamp, which must
// agree with the layout. The older one holds nodes in its own coordinates, so its reader pairs
// them with lamps by controller, port and id, fits a line per axis and computes the pixel
// positions. Both start from a profile built on the lamp bounds, and refusals travel as exceptions
// to the loading function.
constexpr qint64 MaxFileBytes = 268435456;
constexpr std::size_t MaxNodes = 2000000;
constexpr qint64 MaxPixels = 16777216;

struct Message {
    const char* chinese;
    const char* english;
};

const Message NoLayout{"请先布灯或导入有效的灯点图。", "Create or import a valid light layout first."};
const Message CannotRead{"无法读取映射配置，文件缺失、过大或无访问权限。",
                         "Cannot read the mapping file. Check its size, location and permissions."};
const Message NotRegularFile{"映射配置不是普通文件（管道、设备或文件夹），无法读取。",
                             "The mapping file is not a regular file (a pipe, device or folder) and cannot be read."};
const Message Invalid{"映射配置无效，请重新导出底图。", "Invalid mapping file. Export the template again."};
const Message Mismatch{"配置与当前灯点的位置或灯序不匹配，请重新导出底图。",
                       "The mapping does not match the light positions or order. Export the template again."};
const Message BadBitmapName{"底图文件名无效，请重新导出底图。",
                            "Invalid template filename. Export the template again."};
const Message BitmapDiffers{"底图与配置不是同一次导出的文件，请重新导出。",
                            "The template and mapping do not match. Export them again."};
const Message NoBounds{"配置缺少有效的底图边框，请重新导出底图。",
                       "The mapping has no valid template bounds. Export the template again."};
const Message BadNode{"配置中的灯点标记或坐标无效，请检查配置文件。",
                      "Invalid light identities or coordinates in the mapping file."};
const Message CountDiffers{"配置与当前灯点数量不匹配。", "The mapping light count does not match the layout."};
const Message PortsDiffer{"配置与当前端口或灯序不匹配。", "The mapping does not match the ports or light order."};
const Message Geometry{"配置中的灯点布局与当前图形不一致。", "The mapping geometry does not match the light layout."};
const Message Border{"配置中的边框与灯点范围不一致，请重新导出底图。",
                     "The saved border does not match the light bounds. Export the template again."};
const Message TooManyPixels{"底图总像素不能超过 16,777,216。", "The template must not exceed 16,777,216 pixels."};
const Message NodeOutside{"配置中的灯点超出底图，无法准确取色；请重新导出底图。",
                          "A mapped light is outside the template. Export the template again for accurate sampling."};

// Carries a pointer to one of the constants above; these live as long as the program, so the
// pointer stays valid while the exception unwinds.
struct Refusal {
    const Message* message;
};

[[noreturn]] void refuse(const Message& message)
{
    throw Refusal{&message};
}

QJsonObject readObject(const QString& path)
{
    const BoundedFileRead read = readBoundedFile(path, MaxFileBytes);
    if (read.fault == BoundedFileFault::NotRegular)
        refuse(NotRegularFile);
    // The shortest JSON object, "{}", has two bytes, so anything shorter is reported as a file
    // that cannot be read and never reaches the parser.
    if (read.fault == BoundedFileFault::CannotOpen || read.fault == BoundedFileFault::TooLarge ||
        (read.ok() && read.bytes.size() < 2))
        refuse(CannotRead);
    if (!read.ok())
        refuse(Invalid);
    const QByteArray& bytes = read.bytes;
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        refuse(Invalid);
    return json.object();
}

SamplingProfile readCurrentFormat(const ProjectDocument& document, const QString& path, const QJsonObject& object,
                                  SamplingProfile profile)
{
    // The outer version and the one inside the mapping must be equal, and both 1 or 2. A missing
    // or fractional version becomes -1 and is refused here.
    const std::shared_ptr<const TemplateMapping> mapping =
        templateMappingFromJson(object.value(QLatin1String("mapping")).toObject());
    const qint64 version = object.value(QLatin1String("version")).toInteger(-1);
    if (!mapping || (version != 1 && version != 2) || version != mapping->version ||
        !templateMatchesLamps(*document.graphs, mapping->positions))
        refuse(Mismatch);

    // Only the frame is replaced; the grid settings stay as the caller's starting profile has
    // them. A missing number arrives as NaN and is left to the validity check below.
    profile.left = jsonNumberOrNaN(object, "left");
    profile.top = jsonNumberOrNaN(object, "top");
    profile.width = jsonNumberOrNaN(object, "width");
    profile.height = jsonNumberOrNaN(object, "height");
    profile.templateMapping = mapping;
    if (!isValidSamplingProfile(profile))
        refuse(Invalid);

    const QString bitmap = object.value(QLatin1String("bitmap")).toString();
    // The name must be a bare file name, so the bitmap is looked for only in the folder of the
    // mapping file. A name with a folder part differs from its own fileName and is refused.
    if (bitmap.isEmpty() || QFileInfo(bitmap).fileName() != bitmap || bitmap == QLatin1String(".") ||
        bitmap == QLatin1String(".."))
        refuse(BadBitmapName);
    const QString bitmapPath = QFileInfo(path).dir().filePath(bitmap);
    // A bitmap that is absent is accepted, because the positions are in the mapping itself. One
    // that is present must have the recorded checksum.
    if (QFileInfo::exists(bitmapPath)) {
        bool parsed = false;
        // The checksum is stored as hexadecimal text without leading zeros, so it is compared as a
        // number and not as text.
        const qulonglong stored = object.value(QLatin1String("bitmapCrc32")).toString().toULongLong(&parsed, 16);
        const std::optional<std::uint32_t> actual = fileCrc32(bitmapPath);
        if (!parsed || stored > 0xffffffffULL || !actual || stored != *actual)
            refuse(BitmapDiffers);
    }
    return profile;
}

struct NodeKey {
    qint64 controller;
    qint64 port;
    qint64 id;
    friend bool operator==(const NodeKey&, const NodeKey&) = default;
};

// Each step can be undone on 64 bits, so two different inputs never give the same result. The
// shifts bring high bits down into the low ones, which are the ones the table mask keeps.
std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Open addressing from (controller, port, point id) to a node: one probe run in one array per
// lookup, so pairing half a million lamps stays close to the cost of reading them.
class NodeTable {
public:
    static constexpr std::size_t Missing = SIZE_MAX;

    // At least twice as many slots as expected entries, rounded up to a power of two so that a
    // mask can replace the remainder: 500,000 entries give 1,048,576 slots.
    explicit NodeTable(std::size_t expected)
        : m_slots(std::bit_ceil(std::max<std::size_t>(expected * 2, 16)))
        , m_mask(m_slots.size() - 1)
    {}

    // False when the key is already present.
    bool insert(const NodeKey& key, std::size_t node)
    {
        // Keeps the table at most half full. With 16 slots the eighth key still fits and the ninth
        // doubles the table first. Growth must precede locate, because it moves the slots.
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        Slot& slot = m_slots[locate(key)];
        if (slot.node != Missing)
            return false;
        slot = Slot{key, node};
        ++m_used;
        return true;
    }

    // For an absent key the probe ends on an empty slot, whose node is Missing, so no separate
    // test is needed.
    std::size_t find(const NodeKey& key) const { return m_slots[locate(key)].node; }

private:
    struct Slot {
        NodeKey key{};
        std::size_t node = Missing;
    };

    // Returns the slot holding the key or the empty slot where it belongs. The id is offset before
    // mixing; otherwise a port and an id of equal value would cancel out in the exclusive or.
    std::size_t locate(const NodeKey& key) const
    {
        std::size_t i =
            std::size_t(mix(std::uint64_t(key.controller) * 0x9E3779B97F4A7C15ULL ^ mix(std::uint64_t(key.port)) ^
                            mix(std::uint64_t(key.id) + 0x632BE59BD9B4E019ULL))) &
            m_mask;
        // The loop ends because insert always leaves empty slots. Nothing is ever removed, so an
        // empty slot proves that the key is absent.
        while (m_slots[i].node != Missing && !(m_slots[i].key == key))
            i = (i + 1) & m_mask;
        return i;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        // The mask has to change before the entries are placed again, since their positions depend
        // on it.
        m_slots.assign(old.size() * 2, Slot{});
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.node != Missing)
                m_slots[locate(slot.key)] = slot;
        }
    }

    // Declared before the mask, which the constructor computes from the size of this vector.
    std::vector<Slot> m_slots;
    std::size_t m_mask;
    std::size_t m_used = 0;
};

struct Node {
    double x;
    double y;
    double radius;
};

// One output lamp and the node it was paired with.
struct Pair {
    const LightPoint* lamp;
    const Node* node;
};

struct AxisFit {
    double slope;
    double intercept;
};

// Finds the line node = slope * lamp + intercept for one axis from the two outermost lamps, then
// checks all pairs against it. Lamps at 10 and 30 with nodes at 120 and 160 give slope 40 / 20 = 2
// and intercept 120 - 2 * 10 = 100. The list must not be empty.
AxisFit fitAxis(const std::vector<Pair>& pairs, bool yAxis)
{
    auto lampValue = [yAxis](const Pair& p) { return yAxis ? p.lamp->y : p.lamp->x; };
    auto nodeValue = [yAxis](const Pair& p) { return yAxis ? p.node->y : p.node->x; };
    std::size_t low = 0, high = 0;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        if (lampValue(pairs[i]) < lampValue(pairs[low]))
            low = i;
        if (lampValue(pairs[i]) >= lampValue(pairs[high]))
            high = i;
    }
    const double span = lampValue(pairs[high]) - lampValue(pairs[low]);
    // Lamps on one line across this axis: the radii give the scale.
    const double slope = span > 1e-9 ? (nodeValue(pairs[high]) - nodeValue(pairs[low])) / span
                                     : pairs[low].node->radius / pairs[low].lamp->radius;
    const double intercept = nodeValue(pairs[low]) - slope * lampValue(pairs[low]);
    // A slope that is not positive would mean a mirrored or collapsed layout. A lamp radius of 0
    // in the fallback gives an infinite slope and is refused here too.
    if (!std::isfinite(slope) || !(slope > 0) || !std::isfinite(intercept))
        refuse(Geometry);
    for (const Pair& pair : pairs) {
        const double node = nodeValue(pair);
        // The tolerance grows with the coordinate: a node at 160 may be off by 0.00026. The
        // negated form also refuses NaN.
        if (!(std::abs(node - (slope * lampValue(pair) + intercept)) <= std::abs(node) * 1e-6 + 1e-4))
            refuse(Geometry);
    }
    return AxisFit{slope, intercept};
}

SamplingProfile readLegacyFormat(const ProjectDocument& document, const QJsonObject& object, SamplingProfile profile)
{
    const QJsonObject canvas = object.value(QLatin1String("Canvas")).toObject();
    const double scale = jsonNumberOrNaN(canvas, "GlobalScale");
    const double minX = jsonNumberOrNaN(canvas, "GlobalMinX");
    const double minY = jsonNumberOrNaN(canvas, "GlobalMinY");
    const double w = jsonNumberOrNaN(canvas, "GlobalMaxX") - minX;
    const double h = jsonNumberOrNaN(canvas, "GlobalMaxY") - minY;
    // A missing canvas or number turns into NaN and fails these tests. The side limit also keeps
    // the later conversion to int in range.
    if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0) ||
        w > 8192 || h > 8192)
        refuse(NoBounds);

    const double centreX = canvas.value(QLatin1String("GlobalScaleCenterX")).toDouble(0);
    const double centreY = canvas.value(QLatin1String("GlobalScaleCenterY")).toDouble(0);
    const double shiftX = jsonNumberOrNaN(canvas, "GlobalOffsetX");
    const double shiftY = jsonNumberOrNaN(canvas, "GlobalOffsetY");
    const bool centres =
        canvas.contains(QLatin1String("GlobalScaleCenterX")) && canvas.contains(QLatin1String("GlobalScaleCenterY"));
    // The offset form needs both centres, except at scale 1, where the factor (1 - scale) removes
    // them from the formula. If it does not apply, the border width is used instead.
    const bool offsetForm = (centres || scale == 1) && std::isfinite(centreX) && std::isfinite(centreY) &&
                            std::isfinite(shiftX) && std::isfinite(shiftY);

    std::vector<Node> nodes;
    double nodeMinX = INFINITY, nodeMinY = INFINITY, nodeMaxX = -INFINITY, nodeMaxY = -INFINITY;
    const QJsonArray graphs = object.value(QLatin1String("Graphs")).toArray();
    // Sized once: the pairing looks every lamp up in this table.
    std::size_t expected = 0;
    for (const QJsonValue& graphValue : graphs)
        expected += std::size_t(graphValue.toObject().value(QLatin1String("Nodes")).toArray().size());
    // Capped so that the count in the file cannot set the size of the allocation; a file with more
    // nodes is refused in the loop.
    expected = std::min(expected, MaxNodes);
    nodes.reserve(expected);
    NodeTable index(expected);
    for (const QJsonValue& graphValue : graphs) {
        const QJsonObject graph = graphValue.toObject();
        const qint64 controller = graph.value(QLatin1String("C")).toInteger(-1);
        const qint64 port = graph.value(QLatin1String("P")).toInteger(-1);
        const QJsonArray graphNodes = graph.value(QLatin1String("Nodes")).toArray();
        for (const QJsonValue& nodeValue : graphNodes) {
            const QJsonObject node = nodeValue.toObject();
            const qint64 id = node.value(QLatin1String("NID")).toInteger(-1);
            const Node n{jsonNumberOrNaN(node, "X"), jsonNumberOrNaN(node, "Y"), jsonNumberOrNaN(node, "Radius")};
            // The insert stands last so that only checked nodes enter the table. It records
            // nodes.size(), the index the node gets from the push_back that follows, and refuses a
            // key that occurs twice.
            if (controller < 0 || port < 0 || id < 1 || !std::isfinite(n.x) || !std::isfinite(n.y) ||
                !std::isfinite(n.radius) || !(n.radius > 0) || nodes.size() >= MaxNodes ||
                !index.insert(NodeKey{controller, port, id}, nodes.size()))
                refuse(BadNode);
            nodes.push_back(n);
            nodeMinX = std::min(nodeMinX, n.x - n.radius);
            nodeMinY = std::min(nodeMinY, n.y - n.radius);
            nodeMaxX = std::max(nodeMaxX, n.x + n.radius);
            nodeMaxY = std::max(nodeMaxY, n.y + n.radius);
        }
    }
    // The pairing below starts from the lamps and would not notice surplus nodes, so the counts
    // are compared first.
    if (nodes.size() != outputLampCount(document))
        refuse(CountDiffers);

    std::vector<Pair> pairs;
    pairs.reserve(nodes.size());
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& lamp : line.points) {
            // Point ids above the node range can never match a node.
            const std::size_t found = lamp.id > std::uint64_t(INT64_MAX)
                                          ? NodeTable::Missing
                                          : index.find(NodeKey{line.controllerIndex, line.portIndex, qint64(lamp.id)});
            if (found == NodeTable::Missing)
                refuse(PortsDiffer);
            // Both pointers stay valid because neither the document nor the node list changes from
            // here on.
            pairs.push_back(Pair{&lamp, &nodes[found]});
        }
    }
    const AxisFit fx = fitAxis(pairs, false);
    const AxisFit fy = fitAxis(pairs, true);

    double offsetX = 0, offsetY = 0;
    if (offsetForm) {
        // Scaling about a centre, centre + (node - centre) * scale + shift - minX, is rearranged
        // to node * scale + offset. Scale 2, centre 50, shift 10 and minX -20 give -50 + 10 + 20 =
        // -20, so a node at 60 lands on pixel 100.
        offsetX = (1 - scale) * centreX + shiftX - minX;
        offsetY = (1 - scale) * centreY + shiftY - minY;
    } else {
        const double border = jsonNumberOrNaN(canvas, "cir_size");
        // The scaled node extent plus the border on both sides must reproduce the canvas: an
        // extent of 100 at scale 2 with border 5 needs a width of 210, within about 0.003.
        if (!std::isfinite(border) || border < 0 ||
            !(std::abs(w - ((nodeMaxX - nodeMinX) * scale + 2 * border)) <= w * 1e-5 + 0.001) ||
            !(std::abs(h - ((nodeMaxY - nodeMinY) * scale + 2 * border)) <= h * 1e-5 + 0.001))
            refuse(Border);
        // Chosen so that the outer edge of the leftmost node falls exactly at the border width.
        offsetX = border - nodeMinX * scale;
        offsetY = border - nodeMinY * scale;
    }

    auto mapping = std::make_shared<TemplateMapping>();
    mapping->version = 2;
    // Rounded up so that a canvas 419.2 wide gets 420 pixels and its last partial column is kept.
    mapping->pixelWidth = int(std::ceil(w));
    mapping->pixelHeight = int(std::ceil(h));
    if (qint64(mapping->pixelWidth) * mapping->pixelHeight > MaxPixels)
        refuse(TooManyPixels);
    // Solves for the lamp coordinate that lands on pixel 0. With slope 2, intercept 100, scale 0.5
    // and offset -45 this is (-50 + 45) / 1 = -5; going forward, -5 gives node 90 and pixel 90 *
    // 0.5 - 45 = 0. The width uses the rounded pixel count, so one pixel keeps the same size in
    // design units.
    profile.left = (-fx.intercept * scale - offsetX) / (scale * fx.slope);
    profile.top = (-fy.intercept * scale - offsetY) / (scale * fy.slope);
    profile.width = mapping->pixelWidth / (scale * fx.slope);
    profile.height = mapping->pixelHeight / (scale * fy.slope);

    mapping->positions.reserve(pairs.size());
    for (const Pair& pair : pairs) {
        const double px = pair.node->x * scale + offsetX;
        const double py = pair.node->y * scale + offsetY;
        // Less than one pixel beyond the left or top edge is tolerated and moved to 0, so -0.4
        // becomes 0; the right and bottom edges have no such allowance.
        if (!std::isfinite(px) || !std::isfinite(py) || !(px > -1 && px < mapping->pixelWidth) ||
            !(py > -1 && py < mapping->pixelHeight))
            refuse(NodeOutside);
        // Identity and design position come from the document's lamp, not from the file, and the
        // entries follow the order of the lamps.
        mapping->positions.push_back(TemplateMapping::Position{pair.lamp->lampId, pair.lamp->x, pair.lamp->y,
                                                               std::max(px, 0.0), std::max(py, 0.0)});
    }
    profile.templateMapping = std::move(mapping);
    if (!isValidSamplingProfile(profile))
        refuse(Invalid);
    return profile;
}

} // namespace

// NaN stands for a missing or non-numeric value. It makes ordered comparisons false, which is why
// callers write tests as !(x > 0); turning that into x <= 0 would let NaN through.
double jsonNumberOrNaN(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : std::nan("");
}

// Compares entry by entry in layout order, so the same lamps in another order do not match.
bool templateMatchesLamps(const LightGraphList& lines, const std::vector<TemplateMapping::Position>& positions)
{
    std::size_t i = 0;
    for (const LightGraph& line : lines) {
        for (const LightPoint& lamp : line.points) {
            if (i >= positions.size())
                return false;
            const TemplateMapping::Position& entry = positions[i++];
            if (entry.lampId != lamp.lampId || !(std::abs(entry.designX - lamp.x) <= 1e-6) ||
                !(std::abs(entry.designY - lamp.y) <= 1e-6))
                return false;
        }
    }
    // Entries left over after the last lamp also count as a mismatch.
    return i == positions.size();
}

std::optional<SamplingProfile> loadTemplateMappingFile(const ProjectDocument& document, const QString& path,
                                                       QString* error, bool english)
{
    if (error)
        error->clear();
    try {
        // Also guarantees the axis fit at least one pair, since the node count must equal this
        // lamp count.
        if (outputLampCount(document) == 0 || !document.validate().empty())
            refuse(NoLayout);
        const QJsonObject object = readObject(path);
        const SamplingProfile start = samplingProfileFromLampBounds(*document.graphs);
        // Any other format value, or none, goes to the older reader, which refuses a file without
        // its canvas numbers.
        if (object.value(QLatin1String("format")).toString() == QLatin1String("OrvaneTemplateMapping"))
            return readCurrentFormat(document, path, object, start);
        return readLegacyFormat(document, object, start);
    } catch (const Refusal& refusal) {
        if (error)
            *error = QString::fromUtf8(english ? refusal.message->english : refusal.message->chinese);
    } catch (const std::bad_alloc&) {
        // Running out of memory gives the same text as a malformed file, so the caller gets an
        // empty result and not an exception.
        if (error)
            *error = QString::fromUtf8(english ? Invalid.english : Invalid.chinese);
    }
    return std::nullopt;
}

} // namespace orvane
