// Geometry sampling of a DXF drawing: LINE, CIRCLE, LWPOLYLINE and POINT entities of the ENTITIES
// section become lamp lines at a fixed spacing, within the import's lamp budget.
#include "layout/DxfGeometrySampling.h"

#include "layout/DxfImportFile.h"
#include "layout/DxfImportProgress.h"
#include "layout/DxfLineReader.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace orvane {

namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr std::uint64_t StepLimit = 2000000;
constexpr Color LampColor{70, 205, 255, 255, 0};
constexpr Color EdgeColor{82, 116, 142, 255, 0};
constexpr const char* BudgetError = "DXF import exceeds the configured point-count safety limit.";

// A refusal of the group format: the result holds only the error.
class GroupFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands each group pair (code, trimmed value, code line) to `visit` (false stops); throws
// GroupFormatError, and DxfImportCanceled from `meter`.
template<typename Visit>
void readGroups(std::string_view text, Visit visit, DxfProgressMeter* meter)
{
    DxfLineReader lines(text);
    std::string_view codeLine;
    std::string_view valueLine;
    while (lines.next(codeLine)) {
        if (meter)
            meter->at(lines.position());
        const std::uint64_t line = lines.lineNumber();
        if (!lines.next(valueLine))
            throw GroupFormatError("DXF ended without a value for group code at line " + std::to_string(line) + ".");
        const std::optional<std::int32_t> code = parseDxfInt(std::string(codeLine));
        if (!code)
            throw GroupFormatError("Invalid DXF group code at line " + std::to_string(line) + ".");
        if (!visit(*code, valueLine))
            return;
    }
}

enum class EntityKind : std::uint8_t { Line, Circle, Polyline, Point, Other };

EntityKind entityKind(std::string_view type)
{
    if (type == "LINE")
        return EntityKind::Line;
    if (type == "CIRCLE")
        return EntityKind::Circle;
    if (type == "LWPOLYLINE")
        return EntityKind::Polyline;
    if (type == "POINT")
        return EntityKind::Point;
    return EntityKind::Other;
}

struct Vertex {
    double x;
    double y;
};

// What a handler reads of an entity, gathered while its groups stream past: the last value of each
// coordinate code, the name, and for a polyline its complete vertices. Nothing else is kept, so an
// entity of millions of groups costs no more than its vertices.
class EntityGroups {
public:
    EntityGroups(EntityKind kind, std::uint64_t maxVertices)
        : m_kind(kind)
        , m_maxVertices(maxVertices)
    {}

    void add(std::int32_t code, std::string_view value)
    {
        if (m_kind == EntityKind::Other)
            return;
        if (code == 8) {
            if (!value.empty())
                m_name.assign(value);
            return;
        }
        if (m_kind == EntityKind::Polyline) {
            addPolylineGroup(code, value);
            return;
        }
        const int slot = coordinateSlot(code);
        if (slot >= 0)
            m_last[slot] = parseDxfDouble(std::string(value));
    }

    // The last group's number with `code` (10, 20, 11, 21 or 40); missing when absent or unreadable.
    std::optional<double> last(std::int32_t code) const
    {
        const int slot = coordinateSlot(code);
        return slot >= 0 ? m_last[slot] : std::nullopt;
    }
    const std::string& name(const char* type)
    {
        if (m_name.empty())
            m_name = type;
        return m_name;
    }
    std::vector<Vertex>& vertices() { return m_vertices; }
    // More complete vertices than the budget can hold lamps: the polyline cannot be sampled.
    bool tooManyVertices() const { return m_tooManyVertices; }
    bool closed() const { return m_flags && (*m_flags & 1) != 0; }

private:
    static int coordinateSlot(std::int32_t code)
    {
        switch (code) {
        case 10:
            return 0;
        case 20:
            return 1;
        case 11:
            return 2;
        case 21:
            return 3;
        case 40:
            return 4;
        default:
            return -1;
        }
    }

