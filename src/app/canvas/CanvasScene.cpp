// Scene rebuild, display colours, vertex and selection changes, hit testing and drag moves of the design canvas.
#include "app/canvas/CanvasScene.h"

#include "model/ParallelTasks.h"
#include "model/ProjectDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <thread>
#include <unordered_map>

namespace orvane {

namespace CanvasDisplayMode {
int clamped(int mode)
{
    return std::clamp(mode, Design, LampsOnly);
}
} // namespace CanvasDisplayMode

namespace {

// Wiring line colours, by port number modulo 6.
constexpr std::uint8_t PortColors[6][3] = {
    {0x36, 0xa3, 0xed}, {0xed, 0x99, 0x36}, {0x6f, 0xc7, 0x77},
    {0xb9, 0x7e, 0xeb}, {0xed, 0x6a, 0x8c}, {0x5f, 0xcd, 0xda},
};

PointId identityOf(const LightPoint& point)
{
    return point.lampId != 0 ? point.lampId : point.id;
}

// The colour of a segment, as its vertices hold it.
struct SegmentColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
};

CanvasLineVertex segmentVertex(const CanvasVertex& lamp, SegmentColor c)
{
    return CanvasLineVertex{lamp.x, lamp.y, c.red, c.green, c.blue, c.alpha};
}

// A lamp's vertex in colour c, white channel added.
CanvasVertex colouredVertex(double x, double y, double radius, Color c)
{
    const int w = c.w;
    return CanvasVertex{float(x),
                        float(y),
                        float(std::min(c.r + w, 255)) / 255.0f,
                        float(std::min(c.g + w, 255)) / 255.0f,
                        float(std::min(c.b + w, 255)) / 255.0f,
                        c.a / 255.0f,
                        float(radius)};
}

// The vertex of a lamp that is not selected: frame colour when it has one.
CanvasVertex unselectedVertex(const CanvasLamp& lamp, const std::vector<Color>& frameColors)
{
    const Color c = lamp.hasFrameColor && lamp.frameColorIndex < frameColors.size() ? frameColors[lamp.frameColorIndex]
                                                                                    : lamp.color;
    return colouredVertex(lamp.x, lamp.y, lamp.radius, c);
}

// Whether two vertices of a lamp cover the same pixels, whatever their colours: the same place and
// size, and the same opacity (none, part or whole).
bool sameShape(const CanvasVertex& a, const CanvasVertex& b)
{
    const auto opacity = [](float alpha) { return alpha >= 1.0f ? 2 : alpha > 0.0f ? 1 : 0; };
    return a.x == b.x && a.y == b.y && a.radius == b.radius && opacity(a.alpha) == opacity(b.alpha);
}

// What the lamp pass gathers besides the lamps: the largest radius, the range of hit grid cells and
// of line lamp identities.
struct PlacementTotals {
    double maxRadius = 0;
    CanvasHitGrid::CellBounds cells;
    std::uint64_t minId = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t maxId = 0;

    // Counts a lamp's radius and stores its hit grid cell (row NotIndexed when it has none).
    void place(double x, double y, double radius, std::int32_t& column, std::int32_t& row)
    {
        std::int32_t c = 0, r = 0;
        if (CanvasHitGrid::cellOf(x, y, c, r))
            cells.include(c, r);
        else
            r = CanvasHitGrid::NotIndexed;
        column = c;
        row = r;
        if (radius > maxRadius)
            maxRadius = radius;
    }

    void include(const PlacementTotals& other)
    {
        maxRadius = std::max(maxRadius, other.maxRadius);
        cells.include(other.cells);
        minId = std::min(minId, other.minId);
        maxId = std::max(maxId, other.maxId);
    }
};

// Filling lamp records is bound by memory bandwidth, which a few threads already use up.
constexpr std::size_t MaxRebuildThreads = 4;

using SegmentEnds = LargePageVector<std::pair<std::uint32_t, std::uint32_t>>;
using LineVertices = LargePageVector<CanvasLineVertex>;

// A run of consecutive document lines [firstLine, endLine) that one task fills.
struct LineTask {
    std::size_t firstLine = 0;
    std::size_t endLine = 0;
    std::size_t firstLamp = 0;    // scene index of its first lamp
    std::uint64_t firstFrame = 0; // project lamp order of its first lamp
    std::size_t edgeBound = 0;    // edges of its shown lines
    PlacementTotals totals;       // gathered by the task
    std::size_t segments = 0;     // edge segments it drew

