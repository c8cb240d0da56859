// Geometry sampling of a DXF drawing: LINE, CIRCLE, LWPOLYLINE and POINT entities of the ENTITIES
// section become lamp lines at a fixed spacing, within the import's lamp budget.
#include "layout/DxfGeometrySampling.h"

#include "layout/DxfImportFile.h"
#include "layout/DxfLineReader.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr std::uint64_t StepLimit = 2000000;
constexpr Color LampColor{70, 205, 255, 255, 0};
constexpr Color EdgeColor{82, 116, 142, 255, 0};
constexpr const char* BudgetError = "DXF import exceeds the configured point-count safety limit.";

// A refusal of the group format; the walk never starts.
class GroupFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands each group pair to `visit` (false stops); throws GroupFormatError.
template<typename Visit>
void readGroups(std::string_view text, Visit visit)
{
    DxfLineReader lines(text);
    std::string_view codeLine;
    std::string_view valueLine;
    while (lines.next(codeLine)) {
        const std::uint64_t line = lines.lineNumber();
        if (!lines.next(valueLine))
            throw GroupFormatError("DXF ended without a value for group code at line " + std::to_string(line) + ".");
        const std::optional<std::int32_t> code = parseDxfInt(std::string(codeLine));
        if (!code)
            throw GroupFormatError("Invalid DXF group code at line " + std::to_string(line) + ".");
        if (!visit(DxfGroupPair{*code, std::string(valueLine), line}))
            return;
    }
}

// The last group with `code` decides; an unreadable last group leaves the value missing.
std::optional<double> lastNumber(const std::vector<DxfGroupPair>& groups, std::int32_t code)
{
    const DxfGroupPair* last = nullptr;
    for (const DxfGroupPair& group : groups) {
        if (group.code == code)
            last = &group;
    }
    return last ? parseDxfDouble(last->value) : std::nullopt;
}

std::string lineName(const std::vector<DxfGroupPair>& groups, const char* type)
{
    std::string name = type;
    for (const DxfGroupPair& group : groups) {
        if (group.code == 8 && !group.value.empty())
            name = group.value;
    }
    return name;
}

LightGraph newLine(const std::vector<DxfGroupPair>& groups, const char* type, std::uint32_t lineId)
{
    LightGraph line;
    line.id = std::int32_t(lineId);
    line.name = lineName(groups, type);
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

void skip(DxfImportResult& result, const char* warning)
{
    result.warnings.emplace_back(warning);
    ++result.skippedEntityCount;
}

void adopt(DxfImportResult& result, LightGraph&& line)
{
    result.pointCount += line.points.size();
    result.graphs.push_back(std::move(line));
    ++result.importedEntityCount;
}

LightPoint sampledLamp(const LightGraph& line, const DxfImportOptions& options, double x, double y)
{
    LightPoint lamp;
    lamp.id = line.points.size() + 1;
    lamp.x = x;
    lamp.y = y;
    lamp.radius = options.pointRadius;
    lamp.color = LampColor;
    lamp.label = line.name;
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
    for (std::int32_t i = first; i <= last; ++i) {
        const double t = double(i) / double(h);
        LightPoint lamp = sampledLamp(line, options, std::fma(x1 - x0, t, x0), std::fma(y1 - y0, t, y0));
        if (!line.points.empty())
            line.edges.push_back(LightEdge{line.points.back().id, lamp.id, EdgeColor});
        line.points.push_back(std::move(lamp));
    }
}

void sampleDxfLine(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                   std::uint32_t lineId)
{
    const std::optional<double> x0 = lastNumber(groups, 10);
    std::optional<double> y0 = lastNumber(groups, 20);
    const std::optional<double> x1 = lastNumber(groups, 11);
    std::optional<double> y1 = lastNumber(groups, 21);
    if (!x0 || !y0 || !x1 || !y1)
        return skip(result, "Skipped LINE with incomplete coordinates.");
    if (options.flipY) {
        *y0 = -*y0;
        *y1 = -*y1;
    }
    const double n = steps(*x0, *y0, *x1, *y1, options.spacing);
    const std::uint64_t count =
        !std::isfinite(n) || n > double(StepLimit) ? StepLimit + 2 : std::uint64_t(std::max(n, 1.0)) + 1;
    if (overBudget(result, options, count))
        return;
    LightGraph line = newLine(groups, "LINE", lineId);
    line.points.reserve(count);
    line.edges.reserve(count - 1);
    appendSampledSegment(line, options, true, true, *x0, *y0, *x1, *y1);
    adopt(result, std::move(line));
}

void sampleDxfCircle(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                     std::uint32_t lineId)
{
    const std::optional<double> cx = lastNumber(groups, 10);
    const std::optional<double> cy = lastNumber(groups, 20);
    const std::optional<double> r = lastNumber(groups, 40);
    if (!cx || !cy || !r || !(*r > 0))
        return skip(result, "Skipped CIRCLE with invalid center or radius.");
    const double m = std::max(std::ceil(TwoPi * *r / options.spacing), 8.0);
    if (!std::isfinite(m) || m > double(options.maxPoints) || overBudget(result, options, std::uint64_t(m))) {
        result.error = BudgetError;
        return;
    }
    const auto count = std::uint64_t(m);
    LightGraph line = newLine(groups, "CIRCLE", lineId);
    line.points.reserve(count);
    line.edges.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        const double a = double(k) * TwoPi / m;
        const double y = *cy + *r * std::sin(a);
        line.points.push_back(sampledLamp(line, options, *cx + *r * std::cos(a), options.flipY ? -y : y));
    }
    for (std::uint64_t id = 1; id < count; ++id)
        line.edges.push_back(LightEdge{id, id + 1, EdgeColor});
    line.edges.push_back(LightEdge{count, 1, EdgeColor});
    adopt(result, std::move(line));
}