    void addPolylineGroup(std::int32_t code, std::string_view value)
    {
        if (code == 10) {
            m_pendingX = parseDxfDouble(std::string(value));
        } else if (code == 20) {
            const std::optional<double> y = parseDxfDouble(std::string(value));
            if (m_pendingX && y) {
                if (m_vertices.size() < m_maxVertices)
                    m_vertices.push_back({*m_pendingX, *y});
                else
                    m_tooManyVertices = true;
            }
            m_pendingX.reset();
        } else if (code == 70) {
            m_flags = parseDxfInt(std::string(value));
        }
    }

    EntityKind m_kind;
    std::uint64_t m_maxVertices;
    std::string m_name;
    std::optional<double> m_last[5];
    std::vector<Vertex> m_vertices;
    std::optional<double> m_pendingX;
    std::optional<std::int32_t> m_flags;
    bool m_tooManyVertices = false;
};

// How a handler reports a skipped entity: the public handlers add each warning at once, the walk
// counts them by kind.
enum class SkipKind : std::uint8_t { Line, Circle, Polyline, Point };
constexpr const char* SkipWarnings[] = {
    "Skipped LINE with incomplete coordinates.",
    "Skipped CIRCLE with invalid center or radius.",
    "Skipped LWPOLYLINE with fewer than two vertices.",
    "Skipped POINT with incomplete coordinates.",
};

class Skips {
public:
    explicit Skips(bool grouped)
        : m_grouped(grouped)
    {}

    void add(DxfImportResult& result, SkipKind kind)
    {
        ++result.skippedEntityCount;
        if (!m_grouped) {
            result.warnings.emplace_back(SkipWarnings[int(kind)]);
            return;
        }
        if (m_counts[int(kind)]++ == 0)
            m_order.push_back(kind);
    }

    // One warning per kind, in the order the kinds were first met; a count above one is named.
    void appendWarnings(DxfImportResult& result) const
    {
        for (const SkipKind kind : m_order) {
            const std::uint64_t count = m_counts[int(kind)];
            std::string warning = SkipWarnings[int(kind)];
            if (count > 1)
                warning.insert(warning.size() - 1, " (" + std::to_string(count) + ")");
            result.warnings.push_back(std::move(warning));
        }
    }

private:
    bool m_grouped;
    std::uint64_t m_counts[4] = {};
    std::vector<SkipKind> m_order;
};

LightGraph newLine(EntityGroups& entity, const char* type, std::uint32_t lineId)
{
    LightGraph line;
    line.id = std::int32_t(lineId);
    line.name = entity.name(type);
    line.layerId = "lamps-default";
    return line;
}

// ceil(length / spacing) of one segment.
double steps(double x0, double y0, double x1, double y1, double spacing)
{
    return std::ceil(std::hypot(x1 - x0, y1 - y0) / spacing);
}

// True (and the error set) when `count` more lamps would pass the budget.
bool overBudget(DxfImportResult& result, const DxfImportOptions& options, std::uint64_t count)
{
    if (count <= options.maxPoints && result.pointCount <= options.maxPoints - count)
        return false;
    result.error = BudgetError;
    return true;
}

void adopt(DxfImportResult& result, LightGraph&& line)
{
    result.pointCount += line.points.size();
    result.graphs.push_back(std::move(line));
    ++result.importedEntityCount;
}

// Every lamp of a line carries the line's name as its label, shared: the first lamp makes the
// label, the others share it, so a long layer name costs its bytes once per line.
LampLabel lineLabel(const LightGraph& line)
{
    return line.points.empty() ? LampLabel(line.name) : line.points.back().label;
}

LightPoint sampledLamp(const LightGraph& line, const DxfImportOptions& options, const LampLabel& label, double x,
                       double y)
{
    LightPoint lamp;
    lamp.id = line.points.size() + 1;
    lamp.x = x;
    lamp.y = y;
    lamp.radius = options.pointRadius;
    lamp.color = LampColor;
    lamp.label = label;
    return lamp;
}

} // namespace