    static LineTask startingAt(std::size_t line, std::size_t lamp, std::uint64_t frame)
    {
        LineTask task;
        task.firstLine = task.endLine = line;
        task.firstLamp = lamp;
        task.firstFrame = frame;
        return task;
    }
};

// Merges sorted, unique indices into ranges, bridging small gaps; empty when a full upload is cheaper.
std::vector<std::pair<std::uint32_t, std::uint32_t>> coalesce(std::vector<std::uint32_t>& indices,
                                                              std::uint32_t perIndex)
{
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const std::uint32_t index : indices) {
        const std::uint32_t first = index * perIndex;
        if (!ranges.empty() && first <= ranges.back().first + ranges.back().second + 64) {
            ranges.back().second = first + perIndex - ranges.back().first;
        } else {
            ranges.emplace_back(first, perIndex);
        }
    }
    return ranges;
}

} // namespace

void CanvasScene::rebuild(const ProjectDocument* document, int mode)
{
    m_mode = CanvasDisplayMode::clamped(mode);
    m_hitGrid.clear();
    m_indexById.clear();
    m_wires.clear();
    m_wireById.clear();
    m_lineStarts.clear();
    m_lineSpans.clear();
    m_wiringAtLamp.clear();
    clearDisplaced();
    m_duplicateIds = false;
    m_maxRadius = 0;
    m_documentLineLamps = 0;
    m_hasDocument = document != nullptr;
    m_selected.clear();
    m_selectedList.clear();
    m_dragging = false;
    m_dragStarts.clear();
    m_dragSegments.clear();
    m_dragDx = m_dragDy = 0;
    markAllVerticesDirty();
    m_shown = ShownBlocks{};
    m_lastUpdate = UpdateReport{};
    if (!document) {
        m_lamps.clear();
        m_lampVertices.clear();
        m_lineVertices.clear();
        m_segmentEnds.clear();
        clearFrameColors();
        return;
    }

    static const std::vector<LightPoint> noPoints;
    static const LightGraphList noGraphs;
    static const std::vector<ControllerRecord> noControllers;
    const std::vector<LightPoint>& background = document->backgroundPoints ? *document->backgroundPoints : noPoints;
    const LightGraphList& graphs = document->graphs ? *document->graphs : noGraphs;
    const std::vector<ControllerRecord>& controllers = document->controllers ? *document->controllers : noControllers;
    const bool design = m_mode == CanvasDisplayMode::Design;
    m_shown = ShownBlocks{document->backgroundPoints, document->graphs, document->controllers, document->layerSettings};
    m_lastUpdate.linesWritten = graphs.size();

    std::unordered_map<std::string, const DesignLayer*> layersById;
    if (document->layerSettings) {
        for (const DesignLayer& layer : document->layerSettings->layers)
            layersById.try_emplace(layer.id, &layer);
    }

    // Which lines are shown and where each run of lines starts in the scene, decided up front so
    // that the runs can be filled side by side.
    std::vector<std::uint8_t>& lineFlags = m_scratch.lineFlags;
    lineFlags.resize(graphs.size());
    m_lineSpans.resize(graphs.size());
    std::vector<LineTask> tasks;
    std::size_t segmentBound = 0;
    std::size_t count = background.size();
    {
        const std::string* lastLayerId = nullptr;
        const DesignLayer* layer = nullptr;
        LineTask task = LineTask::startingAt(0, count, 0);
        std::size_t lampsInTask = 0;
        for (std::size_t g = 0; g < graphs.size(); ++g) {
            const LightGraph& graph = graphs[g];
            // Lines of one layer usually follow each other: a layer is looked up once per run.
            if (!lastLayerId || graph.layerId != *lastLayerId) {
                const auto found = layersById.find(graph.layerId);
                layer = found == layersById.end() ? nullptr : found->second;
                lastLayerId = &graph.layerId;
            }
            lineFlags[g] = lineFlagsFor(layer, design);
            m_lineSpans[g].firstLamp = std::uint32_t(count);
            m_documentLineLamps += graph.points.size();
            segmentBound += graph.edges.size();
            if (lineFlags[g] & LineShown) {
                if (design)
                    m_lineStarts.push_back(std::uint32_t(count));
                count += graph.points.size();
                lampsInTask += graph.points.size();
                task.edgeBound += graph.edges.size();
            }
            if (lampsInTask >= m_minLampsPerTask) {
                task.endLine = g + 1;
                tasks.push_back(task);
                task = LineTask::startingAt(g + 1, count, m_documentLineLamps);
                lampsInTask = 0;
            }
        }
        if (task.firstLine < graphs.size()) {
            task.endLine = graphs.size();
            tasks.push_back(task);
        }
    }
    // Frame colours follow project lamp order whatever is shown, so they survive a mode change.
    if (m_frameColors.size() != m_documentLineLamps)
        clearFrameColors();

    // Port map: the first route naming a lamp decides its port and label.
    std::size_t wiringBound = 0; // segments along the port routes, at most
    {
        std::uint64_t wiredMin = std::numeric_limits<std::uint64_t>::max(), wiredMax = 0, routed = 0;
        for (const ControllerRecord& controller : controllers) {
            for (const auto& route : controller.portRoutes) {
                routed += route.size();
                wiringBound += route.empty() ? 0 : route.size() - 1;
                for (const std::uint64_t id : route) {
                    wiredMin = std::min(wiredMin, id);
                    wiredMax = std::max(wiredMax, id);
                }
            }
        }
        segmentBound += wiringBound;
        m_wireById.reset(wiredMin, wiredMax, routed);
        m_wires.reserve(routed);
        for (std::size_t c = 0; c < controllers.size(); ++c) {
            const auto& routes = controllers[c].portRoutes;
            for (std::size_t p = 0; p < routes.size(); ++p) {
                for (std::size_t k = 0; k < routes[p].size(); ++k) {
                    if (m_wireById.insertIfAbsent(routes[p][k], std::uint32_t(m_wires.size())) == m_wires.size())
                        m_wires.push_back({std::int32_t(c), std::int32_t(p), std::int32_t(k)});
                }
            }
        }
    }
    const bool anyWired = !m_wires.empty();

    // Lamp arrays are sized exactly once and written in place; arrays that already held a layout
    // of this size are neither grown nor cleared. Segment arrays grow only past the size the last
    // rebuild left (the few segments more of an edit), within a reservation that keeps them where
    // they are.
    m_lamps.resize(count);
    m_lampVertices.resize(count);
    m_segmentEnds.reserve(segmentBound);
    m_lineVertices.reserve(2 * segmentBound);
    LargePageVector<std::int32_t>& cellColumns = m_scratch.cellColumns;
    LargePageVector<std::int32_t>& cellRows = m_scratch.cellRows;
    cellColumns.resize(count);
    cellRows.resize(count);
    m_scratch.lineLampIds.resize(count - background.size());
    PointId* const lineLampIds = m_scratch.lineLampIds.data(); // by scene index less the background lamps
    CanvasLamp* const lamps = m_lamps.data();
    CanvasVertex* const lampVertices = m_lampVertices.data();
    std::int32_t* const columns = cellColumns.data();
    std::int32_t* const rows = cellRows.data();

    PlacementTotals totals;
    for (std::size_t i = 0; i < background.size(); ++i) {
        const LightPoint& point = background[i];
        CanvasLamp& lamp = lamps[i];
        lamp = CanvasLamp{};
        lamp.id = identityOf(point);
        lamp.x = point.x;
        lamp.y = point.y;
        lamp.radius = point.radius;
        lamp.color = point.color;
        // Nothing is selected yet, so each lamp's vertex is written along with it.
        lampVertices[i] = colouredVertex(point.x, point.y, point.radius, point.color);
        totals.place(point.x, point.y, point.radius, columns[i], rows[i]);
    }
    const auto firstLineLamp = std::uint32_t(background.size());

    // One run of lines: its lamps and vertices in place, its edge segments into `ends` and
    // `vertices` (the scene's own arrays for the first run, a buffer of the run's for the others).
    const Color* const frameColors = m_frameColors.empty() ? nullptr : m_frameColors.data();
    const auto fillLines = [&](LineTask& task, LampIdIndex& lineIndex, SegmentEnds& ends, LineVertices& vertices) {
        // Copies of what the loops read: locals stay in registers, while values reached through the
        // closure would be read again after every byte the loops store.
        CanvasLamp* const lampOut = lamps;
        CanvasVertex* const vertexOut = lampVertices;
        std::int32_t* const columnOut = columns;
        std::int32_t* const rowOut = rows;
        PointId* const idOut = lineLampIds;
        const std::size_t idBase = background.size();
        const bool wiring = anyWired;
        const Color* const frames = frameColors;
        const std::uint8_t* const flagsOfLine = lineFlags.data();
        const LightGraphList& lines = graphs;
        LineSpan* const spans = m_lineSpans.data();
        std::size_t index = task.firstLamp;
        std::uint64_t frameIndex = task.firstFrame;
        std::size_t segments = 0;
        // Totals of the run. Each line works on its own copy, which the compiler keeps in registers
        // (the lamp records it writes hold bytes, and bytes could alias anything still in memory).
        PlacementTotals runTotals;
        std::pair<std::uint32_t, std::uint32_t>* segmentEnds = ends.data();
        CanvasLineVertex* lineVertices = vertices.data();
        for (std::size_t g = task.firstLine; g < task.endLine; ++g) {
            const LightGraph& graph = lines[g];
            const std::vector<LightPoint>& points = graph.points;
            const std::uint8_t flags = flagsOfLine[g];
            spans[g].firstSegment = std::uint32_t(segments); // within the run until the runs are joined
            if (!(flags & LineShown)) {
                frameIndex += points.size();
                continue;
            }
            const bool selectable = (flags & LineSelectable) != 0;
            const auto lineStart = std::uint32_t(index);
            std::uint64_t pointMin = std::numeric_limits<std::uint64_t>::max(), pointMax = 0;
            std::size_t wiredInLine = 0;
            PlacementTotals lineTotals = runTotals;
            // All lamps of a line have a frame colour once the list is held (it has one per line lamp).
            const Color* const lineFrameColors = frames ? frames + frameIndex : nullptr;
            for (std::size_t k = 0; k < points.size(); ++k) {
                const LightPoint& point = points[k];
                const PointId id = identityOf(point);
                CanvasLamp& lamp = lampOut[index];
                lamp.id = id;
                lamp.x = point.x;
                lamp.y = point.y;
                lamp.radius = point.radius;
                lamp.frameColorIndex = std::uint32_t(frameIndex + k);
                lamp.color = point.color;
                lamp.hasFrameColor = true;
                lamp.selectable = selectable;
                lamp.wired = wiring && m_wireById.find(id) != LampIdIndex::None;
                wiredInLine += lamp.wired;
                vertexOut[index] =
                    colouredVertex(point.x, point.y, point.radius, lineFrameColors ? lineFrameColors[k] : point.color);
                lineTotals.place(point.x, point.y, point.radius, columnOut[index], rowOut[index]);
                pointMin = std::min(pointMin, point.id);
                pointMax = std::max(pointMax, point.id);
                idOut[index - idBase] = id;
                lineTotals.minId = std::min(lineTotals.minId, id);
                lineTotals.maxId = std::max(lineTotals.maxId, id);
                ++index;
            }
            runTotals = lineTotals;
            frameIndex += points.size();
            // A line whose lamps are all wired draws none of its edges; wiring lines stand for them.
            if (wiredInLine == points.size())
                continue;
            // The line's points were just read, so indexing them a second time costs little.
            lineIndex.reset(pointMin, pointMax, points.size());
            for (std::size_t k = 0; k < points.size(); ++k)
                lineIndex.insertIfAbsent(points[k].id, lineStart + std::uint32_t(k));
            if (ends.size() < segments + graph.edges.size()) {
                ends.resize(segments + graph.edges.size());
                vertices.resize(2 * ends.size());
                segmentEnds = ends.data();
                lineVertices = vertices.data();
            }
            for (const LightEdge& edge : graph.edges) {
                const std::uint32_t from = lineIndex.find(edge.from);
                const std::uint32_t to = lineIndex.find(edge.to);
                if (from == LampIdIndex::None || to == LampIdIndex::None)
                    continue;
                if (wiredInLine != 0 && (lampOut[from].wired || lampOut[to].wired))
                    continue;
                // Segment ends take their position from the lamp vertices (the same floats, in
                // smaller records).
                const SegmentColor color{edge.color.r, edge.color.g, edge.color.b, edge.color.a};
                segmentEnds[segments] = {from, to};
                lineVertices[2 * segments] = segmentVertex(vertexOut[from], color);
                lineVertices[2 * segments + 1] = segmentVertex(vertexOut[to], color);
                ++segments;
            }
            spans[g].segments = std::uint32_t(segments - spans[g].firstSegment);
        }
        task.totals = runTotals;
        task.segments = segments;
    };

    // Every run but the first writes its segments into buffers of its own, reserved for all edges of
    // its lines so that they never move while written; they are copied into place afterwards.
    std::vector<SegmentEnds> taskEnds(tasks.empty() ? 0 : tasks.size() - 1);
    std::vector<LineVertices> taskVertices(taskEnds.size());
    const std::size_t hardwareThreads = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t threads = tasks.size() > 1 ? std::min(hardwareThreads, MaxRebuildThreads) : 1;
    std::vector<LampIdIndex>& lineIndexes = m_scratch.lineIndexes;
    if (lineIndexes.size() < threads)
        lineIndexes.resize(threads);
    runParallelTasks(tasks.size(), threads, [&](std::size_t t, std::size_t worker) {
        if (t == 0) {
            fillLines(tasks[0], lineIndexes[worker], m_segmentEnds, m_lineVertices);
            return;
        }
        taskEnds[t - 1].reserve(tasks[t].edgeBound);
        taskVertices[t - 1].reserve(2 * tasks[t].edgeBound);
        fillLines(tasks[t], lineIndexes[worker], taskEnds[t - 1], taskVertices[t - 1]);
    });

    std::size_t segments = 0;
    std::vector<std::size_t> segmentOffsets(tasks.size());
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        totals.include(tasks[t].totals);
        segmentOffsets[t] = segments;
        segments += tasks[t].segments;
        for (std::size_t g = tasks[t].firstLine; g < tasks[t].endLine; ++g)
            m_lineSpans[g].firstSegment += std::uint32_t(segmentOffsets[t]);
    }
    m_maxRadius = std::isfinite(totals.maxRadius) ? totals.maxRadius : std::numeric_limits<double>::max() / 4;
    std::size_t wiringSegments = 0;

    // Wiring segments follow the edge segments; their arrays are sized for all of them now, so that
    // the tasks below write into storage that stays where it is.
    if (m_segmentEnds.size() < segments + wiringBound) {
        m_segmentEnds.resize(segments + wiringBound);
        m_lineVertices.resize(2 * m_segmentEnds.size());
    }
    std::pair<std::uint32_t, std::uint32_t>* const segmentEnds = m_segmentEnds.data();
    CanvasLineVertex* const lineVertices = m_lineVertices.data();

    // Side by side: the hit grid; the identity index of the line lamps and then the wiring segments
    // along each port route between lamps that are in the scene; the other runs' segments moving
    // into place.
    runParallelTasks(std::max<std::size_t>(tasks.size(), 1) + 1, threads, [&](std::size_t t, std::size_t) {
        if (t == 0) {
            buildHitGrid(totals.cells, threads);
            return;
        }
        if (t == 1) {
            m_indexById.reset(totals.minId, totals.maxId, count - firstLineLamp);
            bool duplicateIds = false;
            for (std::size_t i = firstLineLamp; i < count; ++i)
                duplicateIds |= m_indexById.insertIfAbsent(lineLampIds[i - firstLineLamp], std::uint32_t(i)) != i;
            m_duplicateIds = duplicateIds;
            std::size_t wiring = segments;
            for (const ControllerRecord& controller : controllers) {
                for (std::size_t p = 0; p < controller.portRoutes.size(); ++p) {
                    const auto& route = controller.portRoutes[p];
                    if (route.size() < 2)
                        continue;
                    const auto& rgb = PortColors[p % 6];
                    const SegmentColor color{rgb[0], rgb[1], rgb[2], 255};
                    std::uint32_t previous = m_indexById.find(route[0]);
                    for (std::size_t k = 1; k < route.size(); ++k) {
                        const std::uint32_t current = m_indexById.find(route[k]);
                        if (previous != LampIdIndex::None && current != LampIdIndex::None) {
                            segmentEnds[wiring] = {previous, current};
                            lineVertices[2 * wiring] = segmentVertex(lampVertices[previous], color);
                            lineVertices[2 * wiring + 1] = segmentVertex(lampVertices[current], color);
                            ++wiring;
                        }
                        previous = current;
                    }
                }
            }
            wiringSegments = wiring - segments;
            m_wiringAtLamp.build(segmentEnds, segments, wiringSegments, count);
            return;
        }
        const std::size_t n = tasks[t - 1].segments;
        std::copy_n(taskEnds[t - 2].data(), n, segmentEnds + segmentOffsets[t - 1]);
        std::copy_n(taskVertices[t - 2].data(), 2 * n, lineVertices + 2 * segmentOffsets[t - 1]);
        taskEnds[t - 2] = {};
        taskVertices[t - 2] = {};
    });
    segments += wiringSegments;

    m_segmentEnds.resize(segments);
    m_lineVertices.resize(2 * segments);
    m_selected.assign(count, 0);
    m_lampVerticesCurrent = true;
}

