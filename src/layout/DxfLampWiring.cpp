// Wiring stage of the lamp-drawing importer: from each port label the connected segments are
// walked depth first, and the circles at their end points become the lamps of the label's line.
#include "layout/DxfLampDrawing.h"

#include "layout/DxfLampImport.h"
#include "layout/LampSpatialIndex.h"
#include "layout/TraversalBudget.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>

namespace orvane {

namespace {

// Builds one LightGraph per port label by following joined segments from the label and chaining
// the circles met at their ends. wireLampDrawing creates a Wiring, which measures the circles and
// indexes the geometry first; run then takes the labels in order, walk leaves the segment order in
// m_path, and lampsOf reads it to claim circles. Claims are stored in the drawing's circles, so
// earlier labels win. One work budget is shared by the walks and the lamp searches. The drawing
// needs at least one circle, and circle owners must still be -1.
constexpr double JoinTolerance = 0.1;
constexpr double CircleInset = 0.01;
// The walk holds the connected candidates of every open step; in repeated wiring each step holds
// every copy, so beyond this many the walk stops with the work-limit refusal (a real drawing holds
// a few per step).
constexpr std::size_t MaxHeldCandidates = 16u * 1024u * 1024u;
// Top bit of a held entry; the lower 31 bits are the segment number, so numbers must stay below
// 2^31. Segment 5 entered at its second point is held as 0x80000005, and the walk goes on from its
// first point.
constexpr std::uint32_t FarIsFirstPoint = 0x80000000u;

// Measured once over the whole drawing, so lamps of different ports share one origin and one grid.
// maxY is needed for mirrored y.
struct CircleStatistics {
    double minX = 0;
    double minY = 0;
    double maxY = 0;
    double spacingX = 1;
    double spacingY = 1;
    std::uint64_t duplicates = 0;
};

// Compared exactly: circles whose centre or radius differs in the last bit are not duplicates. The
// colour plays no part.
struct CircleKey {
    double x;
    double y;
    double radius;
    friend bool operator==(const CircleKey&, const CircleKey&) = default;
};

struct CircleKeyHash {
    std::size_t operator()(const CircleKey& key) const
    {
        const std::hash<double> hash;
        std::size_t seed = hash(key.x);
        // Mixing in the shifted seed makes the order count, so (1, 2) and (2, 1) do not collide as
        // they would under a plain XOR.
        seed ^= hash(key.y) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        seed ^= hash(key.radius) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// -0 and +0 compare equal, so they must hash alike.
double hashable(double value)
{
    return value == 0 ? 0.0 : value;
}

CircleStatistics circleStatistics(const std::vector<LampCircle>& circles)
{
    CircleStatistics statistics;
    statistics.minX = circles.front().x;
    statistics.minY = circles.front().y;
    statistics.maxY = circles.front().y;
    std::vector<float> xs;
    std::vector<float> ys;
    xs.reserve(circles.size());
    ys.reserve(circles.size());
    std::unordered_set<CircleKey, CircleKeyHash> seen;
    seen.reserve(circles.size());
    for (const LampCircle& circle : circles) {
        statistics.minX = std::min(statistics.minX, circle.x);
        statistics.minY = std::min(statistics.minY, circle.y);
        statistics.maxY = std::max(statistics.maxY, circle.y);
        xs.push_back(float(circle.x));
        ys.push_back(float(circle.y));
        // Counts the extra copies, not the groups: three identical circles add two.
        if (!seen.insert({hashable(circle.x), hashable(circle.y), hashable(circle.radius)}).second)
            ++statistics.duplicates;
    }
    // The spacing is rounded to float before gridPosition divides by it; dropping the cast could
    // move a lamp that lies near a half step to another row or column.
    statistics.spacingX = float(typicalGridSpacing(std::move(xs)));
    statistics.spacingY = float(typicalGridSpacing(std::move(ys)));
    return statistics;
}

LampIndexBox segmentBox(const LampSegment& segment)
{
    return {float(std::min(segment.x0, segment.x1)), float(std::min(segment.y0, segment.y1)),
            float(std::max(segment.x0, segment.x1)), float(std::max(segment.y0, segment.y1))};
}

LampIndexBox circleBox(const LampCircle& circle)
{
    return {float(circle.x - circle.radius), float(circle.y - circle.radius), float(circle.x + circle.radius),
            float(circle.y + circle.radius)};
}

void include(LampIndexBox& bounds, const LampIndexBox& box)
{
    bounds.minX = std::min(bounds.minX, box.minX);
    bounds.minY = std::min(bounds.minY, box.minY);
    bounds.maxX = std::max(bounds.maxX, box.maxX);
    bounds.maxY = std::max(bounds.maxY, box.maxY);
}

// Insertion order decides every later order: LINE segments, circles, LWPOLYLINE segments.
LampSpatialIndex buildIndex(const LampDrawing& drawing)
{
    // The index takes its bounds at construction, so they are gathered before the first insert.
    // Starting from a real circle keeps the origin out of the bounds of a drawing that lies far
    // from it.
    LampIndexBox bounds = circleBox(drawing.circles.front());
    for (const LampSegment& segment : drawing.segments)
        include(bounds, segmentBox(segment));
    for (const LampCircle& circle : drawing.circles)
        include(bounds, circleBox(circle));

    // Stored numbers are positions in the segment or circle vector. Both count from 0, so a number
    // means something only together with the kind it was queried by.
    LampSpatialIndex index(bounds);
    for (std::size_t i = 0; i < drawing.lineSegmentCount; ++i)
        index.insert(segmentBox(drawing.segments[i]), i, LampSpatialIndex::SegmentKind);
    for (std::size_t i = 0; i < drawing.circles.size(); ++i)
        index.insert(circleBox(drawing.circles[i]), i, LampSpatialIndex::CircleKind);
    for (std::size_t i = drawing.lineSegmentCount; i < drawing.segments.size(); ++i)
        index.insert(segmentBox(drawing.segments[i]), i, LampSpatialIndex::SegmentKind);
    return index;
}

// In DXF, 0 and 256 stand for ByBlock and ByLayer and name no colour of their own; they become
// black here.
Color aciColor(std::int32_t index)
{
    switch (index) {
    case 0:
    case 256:
        return {0, 0, 0, 255, 0};
    case 1:
        return {255, 0, 0, 255, 0};
    case 2:
        return {255, 255, 0, 255, 0};
    case 3:
        return {0, 255, 0, 255, 0};
    case 4:
        return {0, 255, 255, 255, 0};
    case 5:
        return {0, 0, 255, 255, 0};
    case 6:
        return {255, 0, 255, 255, 0};
    case 7:
        return {255, 255, 255, 255, 0};
    default: {
        // Low byte of the two's-complement product, so "no colour" (-1) reads (216, 186, 146).
        const auto scaled = [index](std::uint32_t factor) { return std::uint8_t(std::uint32_t(index) * factor); };
        // Index 8 gives 320, 560 and 880, whose low bytes are (64, 48, 112).
        return {scaled(40), scaled(70), scaled(110), 255, 0};
    }
    }
}

// Nearest grid step from the drawing's lowest value, halves to even, counted from 1.
std::int32_t gridPosition(double offset, double spacing)
{
    // With spacing 10, offset 25 is 2.5 steps, rounds to 2 and gives position 3; offset 35 is 3.5,
    // rounds to 4 and gives 5.
    const double step = std::nearbyint(offset / spacing);
    // The negated test also refuses NaN. The largest step let through is 2147483646, because 1 is
    // still added to it.
    if (!(step >= 0) || step >= 2147483647.0)
        throw ImportError("Lamp grid metadata exceeds the integer range.");
    return std::int32_t(step) + 1;
}

bool within(double x, double y, double px, double py, double distance)
{
    return std::hypot(x - px, y - py) <= distance;
}

// Meant for a single run: owner marks, reached bits and the spent budget carry over from label to
// label and are not reset.
class Wiring {
public:
    // Both circleStatistics and buildIndex read the first circle, so an empty circle list must be
    // ruled out before this point. The bit sets round up to whole words: 65 segments take two.
    Wiring(LampDrawing& drawing, const DxfImportOptions& options, DxfImportResult& result)
        : m_drawing(drawing)
        , m_options(options)
        , m_result(result)
        , m_statistics(circleStatistics(drawing.circles))
        , m_index(buildIndex(drawing))
        , m_budget(drawing.segments.size() + drawing.circles.size())
        , m_visited((drawing.segments.size() + 63) / 64)
        , m_reached((drawing.segments.size() + 63) / 64)
    {}

    void run()
    {
        // translateDxfMessage recognises the messages of this class by their wording; a text
        // changed here without its pattern there falls back to the general sentence.
        if (m_statistics.duplicates > 0)
            m_result.warnings.push_back("Duplicate circles retained in Rarovo candidate order (" +
                                        std::to_string(m_statistics.duplicates) + "). Review before device output.");
        for (const PortLabel& label : m_drawing.labels) {
            // The line number is the graph's position in the result, and it also serves as graph
            // id and as owner mark on circles. A label without lamps still adds its graph, which
            // keeps numbers and positions equal.
            const auto line = std::int32_t(m_result.graphs.size());
            walk(label);
            LightGraph graph = lampsOf(label, line);
            if (graph.points.empty())
                m_result.warnings.push_back("Port " + label.text +
                                            " has no reachable unused circles; check gaps/shared wiring.");
            m_result.pointCount += graph.points.size();
            m_result.graphs.push_back(std::move(graph));
        }
        closingWarnings();
        m_result.importedEntityCount = m_result.pointCount;
        // Thrown after the closing warnings, so the result already holds the hints about gaps and
        // unreached segments when the exception leaves.
        if (m_result.pointCount == 0)
            throw ImportError(
                "No lamp circles connected to port labels. Check line endpoints and the 0.1-unit tolerance.");
    }

private:
    // Indices, not pointers, since m_held may reallocate while steps are open. The ranges lie end
    // to end, with the newest step's range at the tail.
    struct Frame {
        std::size_t begin; // this step's candidates in m_held
        std::size_t end;
        std::size_t next;
    };

    static bool test(const std::vector<std::uint64_t>& bits, std::size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
    static void set(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i / 64] |= std::uint64_t(1) << (i % 64); }
    static void clear(std::vector<std::uint64_t>& bits, std::size_t i)
    {
        bits[i / 64] &= ~(std::uint64_t(1) << (i % 64));
    }

    // Opens a step at (x, y) holding the segments that have an end within the tolerance, each
    // with the end the walk continues from. The segments found but not joined there would each be
    // tried and passed over; their units are spent now.
    void openStep(double x, double y)
    {
        m_found.clear();
        m_index.query(LampSpatialIndex::SegmentKind, LampSpatialIndex::around(x, y), m_budget, m_found);
        // The candidates of this step start where those of the step below end.
        const std::size_t begin = m_held.size();
        std::uint64_t passedOver = 0;
        for (const std::uint64_t number : m_found) {
            const LampSegment& segment = m_drawing.segments[number];
            // The first point is tested first, so a segment short enough to have both ends within
            // the tolerance is walked from its second point.
            if (within(segment.x0, segment.y0, x, y, JoinTolerance))
                m_held.push_back(std::uint32_t(number));
            else if (within(segment.x1, segment.y1, x, y, JoinTolerance))
                m_held.push_back(std::uint32_t(number) | FarIsFirstPoint);
            else
                ++passedOver;
        }
        m_budget.spend(passedOver);
        // At four bytes an entry the limit amounts to 64 MiB of held candidates.
        if (m_held.size() > MaxHeldCandidates)
            m_budget.exhausted();
        m_frames.push_back(Frame{begin, m_held.size(), begin});
    }

    // Depth-first walk with m_frames in place of recursion, so a long chain cannot overflow the
    // call stack. With the label at (0, 0), segment 0 from (0, 0) to (10, 0) and segment 1 from
    // (20, 0) to (10, 0), the first step holds 0. The step at (10, 0) holds both with the flag
    // set, passes over 0 and follows 1 to (20, 0), leaving the path 0, 1.
    void walk(const PortLabel& label)
    {
        // Clears just the bits the previous walk set, which is cheaper than wiping the set for
        // each label. It has to come before the path is emptied.
        for (const std::uint32_t number : m_path)
            clear(m_visited, number);
        m_path.clear();
        openStep(label.x, label.y);
        while (!m_frames.empty()) {
            Frame& top = m_frames.back();
            if (top.next == top.end) {
                // Deeper steps are gone by now, so cutting the tail drops exactly this step's
                // candidates.
                m_held.resize(top.begin);
                m_frames.pop_back();
                continue;
            }
            m_budget.spend();
            // next is advanced before openStep, which may reallocate m_frames and leave top
            // dangling.
            const std::uint32_t entry = m_held[top.next++];
            const std::uint32_t number = entry & ~FarIsFirstPoint;
            // Ends closed loops, and passes over the segment just walked when it turns up again at
            // its own far end.
            if (test(m_visited, number))
                continue;
            set(m_visited, number);
            set(m_reached, number);
            m_path.push_back(number);
            const LampSegment& segment = m_drawing.segments[number];
            if (entry & FarIsFirstPoint)
                openStep(segment.x0, segment.y0);
            else
                openStep(segment.x1, segment.y1);
        }
    }

    LightGraph lampsOf(const PortLabel& label, std::int32_t line)
    {
        LightGraph graph;
        graph.id = line;
        graph.controllerIndex = label.controller;
        graph.portIndex = label.port;
        graph.name = label.text;
        graph.layerId = "lamps-default";
        // Ends are read in drawn order, not in walking direction: a segment drawn from (10, 0) to
        // (0, 0) numbers the lamp at 10 first, even if the walk came from 0.
        for (const std::uint32_t number : m_path) {
            const LampSegment& segment = m_drawing.segments[number];
            collectLamps(graph, segment.x0, segment.y0, label, line);
            collectLamps(graph, segment.x1, segment.y1, label, line);
        }
        return graph;
    }

    void collectLamps(LightGraph& graph, double x, double y, const PortLabel& label, std::int32_t line)
    {
        m_found.clear();
        m_index.query(LampSpatialIndex::CircleKind, LampSpatialIndex::around(x, y), m_budget, m_found);
        int taken = 0;
        for (const std::uint64_t number : m_found) {
            m_budget.spend();
            LampCircle& circle = m_drawing.circles[number];
            // The end point must lie inside the circle by the inset: a radius of 2 reaches 1.99.
            if (!within(x, y, circle.x, circle.y, std::abs(circle.radius - CircleInset)))
                continue;
            // Neighbouring segments of one line meet at the same circle, so finding it again there
            // is normal. Contested is marked only when another line holds it.
            if (circle.owner != -1) {
                if (circle.owner != line)
                    circle.contested = true;
                continue;
            }
            circle.owner = line;
            ++taken;
            appendLamp(graph, circle, label);
        }
        // Counts the end point once, whether two or five free circles lay there.
        if (taken >= 2)
            ++m_ambiguousEndpoints;
    }

    void appendLamp(LightGraph& graph, const LampCircle& circle, const PortLabel& label)
    {
        LightPoint lamp;
        lamp.id = graph.points.size() + 1;
        lamp.x = circle.x - m_statistics.minX;
        // For centres from y 10 to 50, a circle at 40 becomes 10 when mirrored and 30 otherwise;
        // neither way goes negative.
        lamp.y = m_options.flipY ? m_statistics.maxY - circle.y : circle.y - m_statistics.minY;
        lamp.radius = circle.radius;
        // Rows count from the drawing's lowest y whether or not y is mirrored.
        lamp.row = gridPosition(circle.y - m_statistics.minY, m_statistics.spacingY);
        lamp.column = gridPosition(circle.x - m_statistics.minX, m_statistics.spacingX);
        lamp.color = aciColor(circle.colorIndex);
        // Every lamp of a port's line carries the port's label: one shared text, not a copy each.
        lamp.label = graph.points.empty() ? LampLabel(label.text) : graph.points.back().label;
        // Zero is not a usable lamp id: arraySelectedLamps refuses it.
        lamp.lampId = 0;
        // Added before the push, while back() is still the previous lamp; n lamps thus form a
        // chain of n - 1 edges.
        if (!graph.points.empty())
            graph.edges.push_back(LightEdge{graph.points.back().id, lamp.id, Color{0, 0, 255, 255, 0}});
        graph.points.push_back(std::move(lamp));
    }

    // Valid only once the last label is done. A contested circle has an owner, so no circle enters
    // both counts.
    void closingWarnings()
    {
        std::uint64_t unowned = 0;
        std::uint64_t contested = 0;
        for (const LampCircle& circle : m_drawing.circles) {
            unowned += circle.owner == -1 ? 1 : 0;
            contested += circle.contested ? 1 : 0;
        }
        std::uint64_t unreachable = 0;
        for (std::size_t i = 0; i < m_drawing.segments.size(); ++i)
            unreachable += test(m_reached, i) ? 0 : 1;
        std::vector<std::string>& warnings = m_result.warnings;
        if (unowned > 0)
            warnings.push_back("Unassigned/isolated CIRCLE entities: " + std::to_string(unowned) +
                               ". They were not silently added to a port.");
        if (unreachable > 0)
            warnings.push_back("Unreachable LINE/polyline segments: " + std::to_string(unreachable) + ".");
        if (contested > 0)
            warnings.push_back("Circles reachable by multiple ports: " + std::to_string(contested) +
                               ". Earlier C/P keeps ownership, matching Rarovo.");
        if (m_ambiguousEndpoints > 0)
            warnings.push_back("Ambiguous endpoints matching multiple unused circles: " +
                               std::to_string(m_ambiguousEndpoints) + ". Rarovo candidate order was retained.");
    }

    // Written to as well: owner and contested marks remain in the caller's drawing.
    LampDrawing& m_drawing;
    const DxfImportOptions& m_options;
    DxfImportResult& m_result;
    CircleStatistics m_statistics;
    LampSpatialIndex m_index;
    // Spent across all labels together, not renewed for each walk.
    TraversalBudget m_budget;
    std::vector<std::uint64_t> m_visited; // per label walk
    std::vector<std::uint64_t> m_reached; // by any label
    std::vector<std::uint32_t> m_path;    // segments in the order the walk first reached them
    std::vector<std::uint32_t> m_held;    // candidates of the open steps, with the far-end flag
    std::vector<Frame> m_frames;
    std::vector<std::uint64_t> m_found; // scratch of one query
    std::uint64_t m_ambiguousEndpoints = 0;
};

} // namespace

// Median of the gaps between distinct sorted values: 0, 10, 20, 50 has gaps 10, 10, 30 and gives
// 10, so one wide gap does not stretch the grid. With an even number of gaps the upper middle one
// is taken. The result is above 0.001 or the fallback 1, and can therefore be divided by.
double typicalGridSpacing(std::vector<float> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() < 2)
        return 1;
    std::vector<double> gaps;
    gaps.reserve(values.size() - 1);
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double gap = double(values[i]) - double(values[i - 1]);
        // Tiny offsets within one row or column would otherwise count as gaps: of 0, 0.0005 and 10
        // only 9.9995 remains.
        if (gap > 0.001)
            gaps.push_back(gap);
    }
    if (gaps.empty())
        return 1;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// ImportError passes through to the caller, with result possibly filled in part.
void wireLampDrawing(LampDrawing& drawing, const DxfImportOptions& options, DxfImportResult& result)
{
    Wiring wiring(drawing, options, result);
    wiring.run();
}

} // namespace orvane