void sampleDxfPolyline(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options,
                       DxfImportResult& result, std::uint32_t lineId)
{
    struct Vertex {
        double x;
        double y;
    };
    std::vector<Vertex> vertices;
    std::optional<double> pendingX;
    const DxfGroupPair* lastFlags = nullptr;
    for (const DxfGroupPair& group : groups) {
        if (group.code == 10) {
            pendingX = parseDxfDouble(group.value);
        } else if (group.code == 20) {
            const std::optional<double> y = parseDxfDouble(group.value);
            if (pendingX && y)
                vertices.push_back({*pendingX, *y});
            pendingX.reset();
        } else if (group.code == 70) {
            lastFlags = &group;
        }
    }
    if (vertices.size() < 2)
        return skip(result, "Skipped LWPOLYLINE with fewer than two vertices.");
    if (options.flipY) {
        for (Vertex& vertex : vertices)
            vertex.y = -vertex.y;
    }
    const std::optional<std::int32_t> flags = lastFlags ? parseDxfInt(lastFlags->value) : std::nullopt;
    const bool closed = flags && (*flags & 1) != 0;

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

    LightGraph line = newLine(groups, "LWPOLYLINE", lineId);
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

void sampleDxfPoint(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                    std::uint32_t lineId)
{
    const std::optional<double> x = lastNumber(groups, 10);
    const std::optional<double> y = lastNumber(groups, 20);
    if (!x || !y)
        return skip(result, "Skipped POINT with incomplete coordinates.");
    if (overBudget(result, options, 1))
        return;
    LightGraph line = newLine(groups, "POINT", lineId);
    line.points.push_back(sampledLamp(line, options, *x, options.flipY ? -*y : *y));
    adopt(result, std::move(line));
}

DxfImportResult sampleDxfGeometry(std::string_view text, const DxfImportOptions& options)
{
    DxfImportResult result;
    try {
        // The group format is checked whole first; the walk then holds one entity at a time.
        readGroups(text, [](const DxfGroupPair&) { return true; });
    } catch (const GroupFormatError& error) {
        result.error = error.what();
        return result;
    }

    std::vector<std::pair<std::string, std::uint64_t>> unsupported; // in order of first appearance
    std::string section;
    bool inEntity = false;
    std::string type;
    std::vector<DxfGroupPair> groups;
    std::optional<DxfGroupPair> pendingSection; // a SECTION waiting for its name
    bool stopped = false;

    const auto finishEntity = [&] {
        inEntity = false;
        ++result.entityCount;
        const auto lineId = std::uint32_t(result.graphs.size());
        if (type == "LINE")
            sampleDxfLine(groups, options, result, lineId);
        else if (type == "CIRCLE")
            sampleDxfCircle(groups, options, result, lineId);
        else if (type == "LWPOLYLINE")
            sampleDxfPolyline(groups, options, result, lineId);
        else if (type == "POINT")
            sampleDxfPoint(groups, options, result, lineId);
        else {
            const std::string name = type.empty() ? "UNKNOWN" : type;
            auto found = std::find_if(unsupported.begin(), unsupported.end(),
                                      [&](const auto& entry) { return entry.first == name; });
            if (found == unsupported.end())
                unsupported.emplace_back(name, 1);
            else
                ++found->second;
            ++result.skippedEntityCount;
        }
        groups.clear();
        if (!result.error.empty())
            stopped = true;
    };
    // A code-0 pair outside an entity, the section name already settled.
    const auto startPair = [&](const DxfGroupPair& pair) {
        if (pair.value == "ENDSEC") {
            section.clear();
        } else if (section == "ENTITIES") {
            if (pair.value == "EOF") {
                stopped = true;
                return;
            }
            inEntity = true;
            type = pair.value;
        }
    };
    const auto visit = [&](const DxfGroupPair& pair) {
        if (pendingSection) {
            const DxfGroupPair head = *pendingSection;
            pendingSection.reset();
            if (pair.code == 2) {
                section = pair.value;
                return true;
            }
            startPair(head);
            if (stopped)
                return false;
        }
        if (pair.code != 0) {
            if (inEntity)
                groups.push_back(pair);
            return true;
        }
        if (inEntity)
            finishEntity();
        if (stopped)
            return false;
        if (pair.value == "SECTION")
            pendingSection = pair;
        else
            startPair(pair);
        return !stopped;
    };
    readGroups(text, visit);
    if (!stopped && pendingSection)
        startPair(*pendingSection);
    if (!stopped && inEntity)
        finishEntity();

    if (!result.error.empty()) {
        result.graphs.clear();
        return result;
    }
    for (const auto& [name, count] : unsupported)
        result.warnings.push_back("Skipped unsupported DXF entity " + name + " (" + std::to_string(count) + ").");
    if (result.importedEntityCount == 0) {
        result.error = "DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities.";
        result.graphs.clear();
    }
    return result;
}

} // namespace orvane