std::uint8_t CanvasScene::lineFlagsFor(const DesignLayer* layer, bool design)
{
    const bool shown = !(design && layer && !layer->visible);
    const bool selectable = layer && layer->kind == DesignLayer::LampKind && layer->visible && !layer->locked;
    return std::uint8_t((shown ? LineShown : 0) | (selectable ? LineSelectable : 0));
}

void CanvasScene::buildHitGrid(const CanvasHitGrid::CellBounds& bounds, std::size_t threads)
{
    const std::size_t count = m_lamps.size();
    const CanvasLamp* const lamps = m_lamps.data();
    m_hitGrid.build(
        std::span<const std::int32_t>(m_scratch.cellColumns.data(), count),
        std::span<const std::int32_t>(m_scratch.cellRows.data(), count), bounds,
        [&](std::size_t i) {
            const CanvasLamp& lamp = lamps[i];
            return CanvasHitGrid::Entry{lamp.x, lamp.y, std::uint32_t(i), isPickable(lamp)};
        },
        threads);
}

QString CanvasScene::label(std::size_t index) const
{
    if (m_lineStarts.empty() || index < m_lineStarts.front())
        return {}; // outside Design, or a background lamp
    const CanvasLamp& lamp = m_lamps[index];
    const std::uint32_t wire = lamp.wired ? m_wireById.find(lamp.id) : LampIdIndex::None;
    std::int32_t number = 0;
    if (wire != LampIdIndex::None) {
        const WireInfo& info = m_wires[wire];
        if (info.position == 0)
            return QStringLiteral("C%1-P%2").arg(info.controller + 1).arg(info.port + 1);
        number = info.position + 1;
    } else {
        const auto line = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), std::uint32_t(index)) - 1;
        number = std::int32_t(std::min<std::size_t>(index - *line + 1, INT32_MAX));
    }
    return number > 0 ? QString::number(number) : QString();
}