std::optional<std::int32_t> parseDxfInt(const std::string& text)
{
    std::string_view trimmed = trimDxfBlanks(text);
    if (trimmed.starts_with('+')) {
        trimmed.remove_prefix(1);
        if (trimmed.empty() || trimmed.front() < '0' || trimmed.front() > '9')
            return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDxfDouble(const std::string& text)
{
    std::string_view trimmed = trimDxfBlanks(text);
    if (trimmed.starts_with('+')) {
        trimmed.remove_prefix(1);
        if (trimmed.empty() || trimmed.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void appendSampledSegment(LightGraph& line, const DxfImportOptions& options, bool includeStart, bool includeEnd,
                          double x0, double y0, double x1, double y1)
{
    const double rounded = steps(x0, y0, x1, y1, options.spacing);
    // The budget keeps real segments far below the 32-bit range; the clamp only guards the cast.
    const std::int32_t h = !(rounded > 1) ? 1 : rounded >= double(INT_MAX) ? INT_MAX : std::int32_t(rounded);
    const std::int32_t first = includeStart ? 0 : 1;
    const std::int32_t last = includeEnd ? h : h - 1;
    const LampLabel label = lineLabel(line);
    for (std::int32_t i = first; i <= last; ++i) {
        const double t = double(i) / double(h);
        LightPoint lamp = sampledLamp(line, options, label, std::fma(x1 - x0, t, x0), std::fma(y1 - y0, t, y0));
        if (!line.points.empty())
            line.edges.push_back(LightEdge{line.points.back().id, lamp.id, EdgeColor});
        line.points.push_back(std::move(lamp));
    }
}

namespace {

void sampleLine(EntityGroups& entity, const DxfImportOptions& options, DxfImportResult& result, std::uint32_t lineId,
                Skips& skips)
{
    const std::optional<double> x0 = entity.last(10);
    std::optional<double> y0 = entity.last(20);
    const std::optional<double> x1 = entity.last(11);
    std::optional<double> y1 = entity.last(21);
    if (!x0 || !y0 || !x1 || !y1)
        return skips.add(result, SkipKind::Line);
    if (options.flipY) {
        *y0 = -*y0;
        *y1 = -*y1;
    }
    const double n = steps(*x0, *y0, *x1, *y1, options.spacing);
    const std::uint64_t count =
        !std::isfinite(n) || n > double(StepLimit) ? StepLimit + 2 : std::uint64_t(std::max(n, 1.0)) + 1;
    if (overBudget(result, options, count))
        return;
    LightGraph line = newLine(entity, "LINE", lineId);
    line.points.reserve(count);
    line.edges.reserve(count - 1);
    appendSampledSegment(line, options, true, true, *x0, *y0, *x1, *y1);
    adopt(result, std::move(line));
}

void sampleCircle(EntityGroups& entity, const DxfImportOptions& options, DxfImportResult& result, std::uint32_t lineId,
                  Skips& skips)
{
    const std::optional<double> cx = entity.last(10);
    const std::optional<double> cy = entity.last(20);
    const std::optional<double> r = entity.last(40);
    if (!cx || !cy || !r || !(*r > 0))
        return skips.add(result, SkipKind::Circle);
    const double m = std::max(std::ceil(TwoPi * *r / options.spacing), 8.0);
    if (!std::isfinite(m) || m > double(options.maxPoints) || overBudget(result, options, std::uint64_t(m))) {
        result.error = BudgetError;
        return;
    }
    const auto count = std::uint64_t(m);
    LightGraph line = newLine(entity, "CIRCLE", lineId);
    line.points.reserve(count);
    line.edges.reserve(count);
    const LampLabel label = lineLabel(line);
    for (std::uint64_t k = 0; k < count; ++k) {
        const double a = double(k) * TwoPi / m;
        const double y = *cy + *r * std::sin(a);
        line.points.push_back(sampledLamp(line, options, label, *cx + *r * std::cos(a), options.flipY ? -y : y));
    }
    for (std::uint64_t id = 1; id < count; ++id)
        line.edges.push_back(LightEdge{id, id + 1, EdgeColor});
    line.edges.push_back(LightEdge{count, 1, EdgeColor});
    adopt(result, std::move(line));
}

void samplePolyline(EntityGroups& entity, const DxfImportOptions& options, DxfImportResult& result,
                    std::uint32_t lineId, Skips& skips)
{
    std::vector<Vertex>& vertices = entity.vertices();
    if (vertices.size() < 2)
        return skips.add(result, SkipKind::Polyline);
    // Each vertex after the first brings at least one lamp: more than the budget cannot fit.
    if (entity.tooManyVertices()) {
        result.error = BudgetError;
        return;
    }
    if (options.flipY) {
        for (Vertex& vertex : vertices)
            vertex.y = -vertex.y;
    }
    const bool closed = entity.closed();

    // Counted exactly as sampled below, and checked after every segment so the count stays small.
    std::uint64_t count = 1;
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const double n = steps(vertices[i - 1].x, vertices[i - 1].y, vertices[i].x, vertices[i].y, options.spacing);
        count += !std::isfinite(n) || n > double(StepLimit) ? StepLimit + 1 : std::uint64_t(std::max(n, 1.0));
        if (overBudget(result, options, count))
            return;
    }
    if (closed) {
        const double n =
            steps(vertices.back().x, vertices.back().y, vertices.front().x, vertices.front().y, options.spacing);
        count += !std::isfinite(n) || n > double(StepLimit) ? StepLimit : std::uint64_t(std::max(n, 1.0)) - 1;
        if (overBudget(result, options, count))
            return;
    }

    LightGraph line = newLine(entity, "LWPOLYLINE", lineId);
    line.points.reserve(count);
    line.edges.reserve(count);
    for (std::size_t i = 1; i < vertices.size(); ++i)
        appendSampledSegment(line, options, i == 1, true, vertices[i - 1].x, vertices[i - 1].y, vertices[i].x,
                             vertices[i].y);
    if (closed) {
        appendSampledSegment(line, options, false, false, vertices.back().x, vertices.back().y, vertices.front().x,
                             vertices.front().y);
        if (!line.points.empty())
            line.edges.push_back(LightEdge{line.points.back().id, line.points.front().id, EdgeColor});
    }
    adopt(result, std::move(line));
}

void samplePoint(EntityGroups& entity, const DxfImportOptions& options, DxfImportResult& result, std::uint32_t lineId,
                 Skips& skips)
{
    const std::optional<double> x = entity.last(10);
    const std::optional<double> y = entity.last(20);
    if (!x || !y)
        return skips.add(result, SkipKind::Point);
    if (overBudget(result, options, 1))
        return;
    LightGraph line = newLine(entity, "POINT", lineId);
    line.points.push_back(sampledLamp(line, options, lineLabel(line), *x, options.flipY ? -*y : *y));
    adopt(result, std::move(line));
}

void sampleEntity(EntityKind kind, EntityGroups& entity, const DxfImportOptions& options, DxfImportResult& result,
                  std::uint32_t lineId, Skips& skips)
{
    switch (kind) {
    case EntityKind::Line:
        return sampleLine(entity, options, result, lineId, skips);
    case EntityKind::Circle:
        return sampleCircle(entity, options, result, lineId, skips);
    case EntityKind::Polyline:
        return samplePolyline(entity, options, result, lineId, skips);
    case EntityKind::Point:
        return samplePoint(entity, options, result, lineId, skips);
    case EntityKind::Other:
        return;
    }
}

// The handlers as called with an entity's whole groups: each skipped entity gets its own warning.
void sampleGroups(EntityKind kind, const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options,
                  DxfImportResult& result, std::uint32_t lineId)
{
    EntityGroups entity(kind, options.maxPoints + 1);
    for (const DxfGroupPair& group : groups)
        entity.add(group.code, group.value);
    Skips skips(false);
    sampleEntity(kind, entity, options, result, lineId, skips);
}

// At most this many unsupported types are named in the refusal of a drawing with nothing to
// sample; the rest are counted.
constexpr std::size_t NamedUnsupportedTypes = 8;

} // namespace

void sampleDxfLine(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                   std::uint32_t lineId)
{
    sampleGroups(EntityKind::Line, groups, options, result, lineId);
}

void sampleDxfCircle(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                     std::uint32_t lineId)
{
    sampleGroups(EntityKind::Circle, groups, options, result, lineId);
}

void sampleDxfPolyline(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options,
                       DxfImportResult& result, std::uint32_t lineId)
{
    sampleGroups(EntityKind::Polyline, groups, options, result, lineId);
}

void sampleDxfPoint(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                    std::uint32_t lineId)
{
    sampleGroups(EntityKind::Point, groups, options, result, lineId);
}

DxfImportResult sampleDxfGeometry(std::string_view text, const DxfImportOptions& options, DxfProgressMeter* meter)
{
    // One pass over the text: each entity's groups are gathered as they stream past and the entity
    // is sampled when the next one starts. Unsupported types are counted in a hash table (a
    // drawing may hold many thousands of them) and listed in the order first met.
    DxfImportResult result;
    std::unordered_map<std::string, std::size_t> unsupportedIndex;
    std::vector<std::pair<std::string, std::uint64_t>> unsupported;
    Skips skips(true);
    std::string section;
    std::optional<EntityKind> kind; // set while inside an entity
    EntityGroups entity(EntityKind::Other, 0);
    bool pendingSection = false; // a SECTION waiting for its name
    bool stopped = false;

    const auto finishEntity = [&] {
        const EntityKind current = *kind;
        kind.reset();
        ++result.entityCount;
        sampleEntity(current, entity, options, result, std::uint32_t(result.graphs.size()), skips);
        if (!result.error.empty())
            stopped = true;
    };
    const auto startEntity = [&](std::string_view type) {
        kind = entityKind(type);
        entity = EntityGroups(*kind, options.maxPoints + 1);
        if (*kind != EntityKind::Other)
            return;
        std::string name(type.empty() ? std::string_view("UNKNOWN") : type);
        const auto [found, added] = unsupportedIndex.try_emplace(std::move(name), unsupported.size());
        if (added)
            unsupported.emplace_back(found->first, 0);
        ++unsupported[found->second].second;
        ++result.skippedEntityCount;
    };
    // A code-0 pair outside an entity, the section name already settled.
    const auto startPair = [&](std::string_view value) {
        if (value == "ENDSEC")
            section.clear();
        else if (section == "ENTITIES")
            startEntity(value);
    };
    const auto visit = [&](std::int32_t code, std::string_view value) {
        // A drawing ends at its EOF group, in any section; whatever follows is not part of it.
        const bool eof = code == 0 && value == "EOF";
        if (pendingSection) {
            pendingSection = false;
            if (code == 2) {
                section.assign(value);
                return true;
            }
            startPair("SECTION");
        }
        if (code != 0) {
            if (kind)
                entity.add(code, value);
            return true;
        }
        if (kind)
            finishEntity();
        if (stopped || eof)
            return false;
        if (value == "SECTION")
            pendingSection = true;
        else
            startPair(value);
        return true;
    };
    try {
        readGroups(text, visit, meter);
    } catch (const GroupFormatError& error) {
        DxfImportResult refused;
        refused.error = error.what();
        return refused;
    }
    if (!stopped && pendingSection)
        startPair("SECTION");
    if (!stopped && kind)
        finishEntity();

    skips.appendWarnings(result);
    if (!result.error.empty()) {
        result.graphs.clear();
        return result;
    }
    for (const auto& [name, count] : unsupported)
        result.warnings.push_back("Skipped unsupported DXF entity " + name + " (" + std::to_string(count) + ").");
    if (result.importedEntityCount == 0) {
        result.error = "DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities.";
        // An R12 drawing holds POLYLINE and VERTEX, which are not sampled: the refusal says what
        // the drawing holds instead.
        if (!unsupported.empty()) {
            std::string found;
            for (std::size_t i = 0; i < std::min(unsupported.size(), NamedUnsupportedTypes); ++i)
                found += (i ? ", " : "") + unsupported[i].first + " (" + std::to_string(unsupported[i].second) + ")";
            if (unsupported.size() > NamedUnsupportedTypes)
                found += " and " + std::to_string(unsupported.size() - NamedUnsupportedTypes) + " more types";
            result.error += " Unsupported entities found: " + found + ".";
        }
        result.graphs.clear();
    }
    return result;
}

} // namespace orvane
