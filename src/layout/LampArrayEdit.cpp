// Arraying selected lamps: source lines, copies per placement and frames extended by reference.
#include "layout/LampArrayEdit.h"

#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvane {

namespace {

// Copies the selected line lamps once per placement and appends the copies to the project as new
// lines. arraySelectedLamps gathers the selected part of each line, checks the limits, builds new
// lines and frame colours in local lists, and writes them to the document at the end. Frame
// colours are tied to lamps by slot, the running position of a lamp across all lines, so lines and
// points must keep their order from gathering to writing. Failures are thrown inside and returned
// as text.
constexpr const char* SelectLampsToArray = "请先选择要阵列的灯点。";
constexpr const char* InvalidLampId = "灯身份编号无效。";
constexpr const char* SelectionGone = "部分选中灯点已不存在，请重新选择。";
constexpr const char* TooManyNewLamps = "单次阵列新增灯数不能超过300000，请减少份数。";
constexpr const char* FrameLengthMismatch = "原动画帧与灯点数量不一致，不能进行阵列。";
constexpr const char* NameSuffix = " · 阵列";

// The selected part of one line: its selected points in line order, the edges between them, its curve
// when every point is selected, and for each point the project slot of the lamp it came from.
struct SourceLine {
    // Position in the document's line list, used to write back a path array; it holds because new
    // lines are appended only after that.
    std::size_t lineIndex = 0;
    LightGraph line;
    // Parallel to line.points: entry i belongs to point i.
    std::vector<std::int64_t> sourceSlots;
    // Each kept edge's ends as indices into line.points, so copies renumber without a lookup.
    std::vector<std::pair<std::size_t, std::size_t>> edgeEnds;
};

// Changes the position only; ids, colours and edges are left to the caller.
void movePoints(LightGraph& line, const PlacementTransform& transform)
{
    for (LightPoint& point : line.points) {
        const QPointF placed = transform.apply(point.x, point.y);
        point.x = placed.x();
        point.y = placed.y();
    }
}

} // namespace

// Handles go through the same transform as their node, so they must be absolute positions, not
// offsets from it. The base point has to be the one used for the lamps, or the curve would part
// from them.
void transformBezierForPlacement(std::span<BezierNode> nodes, const ArrayPlacement& placement, double baseX,
                                 double baseY)
{
    const PlacementTransform transform(placement, QPointF(baseX, baseY));
    for (BezierNode& node : nodes) {
        const QPointF at = transform.apply(node.x, node.y);
        const QPointF in = transform.apply(node.inX, node.inY);
        const QPointF out = transform.apply(node.outX, node.outY);
        node.x = at.x();
        node.y = at.y();
        node.inX = in.x();
        node.inY = in.y();
        node.outX = out.x();
        node.outY = out.y();
    }
}