bool CanvasScene::setFrameColors(const std::vector<Color>& colors)
{
    if (!m_hasDocument || colors.size() != m_documentLineLamps) {
        clearFrameColors();
        return false;
    }
    m_frameColors = colors;
    invalidateLampVertices();
    return true;
}

bool CanvasScene::clearFrameColors()
{
    if (m_frameColors.empty())
        return false;
    m_frameColors.clear();
    m_frameColors.shrink_to_fit();
    invalidateLampVertices();
    return true;
}

Color CanvasScene::displayColor(std::size_t index) const
{
    if (m_selected[index])
        return Color{255, 255, 255, 255, 0};
    const CanvasLamp& lamp = m_lamps[index];
    Color color = lamp.color;
    if (lamp.hasFrameColor && lamp.frameColorIndex < m_frameColors.size())
        color = m_frameColors[lamp.frameColorIndex];
    if (color.w != 0) {
        color.r = std::uint8_t(std::min(color.r + color.w, 255));
        color.g = std::uint8_t(std::min(color.g + color.w, 255));
        color.b = std::uint8_t(std::min(color.b + color.w, 255));
    }
    return color;
}

CanvasVertex CanvasScene::lampVertex(std::size_t index) const
{
    return unselectedVertex(m_lamps[index], m_frameColors);
}

