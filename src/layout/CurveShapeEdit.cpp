// Reshaping a curve line along an edited curve.
#include "layout/CurveShapeEdit.h"

#include "layout/LayoutRules.h"
#include "model/LampEditRules.h"
#include "model/ProjectDocument.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

namespace {

// Replaces the curve of one line and lays its lamps out again along it. Lamps keep their identity
// by position in the line: the first ones take over the old ids and colours, extra ones get new
// ids, and surplus ones leave the port routes. The capacity, lock and id checks come before the
// line is touched, and a std::exception thrown on the way is returned as its text.
constexpr const char* MissingLineText = "选中的曲线造型已不存在。";
constexpr Color AddedLampColor{255, 255, 255, 255, 0};

// Takes the removed lamps out of every port route that holds one of them.
void unwireLamps(ProjectDocument& document, const std::unordered_set<std::uint64_t>& removed)
{
    if (!removed.empty())
        eraseFromRoutes(document, [&](std::uint64_t id) { return removed.contains(id); });
}

} // namespace

std::optional<std::string> updateCurveShape(ProjectDocument& document, int lineId, BezierPath path, bool lockLampCount)
{
    try {
        // Comes first, because the lamp ids collected, carried over and removed below must already
        // be assigned.
        document.assignPersistentLampIds();
        if (!document.graphs)
            throw std::invalid_argument(MissingLineText);
        const LightGraphList& lines = *document.graphs;
        const auto found =
            std::find_if(lines.begin(), lines.end(), [&](const LightGraph& line) { return line.id == lineId; });
        if (found == lines.end())
            throw std::invalid_argument(MissingLineText);
        const std::size_t lineIndex = std::size_t(found - lines.begin());
        if (!document.isLampLayerEditable(found->layerId))
            throw std::invalid_argument(LayoutTexts::CurveLayerLocked);

        const std::size_t kept = found->points.size();
        // A count of 0 means not fixed. A locked line of 12 lamps whose path has no count is fixed
        // at 12, while a path that brings its own count keeps it.
        if (!lockLampCount)
            path.fixedLampCount = 0;
        else if (path.fixedLampCount == 0)
            path.fixedLampCount = kept;
        const std::vector<QPointF> positions = path.lampPositions();
        const std::size_t count = positions.size();
        // The line's old lamps are taken off before the new ones count: 100 in the project with 10
        // on this line and 15 wanted makes 105.
        if (lineLampCount(document) - kept + count > LayoutLimits::MaxProjectLamps)
            throw std::invalid_argument(LayoutTexts::CurveLampCapacity);

        // Taken before the line changes, since remapEffectFramesToLayout needs the old ids next to
        // the new layout.
        const std::vector<std::uint64_t> oldLampIds = collectLampIds(document);
        const std::uint64_t base = identityBase(document);
        const std::uint64_t added = count > kept ? count - kept : 0;
        // The limit is subtracted from the maximum, not added to base, so that the test itself
        // cannot wrap.
        constexpr std::uint64_t Largest = std::numeric_limits<std::uint64_t>::max();
        // A curve may hold more new lamps than one shape; their ids must not wrap either.
        if (base > Largest - (LayoutLimits::MaxLampsPerOperation + 1) || base > Largest - added)
            throw std::overflow_error(LayoutTexts::LampIdsExhausted);

        LightGraph& line = document.mutableGraphs()[lineIndex];
        // The old lamps are moved aside so that they stay readable while the line's list is
        // refilled.
        std::vector<LightPoint> previous = std::move(line.points);
        line.points.clear();
        line.points.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            LightPoint point;
            if (i < kept) {
                const LightPoint& old = previous[i];
                point.lampId = old.lampId;
                point.row = old.row;
                point.column = old.column;
                point.color = old.color;
                point.label = old.label;
            } else {
                // With base 40, 3 kept lamps and a count of 5, the new ids are 41 and 42.
                point.lampId = base + (i - kept) + 1;
                point.color = AddedLampColor;
            }
            // This id is just the place in the line, from 1 up, and is given anew; lampId is what
            // routes refer to.
            point.id = i + 1;
            point.x = positions[i].x();
            point.y = positions[i].y();
            point.radius = path.lampRadius;
            line.points.push_back(std::move(point));
        }

        std::unordered_set<std::uint64_t> removed;
        // With 5 old lamps and a count of 3, entries 3 and 4 are removed; when the line grows, the
        // loop does not run.
        for (std::size_t i = count; i < kept; ++i)
            removed.insert(previous[i].lampId);
        line.edges = chainEdges(line.points);
        // The path is moved last, after its lampRadius has been read for the points above.
        line.bezier = std::move(path);
        unwireLamps(document, removed);

        remapEffectFramesToLayout(document, oldLampIds);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace orvane
