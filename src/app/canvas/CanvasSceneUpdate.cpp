// Bringing the canvas scene to an edited document by writing only the lines that changed.
#include "app/canvas/CanvasScene.h"

#include "model/ProjectDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

namespace orvane {

namespace {

PointId identityOf(const LightPoint& point)
{
    return point.lampId != 0 ? point.lampId : point.id;
}

const DesignLayer* layerNamed(const LayerSettings* layers, const std::string& id)
{
    if (!layers)
        return nullptr;
    // The first layer of an id names it, as in a rebuild.
    const auto found = std::find_if(layers->layers.begin(), layers->layers.end(),
                                    [&id](const DesignLayer& layer) { return layer.id == id; });
    return found == layers->layers.end() ? nullptr : &*found;
}

// A changed line's edge segment as the scene will hold it.
struct LineSegment {
    std::uint32_t from;
    std::uint32_t to;
    Color color;
};

// An update writes lines one by one; past this share of all lamps (and more than one rebuild task
// takes) a parallel rebuild is faster.
constexpr std::size_t MaxUpdatedLampsShare = 8;

// Lamps an update may leave off their hit grid entries before the grid is built again: each query
// looks at all of them.
constexpr std::size_t MaxDisplacedLamps = 4096;

} // namespace

void CanvasScene::update(const ProjectDocument* document, int mode)
{
    if (document && m_hasDocument && CanvasDisplayMode::clamped(mode) == m_mode && updateChangedLines(*document))
        return;
    rebuild(document, mode);
}

bool CanvasScene::shows(const ProjectDocument& document, int mode) const
{
    return m_hasDocument && CanvasDisplayMode::clamped(mode) == m_mode &&
           document.backgroundPoints == m_shown.background && document.graphs == m_shown.graphs &&
           document.controllers == m_shown.controllers && document.layerSettings == m_shown.layers;
}

bool CanvasScene::updateChangedLines(const ProjectDocument& document)
{
    if (document.backgroundPoints != m_shown.background || document.controllers != m_shown.controllers ||
        document.layerSettings != m_shown.layers)
        return false;
    static const LightGraphList noGraphs;
    const LightGraphList& now = document.graphs ? *document.graphs : noGraphs;
    const LightGraphList& before = m_shown.graphs ? *m_shown.graphs : noGraphs;
    if (now.size() != before.size() || m_lineSpans.size() != now.size())
        return false;
    const bool design = m_mode == CanvasDisplayMode::Design;

    // Which lines changed, and whether each still fits where it is: the same lamps by identity (their
    // wiring, labels and index entries stay), the same layer flags, and as many drawn segments.
    std::vector<std::size_t> changed;
    std::vector<LineSegment> segments; // of all changed shown lines, in order
    std::size_t changedLamps = 0;
    LampIdIndex& lineIndex =
        m_scratch.lineIndexes.empty() ? m_scratch.lineIndexes.emplace_back() : m_scratch.lineIndexes.front();
    for (std::size_t g = 0; g < now.size(); ++g) {
        if (now.sharesLine(g, before, g))
            continue;
        const LightGraph& was = before[g];
        const LightGraph& is = now[g];
        if (was.points.size() != is.points.size())
            return false;
        const std::uint8_t flags = lineFlagsFor(layerNamed(document.layerSettings.get(), is.layerId), design);
        if (flags != m_scratch.lineFlags[g])
            return false;
        changed.push_back(g);
        if (!(flags & LineShown))
            continue; // only its lamp count shows, in the frame colour positions
        changedLamps += is.points.size();
        if (changedLamps > std::max(m_lamps.size() / MaxUpdatedLampsShare, DefaultMinLampsPerTask))
            return false;
        const LineSpan span = m_lineSpans[g];
        std::uint64_t pointMin = std::numeric_limits<std::uint64_t>::max(), pointMax = 0;
        std::size_t wiredInLine = 0;
        for (std::size_t k = 0; k < is.points.size(); ++k) {
            const LightPoint& point = is.points[k];
            const CanvasLamp& lamp = m_lamps[span.firstLamp + k];
            if (identityOf(point) != lamp.id)
                return false;
            pointMin = std::min(pointMin, point.id);
            pointMax = std::max(pointMax, point.id);
            wiredInLine += lamp.wired;
        }
        // A line whose lamps are all wired draws none of its edges; wiring lines stand for them.
        const std::size_t firstSegment = segments.size();
        if (wiredInLine != is.points.size()) {
            lineIndex.reset(pointMin, pointMax, is.points.size());
            for (std::size_t k = 0; k < is.points.size(); ++k)
                lineIndex.insertIfAbsent(is.points[k].id, span.firstLamp + std::uint32_t(k));
            for (const LightEdge& edge : is.edges) {
                const std::uint32_t from = lineIndex.find(edge.from);
                const std::uint32_t to = lineIndex.find(edge.to);
                if (from == LampIdIndex::None || to == LampIdIndex::None)
                    continue;
                if (wiredInLine != 0 && (m_lamps[from].wired || m_lamps[to].wired))
                    continue;
                segments.push_back({from, to, edge.color});
            }
        }
        if (segments.size() - firstSegment != span.segments)
            return false;
    }

    // Nothing fails from here on. A drag puts its lamps back first, so that each lamp below is
    // compared with what the last document said.
    endDrag();
    clearSelection();
    m_shown.graphs = document.graphs;
    m_lastUpdate = UpdateReport{false, changed.size()};

    std::vector<std::uint32_t> movedWired;
    bool radiusShrank = false;
    double maxRadius = m_maxRadius;
    std::size_t nextSegment = 0;
    for (const std::size_t g : changed) {
        if (!(m_scratch.lineFlags[g] & LineShown))
            continue;
        const LineSpan span = m_lineSpans[g];
        const std::vector<LightPoint>& points = now[g].points;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const LightPoint& point = points[k];
            const auto index = std::uint32_t(span.firstLamp + k);
            CanvasLamp& lamp = m_lamps[index];
            const bool moved = lamp.x != point.x || lamp.y != point.y;
            if (!moved && lamp.radius == point.radius && lamp.color == point.color)
                continue;
            if ((lamp.radius == m_maxRadius || !std::isfinite(lamp.radius)) && !(point.radius >= lamp.radius))
                radiusShrank = true;
            if (point.radius > maxRadius)
                maxRadius = point.radius;
            lamp.x = point.x;
            lamp.y = point.y;
            lamp.radius = point.radius;
            lamp.color = point.color;
            refreshLampVertex(index);
            if (!moved)
                continue;
            std::int32_t column = 0, row = 0;
            if (!CanvasHitGrid::cellOf(lamp.x, lamp.y, column, row))
                row = CanvasHitGrid::NotIndexed;
            m_scratch.cellColumns[index] = column;
            m_scratch.cellRows[index] = row;
            displace(index);
            if (lamp.wired)
                movedWired.push_back(index);
        }
        for (std::uint32_t s = 0; s < span.segments; ++s) {
            const LineSegment& segment = segments[nextSegment++];
            const std::size_t at = span.firstSegment + s;
            m_segmentEnds[at] = {segment.from, segment.to};
            const CanvasLamp& from = m_lamps[segment.from];
            const CanvasLamp& to = m_lamps[segment.to];
            const Color c = segment.color;
            const CanvasLineVertex first{float(from.x), float(from.y), c.r, c.g, c.b, c.a};
            const CanvasLineVertex second{float(to.x), float(to.y), c.r, c.g, c.b, c.a};
            CanvasLineVertex& firstOut = m_lineVertices[2 * at];
            CanvasLineVertex& secondOut = m_lineVertices[2 * at + 1];
            if (std::tie(firstOut.x, firstOut.y, firstOut.red, firstOut.green, firstOut.blue, firstOut.alpha) ==
                    std::tie(first.x, first.y, first.red, first.green, first.blue, first.alpha) &&
                std::tie(secondOut.x, secondOut.y, secondOut.red, secondOut.green, secondOut.blue, secondOut.alpha) ==
                    std::tie(second.x, second.y, second.red, second.green, second.blue, second.alpha))
                continue;
            firstOut = first;
            secondOut = second;
            m_dirtySegments.mark(std::uint32_t(at), m_segmentEnds.size());
        }
    }