void CanvasScene::markLamp(std::uint32_t index)
{
    m_lampVerticesCurrent = false;
    m_dirtyLamps.mark(index, m_lamps.size());
}

void CanvasScene::markSelectionChanged(std::uint32_t index)
{
    m_dirtySelection.mark(index, m_lamps.size());
}

void CanvasScene::invalidateLampVertices()
{
    m_lampVerticesCurrent = false;
    m_dirtyLamps.markAll();
    m_translucent.reset();
}

void CanvasScene::DirtySet::mark(std::uint32_t item, std::size_t total)
{
    if (all)
        return;
    items.push_back(item);
    if (items.size() > total / 4 + 16)
        markAll();
}

void CanvasScene::DirtySet::markAll()
{
    all = true;
    items.clear();
}

void CanvasScene::markAllVerticesDirty()
{
    m_dirtyLamps.markAll();
    m_dirtySegments.markAll();
    m_dirtySelection.markAll();
    m_translucent.reset();
}

CanvasVertexChanges CanvasScene::takeLampVertexChanges()
{
    CanvasVertexChanges changes;
    if (m_dirtyLamps.all) {
        // Vertices written elsewhere (by a rebuild) were not compared: their shapes may differ.
        changes.shapeChanged = m_lampVerticesCurrent || m_lampVertices.size() != m_lamps.size();
        if (!m_lampVerticesCurrent) {
            const std::size_t kept = std::min(m_lampVertices.size(), m_lamps.size());
            m_lampVertices.resize(m_lamps.size());
            // Every lamp of a large scene (new frame colours): parts side by side.
            const std::size_t parts = std::clamp<std::size_t>(m_lamps.size() / 65536, 1, PassParts);
            std::vector<std::uint8_t> reshaped(parts, 0);
            runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
                const std::size_t end = m_lamps.size() * (part + 1) / parts;
                bool any = false;
                for (std::size_t i = m_lamps.size() * part / parts; i < end; ++i) {
                    const CanvasVertex vertex = lampVertex(i);
                    any = any || i >= kept || !sameShape(m_lampVertices[i], vertex);
                    m_lampVertices[i] = vertex;
                }
                reshaped[part] = any ? 1 : 0;
            });
            changes.shapeChanged = changes.shapeChanged || std::count(reshaped.begin(), reshaped.end(), 1) > 0;
        }
        m_dirtyLamps.all = false;
        changes.all = true;
        return changes;
    }
    for (const std::uint32_t index : m_dirtyLamps.items) {
        const CanvasVertex vertex = lampVertex(index);
        changes.shapeChanged = changes.shapeChanged || !sameShape(m_lampVertices[index], vertex);
        m_lampVertices[index] = vertex;
    }
    changes.ranges = coalesce(m_dirtyLamps.items, 1);
    m_dirtyLamps.items.clear();
    return changes;
}