std::optional<std::string> arraySelectedLamps(ProjectDocument& document,
                                              const std::vector<std::uint64_t>& selectedLampIds,
                                              const PointArrayParameters& parameters)
{
    try {
        if (selectedLampIds.empty())
            throw std::invalid_argument(SelectLampsToArray);
        // The set folds repeated ids, so a lamp listed twice is still copied once per placement.
        const std::unordered_set<std::uint64_t> selected(selectedLampIds.begin(), selectedLampIds.end());
        if (selected.contains(0))
            throw std::invalid_argument(InvalidLampId);
        const std::vector<ArrayPlacement> placements = computeArrayPlacements(parameters);

        // Becomes the highest id in use, over background points and both ids of line lamps, so
        // that counting up from it gives ids nobody holds.
        std::uint64_t base = 0;
        const std::vector<LightPoint>& background = *document.backgroundPoints;
        for (const LightPoint& point : background)
            base = std::max(base, point.id);

        LightGraphList& graphs = document.mutableGraphs();
        std::vector<SourceLine> sources;
        // Slot of the first line lamp with each selected lamp id (only selected lamps are looked up).
        std::unordered_map<std::uint64_t, std::int64_t> slotOfLamp;
        slotOfLamp.reserve(selected.size());
        std::int64_t slot = 0;
        std::int64_t largestLineId = -1;
        std::uint64_t found = 0;
        for (std::size_t lineIndex = 0; lineIndex < graphs.size(); ++lineIndex) {
            const LightGraph& graph = std::as_const(graphs)[lineIndex]; // read only: the line stays shared
            SourceLine source;
            std::unordered_map<PointId, std::size_t> keptIndex;
            for (const LightPoint& point : graph.points) {
                // Counted for unselected lamps too, because frame colours cover every line lamp.
                // Background points take no slot.
                const std::int64_t pointSlot = slot++;
                base = std::max({base, point.id, point.lampId});
                if (!selected.contains(point.lampId))
                    continue;
                slotOfLamp.try_emplace(point.lampId, pointSlot);
                // The layer belongs to the line, so one check at its first selected lamp is
                // enough.
                if (source.line.points.empty() && !document.isLampLayerEditable(graph.layerId))
                    throw std::invalid_argument(LayoutTexts::ArraySourceLayerLocked);
                // Edges name points by id, not by lampId; this finds the kept position for both
                // ends.
                keptIndex[point.id] = source.line.points.size();
                source.line.points.push_back(point);
                source.sourceSlots.push_back(slotOfLamp.at(point.lampId));
                ++found;
            }
            largestLineId = std::max<std::int64_t>(largestLineId, graph.id);
            if (source.line.points.empty())
                continue;
            for (const LightEdge& edge : graph.edges) {
                const auto from = keptIndex.find(edge.from);
                const auto to = keptIndex.find(edge.to);
                // An edge needs both ends selected: from the chain 1-2-3-4 with 1, 2 and 4
                // selected, only 1-2 is kept and no new edge bridges the gap.
                if (from == keptIndex.end() || to == keptIndex.end())
                    continue;
                source.line.edges.push_back(edge);
                source.edgeEnds.emplace_back(from->second, to->second);
            }
            if (source.line.points.size() == graph.points.size())
                source.line.bezier = graph.bezier;
            source.lineIndex = lineIndex;
            source.line.name = graph.name;
            source.line.layerId = graph.layerId;
            sources.push_back(std::move(source));
        }

        const std::uint64_t selectedCount = found;
        // Compared with the folded set: the ids 5, 5, 9 call for two matching line points. An id
        // held only by a background point adds nothing to the count.
        if (selectedCount == 0 || selectedCount != selected.size())
            throw std::invalid_argument(SelectionGone);
        // The first placement stands for the selection itself, so three placements make two
        // copies.
        const std::uint64_t copies = placements.size() - 1;
        // Dividing the limit avoids an overflowing product. With 300000 allowed and 7 lamps
        // selected, 42857 copies pass and 42858 do not.
        if (copies > LayoutLimits::MaxLampsPerOperation / selectedCount)
            throw std::invalid_argument(TooManyNewLamps);
        const std::uint64_t lineLamps = static_cast<std::uint64_t>(slot);
        const std::uint64_t lamps = background.size() + lineLamps;
        const std::uint64_t newLamps = selectedCount * copies;
        // The first test keeps the unsigned subtraction in the second from wrapping around.
        if (lamps > LayoutLimits::MaxProjectLamps || newLamps > LayoutLimits::MaxProjectLamps - lamps)
            throw std::invalid_argument(LayoutTexts::ArrayLampCapacity);
        if (newLamps > std::numeric_limits<std::uint64_t>::max() - base)
            throw std::overflow_error(LayoutTexts::LampIdsExhausted);
        // largestLineId starts at -1, so a project without larger ids would number from 0. The
        // product stays small, since each source line holds at least one of the lamps limited
        // above.
        if (copies * sources.size() > std::uint64_t(std::int64_t(LayoutLimits::MaxLineId) - largestLineId))
            throw std::overflow_error(LayoutTexts::LineIdsExhausted);
        if (exceedsColorCapacity(lineLamps + newLamps, totalFrameCount(document)))
            throw std::invalid_argument(LayoutTexts::ArrayColorCapacity);

        // Copies: every source line for placement 1, then every source line for placement 2, ...
        const QPointF basePoint(parameters.baseX, parameters.baseY);
        auto lampSlots = std::make_shared<std::vector<std::int64_t>>();
        lampSlots->reserve(lineLamps + newLamps);
        // Existing lamps map to themselves, which leaves their colours as they were.
        for (std::uint64_t i = 0; i < lineLamps; ++i)
            lampSlots->push_back(static_cast<std::int64_t>(i));
        std::vector<LightGraph> newLines;
        newLines.reserve(copies * sources.size());
        std::int64_t lineId = largestLineId;
        for (std::size_t k = 1; k < placements.size(); ++k) {
            const PlacementTransform transform(placements[k], basePoint);
            for (const SourceLine& source : sources) {
                LightGraph line;
                line.id = static_cast<std::int32_t>(++lineId);
                // The copy does not inherit controller and port, which would leave two lines
                // claiming the same port.
                line.controllerIndex = 0;
                line.portIndex = 0;
                line.name = source.line.name + NameSuffix;
                line.layerId = source.line.layerId;
                // Whole points are copied, so radius, colour and label carry over; position and
                // both ids are replaced below.
                line.points = source.line.points;
                movePoints(line, transform);
                for (LightPoint& point : line.points) {
                    ++base;
                    point.id = base;
                    point.lampId = base;
                }
                // Must follow the order in which the new points are appended. With five line
                // lamps, slots 1 and 3 selected on one line and two copies, the map reads 0 1 2 3
                // 4 1 3 1 3.
                lampSlots->insert(lampSlots->end(), source.sourceSlots.begin(), source.sourceSlots.end());
                line.edges = source.line.edges;
                for (std::size_t e = 0; e < line.edges.size(); ++e) {
                    line.edges[e].from = line.points[source.edgeEnds[e].first].id;
                    line.edges[e].to = line.points[source.edgeEnds[e].second].id;
                }
                if (source.line.bezier) {
                    line.bezier = source.line.bezier;
                    transformBezierForPlacement(line.bezier->nodes, placements[k], parameters.baseX, parameters.baseY);
                }
                newLines.push_back(std::move(line));
            }
        }

        // Frames gain the copies' colours by reference: one shared slot map over the frame as it is.
        const std::shared_ptr<const std::vector<std::int64_t>> slotMap = std::move(lampSlots);
        std::vector<std::vector<FrameColorRef>> newColors;
        newColors.reserve(document.effects.size());
        for (const EffectRecord& effect : document.effects) {
            std::vector<FrameColorRef>& colors = newColors.emplace_back();
            colors.reserve(effect.frames.size());
            for (const AnimationFrame& frame : effect.frames) {
                // The slot map reaches up to lineLamps - 1, so a frame of any other length cannot
                // be remapped. The check comes before positions or frames are changed.
                if (frame.colors.colorCount() != lineLamps)
                    throw std::invalid_argument(FrameLengthMismatch);
                colors.push_back(frame.colors.remapSlots(slotMap));
            }
        }

        // A path array takes the selected lamps themselves to the start of the path.
        if (parameters.kind == PointArrayKind::Path) {
            // Runs after the copies are built, because they start from the unmoved points; moving
            // the sources earlier would transform the copies twice.
            const PlacementTransform transform(placements.front(), basePoint);
            for (SourceLine& source : sources) {
                movePoints(source.line, transform);
                if (source.line.bezier)
                    transformBezierForPlacement(source.line.bezier->nodes, placements.front(), parameters.baseX,
                                                parameters.baseY);
                LightGraph& line = graphs[source.lineIndex];
                // With only part of the line selected there is no source curve, so the line loses
                // its own, which would no longer fit the moved lamps.
                line.bezier = source.line.bezier;
                std::unordered_map<std::uint64_t, QPointF> moved;
                moved.reserve(source.line.points.size());
                for (const LightPoint& point : source.line.points)
                    moved.try_emplace(point.lampId, QPointF(point.x, point.y));
                // Lamps are matched by lampId; those not selected keep their place, and the line's
                // edges stay untouched.
                for (LightPoint& point : line.points) {
                    const auto to = moved.find(point.lampId);
                    if (to != moved.end()) {
                        point.x = to->second.x();
                        point.y = to->second.y();
                    }
                }
            }
        }

        // Appending at the end keeps the existing slots valid, and the new lamps take the slots
        // that the map added.
        graphs.insert(graphs.end(), std::make_move_iterator(newLines.begin()), std::make_move_iterator(newLines.end()));
        for (std::size_t e = 0; e < document.effects.size(); ++e) {
            std::vector<AnimationFrame>& frames = document.effects[e].frames;
            for (std::size_t f = 0; f < frames.size(); ++f)
                frames[f].colors = std::move(newColors[e][f]);
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace orvane