    // Wiring segments ending at a moved lamp follow it (an update leaves each between the same lamps).
    if (!movedWired.empty()) {
        std::vector<std::uint32_t> following;
        for (const std::uint32_t index : movedWired)
            m_wiringAtLamp.appendAt(index, following);
        std::sort(following.begin(), following.end());
        following.erase(std::unique(following.begin(), following.end()), following.end());
        for (const std::uint32_t s : following) {
            writeSegment(s);
            m_dirtySegments.mark(s, m_segmentEnds.size());
        }
    }

    if (radiusShrank || !std::isfinite(maxRadius)) {
        // As a rebuild counts it: the largest radius, an infinite one standing for a huge one.
        maxRadius = 0;
        for (const CanvasLamp& lamp : m_lamps) {
            if (lamp.radius > maxRadius)
                maxRadius = lamp.radius;
        }
    }
    m_maxRadius = std::isfinite(maxRadius) ? maxRadius : std::numeric_limits<double>::max() / 4;

    if (m_displacedList.size() > MaxDisplacedLamps) {
        CanvasHitGrid::CellBounds bounds;
        const std::int32_t* const columns = m_scratch.cellColumns.data();
        const std::int32_t* const rows = m_scratch.cellRows.data();
        for (std::size_t i = 0; i < m_lamps.size(); ++i) {
            if (rows[i] != CanvasHitGrid::NotIndexed)
                bounds.include(columns[i], rows[i]);
        }
        clearDisplaced();
        buildHitGrid(bounds, std::min<std::size_t>(std::max(1U, std::thread::hardware_concurrency()), 4));
    }
    return true;
}

void CanvasScene::displace(std::uint32_t index)
{
    if (m_displaced.size() != m_lamps.size())
        m_displaced.assign(m_lamps.size(), 0);
    if (m_displaced[index])
        return;
    m_displaced[index] = 1;
    m_displacedList.push_back(index);
}

void CanvasScene::clearDisplaced()
{
    for (const std::uint32_t index : m_displacedList)
        m_displaced[index] = 0;
    m_displacedList.clear();
    if (m_displaced.size() != m_lamps.size())
        m_displaced.clear();
}

bool CanvasScene::visitedAfter(std::uint32_t a, std::uint32_t b) const
{
    std::int32_t columnA = 0, rowA = 0, columnB = 0, rowB = 0;
    CanvasHitGrid::cellOf(m_lamps[a].x, m_lamps[a].y, columnA, rowA);
    CanvasHitGrid::cellOf(m_lamps[b].x, m_lamps[b].y, columnB, rowB);
    return std::tie(rowA, columnA, a) > std::tie(rowB, columnB, b);
}

void CanvasScene::refreshLampVertex(std::uint32_t index)
{
    m_translucent.reset(); // its colour may have changed
    if (m_dirtyLamps.all && m_lampVerticesCurrent)
        m_lampVertices[index] = lampVertex(index);
    else
        markLamp(index);
}

} // namespace orvane