CanvasVertexChanges CanvasScene::takeSelectionChanges()
{
    CanvasVertexChanges changes;
    if (m_dirtySelection.all || m_takenSelection.size() != m_selected.size()) {
        // Only lamps that are not opaque of their own show another shape selected: where there are
        // none, a selection of a million lamps is not compared at all.
        changes.shapeChanged = m_takenSelection.size() != m_selected.size();
        if (!changes.shapeChanged) {
            const std::vector<std::uint32_t>& translucentOnes = translucentLamps();
            changes.shapeChanged = std::any_of(translucentOnes.begin(), translucentOnes.end(), [this](std::uint32_t i) {
                return m_selected[i] != m_takenSelection[i];
            });
        }
        m_takenSelection = m_selected;
        m_dirtySelection.all = false;
        m_dirtySelection.items.clear();
        changes.all = true;
        return changes;
    }
    for (const std::uint32_t index : m_dirtySelection.items) {
        if (m_selected[index] == m_takenSelection[index])
            continue;
        changes.shapeChanged = changes.shapeChanged || translucent(m_lamps[index]);
        m_takenSelection[index] = m_selected[index];
    }
    changes.ranges = coalesce(m_dirtySelection.items, 1);
    m_dirtySelection.items.clear();
    return changes;
}

CanvasVertexChanges CanvasScene::takeLineVertexChanges()
{
    CanvasVertexChanges changes;
    if (m_dirtySegments.all) {
        m_dirtySegments.all = false;
        changes.all = true;
        return changes;
    }
    changes.ranges = coalesce(m_dirtySegments.items, 2);
    m_dirtySegments.items.clear();
    return changes;
}

double CanvasScene::hitTolerance(double zoom)
{
    return std::max(6.0 / zoom, 0.25);
}

std::optional<std::size_t> CanvasScene::hitTest(double x, double y, double zoom) const
{
    if (m_lamps.empty() || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const double tolerance = hitTolerance(zoom);
    double best = tolerance * tolerance;
    std::optional<std::size_t> hit;
    const auto consider = [&](double lampX, double lampY, std::uint32_t index) {
        const double dx = lampX - x, dy = lampY - y;
        const double distance = dx * dx + dy * dy;
        if (distance <= best) {
            best = distance;
            hit = index;
        }
    };
    if (m_dragging) {
        // Dragged lamps have left the positions their entries hold: read the lamps themselves.
        m_hitGrid.visit(x - tolerance, y - tolerance, x + tolerance, y + tolerance, [&](std::uint32_t index) {
            const CanvasLamp& lamp = m_lamps[index];
            if (isPickable(lamp) && !isDisplaced(index))
                consider(lamp.x, lamp.y, index);
        });
    } else {
        m_hitGrid.visitEntries(x - tolerance, y - tolerance, x + tolerance, y + tolerance,
                               [&](const CanvasHitGrid::Entry& entry) {
                                   if (entry.pickable && !isDisplaced(entry.index))
                                       consider(entry.x, entry.y, entry.index);
                               });
    }
    // Lamps an update moved away from their entries, as the grid would visit them: only indexed
    // ones, and among equally near lamps the one the grid visits last.
    for (const std::uint32_t index : m_displacedList) {
        const CanvasLamp& lamp = m_lamps[index];
        std::int32_t column = 0, row = 0;
        if (!isPickable(lamp) || !CanvasHitGrid::cellOf(lamp.x, lamp.y, column, row))
            continue;
        const double dx = lamp.x - x, dy = lamp.y - y;
        const double distance = dx * dx + dy * dy;
        if (distance > best || (distance == best && hit && !visitedAfter(index, std::uint32_t(*hit))))
            continue;
        best = distance;
        hit = index;
    }
    return hit;
}

void CanvasScene::beginDrag()
{
    endDrag();
    m_dragging = true;
    m_dragStarts.reserve(m_selectedList.size());
    for (const std::uint32_t index : selectedIndices())
        m_dragStarts.push_back({index, m_lamps[index].x, m_lamps[index].y});
    // The segments with a dragged end: the edges of the lines holding the selected lamps (an edge
    // joins lamps of one line) and the wiring at each of them.
    std::vector<std::size_t> lines;
    for (const std::uint32_t index : m_selectedList) {
        if (const std::optional<std::size_t> line = lineOf(index))
            lines.push_back(*line);
        m_wiringAtLamp.appendAt(index, m_dragSegments);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (const std::size_t line : lines) {
        const LineSpan span = m_lineSpans[line];
        for (std::uint32_t s = span.firstSegment; s < span.firstSegment + span.segments; ++s) {
            if (m_selected[m_segmentEnds[s].first] || m_selected[m_segmentEnds[s].second])
                m_dragSegments.push_back(s);
        }
    }
    std::sort(m_dragSegments.begin(), m_dragSegments.end());
    m_dragSegments.erase(std::unique(m_dragSegments.begin(), m_dragSegments.end()), m_dragSegments.end());
}

std::optional<std::size_t> CanvasScene::lineOf(std::uint32_t index) const
{
    // Spans start in scene order; a hidden line's (no lamps of its own) where the next line's does,
    // so the last span starting at or before the lamp is its line's.
    const auto after = std::upper_bound(m_lineSpans.begin(), m_lineSpans.end(), index,
                                        [](std::uint32_t i, const LineSpan& span) { return i < span.firstLamp; });
    if (after == m_lineSpans.begin())
        return std::nullopt; // a background lamp
    return std::size_t(after - m_lineSpans.begin() - 1);
}

void CanvasScene::writeSegment(std::size_t segment)
{
    const auto [from, to] = m_segmentEnds[segment];
    m_lineVertices[2 * segment].x = float(m_lamps[from].x);
    m_lineVertices[2 * segment].y = float(m_lamps[from].y);
    m_lineVertices[2 * segment + 1].x = float(m_lamps[to].x);
    m_lineVertices[2 * segment + 1].y = float(m_lamps[to].y);
}

void CanvasScene::moveDragged(double dx, double dy)
{
    if (!m_dragging)
        return;
    m_dragDx = dx;
    m_dragDy = dy;
    for (const DragStart& start : m_dragStarts) {
        m_lamps[start.index].x = start.x + dx;
        m_lamps[start.index].y = start.y + dy;
        markLamp(start.index);
    }
    for (const std::uint32_t segment : m_dragSegments) {
        writeSegment(segment);
        m_dirtySegments.mark(segment, m_segmentEnds.size());
    }
}

void CanvasScene::endDrag()
{
    if (m_dragging && (std::abs(m_dragDx) > 1e-12 || std::abs(m_dragDy) > 1e-12))
        moveDragged(0, 0);
    m_dragging = false;
    m_dragStarts.clear();
    m_dragSegments.clear();
    m_dragDx = m_dragDy = 0;
}

} // namespace orvane
