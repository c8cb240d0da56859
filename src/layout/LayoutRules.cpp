// Shared checks, identities and frame re-mapping of the layout edits.
#include "layout/LayoutRules.h"

#include "model/ProjectDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace orvane {

// Holds the checks, id allocation and frame remapping that the layout edits share. The checks
// throw, and the edits turn the exception into their refusal text. collectLampIds defines the slot
// order, line by line and point by point, on which the frame colours rest. An edit must therefore
// take that list before it changes the lines and pass it to remapEffectFramesToLayout afterwards.
void checkArrayCoordinates(double x, double y)
{
    if (!isLayoutNumber(x) || !isLayoutNumber(y))
        throw std::invalid_argument(LayoutTexts::ArrayCoordinates);
}

void checkLayoutCoordinates(double x, double y)
{
    if (!isLayoutNumber(x) || !isLayoutNumber(y))
        throw std::invalid_argument(LayoutTexts::Coordinates);
}

// Stricter than a plain lookup: one unknown or repeated id refuses the whole selection, so {5, 7,
// 5} throws even when both lamps exist. The returned set does not keep the order of the selection.
std::unordered_set<std::uint64_t> validateSelectedLampIds(const ProjectDocument& document,
                                                          const std::vector<std::uint64_t>& selectedLampIds)
{
    if (selectedLampIds.empty())
        throw std::invalid_argument(LayoutTexts::SelectLamps);
    const std::vector<std::uint64_t> lampIds = collectLampIds(document);
    const std::unordered_set<std::uint64_t> known(lampIds.begin(), lampIds.end());
    std::unordered_set<std::uint64_t> selected;
    selected.reserve(selectedLampIds.size());
    for (const std::uint64_t id : selectedLampIds) {
        if (!known.contains(id) || !selected.insert(id).second)
            throw std::invalid_argument(LayoutTexts::SelectionUnknownOrRepeated);
    }
    return selected;
}

std::vector<std::uint64_t> collectLampIds(LightGraphList::const_iterator first, LightGraphList::const_iterator last)
{
    // A first pass counts the lamps so that the list is allocated once.
    std::size_t count = 0;
    for (auto graph = first; graph != last; ++graph)
        count += graph->points.size();
    std::vector<std::uint64_t> ids;
    ids.reserve(count);
    for (auto graph = first; graph != last; ++graph) {
        for (const LightPoint& point : graph->points)
            ids.push_back(point.lampId);
    }
    return ids;
}

std::vector<std::uint64_t> collectLampIds(const ProjectDocument& document)
{
    if (!document.graphs)
        return {};
    return collectLampIds(document.graphs->cbegin(), document.graphs->cend());
}

// Background points are not counted; a caller that needs the project total adds them itself.
std::uint64_t lineLampCount(const ProjectDocument& document)
{
    std::uint64_t count = 0;
    if (document.graphs) {
        for (const LightGraph& graph : *document.graphs)
            count += graph.points.size();
    }
    return count;
}

std::uint64_t totalFrameCount(const ProjectDocument& document)
{
    std::uint64_t count = 0;
    for (const EffectRecord& effect : document.effects)
        count += effect.frames.size();
    return count;
}

bool exceedsColorCapacity(std::uint64_t lineLamps, std::uint64_t frames)
{
    // Dividing avoids the overflow that lamps times frames could cause, and the zero test guards
    // the division. Were the limit 100, 30 lamps would allow 3 frames, since 100 / 30 is 3 and a
    // fourth would need 120 samples.
    return lineLamps > 0 && frames > LayoutLimits::MaxColorSamples / lineLamps;
}

// Returns the largest id in use, or 0 without points, so numbering can go on from the next one.
// Line points count with both their id and their lampId, because new lamps use one number for
// both.
std::uint64_t identityBase(const ProjectDocument& document)
{
    std::uint64_t base = 0;
    if (document.backgroundPoints) {
        for (const LightPoint& point : *document.backgroundPoints)
            base = std::max(base, point.id);
    }
    if (document.graphs) {
        for (const LightGraph& graph : *document.graphs) {
            for (const LightPoint& point : graph.points)
                base = std::max({base, point.id, point.lampId});
        }
    }
    return base;
}

std::int32_t nextLineId(const ProjectDocument& document)
{
    if (!document.graphs || document.graphs->empty())
        return 0;
    // Starting from the smallest value lets negative ids count: lines -5 and -3 give -2.
    std::int32_t largest = std::numeric_limits<std::int32_t>::min();
    for (const LightGraph& graph : *document.graphs)
        largest = std::max(largest, graph.id);
    // One more than the last signed 32-bit id would wrap to a negative id.
    if (largest == LayoutLimits::MaxLineId)
        throw std::overflow_error(LayoutTexts::LineIdsExhausted);
    return largest + 1;
}

// Joins neighbours by point id, not by lampId, and adds no closing edge: ids 4, 9, 6 give 4-9 and
// 9-6. Fewer than two points give no edges.
std::vector<LightEdge> chainEdges(const std::vector<LightPoint>& points)
{
    std::vector<LightEdge> edges;
    if (points.size() < 2)
        return edges;
    edges.reserve(points.size() - 1);
    for (std::size_t i = 1; i < points.size(); ++i)
        edges.push_back(LightEdge{points[i - 1].id, points[i].id, LayoutLimits::ChainEdgeColor});
    return edges;
}

void remapEffectFramesToLayout(ProjectDocument& document, const std::vector<std::uint64_t>& oldLampIds)
{
    std::unordered_map<std::uint64_t, std::int64_t> oldSlots;
    oldSlots.reserve(oldLampIds.size());
    // try_emplace keeps the first slot when an id occurs twice in the old list.
    for (std::size_t i = 0; i < oldLampIds.size(); ++i)
        oldSlots.try_emplace(oldLampIds[i], static_cast<std::int64_t>(i));

    const std::vector<std::uint64_t> newLampIds = collectLampIds(document);
    const std::uint64_t lamps = newLampIds.size();
    // The check comes before the frame loop, so a refusal here leaves every frame unchanged.
    if (exceedsColorCapacity(lamps, totalFrameCount(document)))
        throw std::invalid_argument(LayoutTexts::ColorCapacity);

    // Each new slot holds the old slot of its lamp, or -1 for a lamp that had none. Deleting 11
    // from {10, 11, 12} gives {0, 2}; appending 13 instead gives {0, 1, 2, -1}. Neither is an
    // identity map.
    auto lampSlots = std::make_shared<std::vector<std::int64_t>>(lamps, -1);
    bool identity = true;
    for (std::size_t i = 0; i < lamps; ++i) {
        const auto found = oldSlots.find(newLampIds[i]);
        if (found != oldSlots.end())
            (*lampSlots)[i] = found->second;
        identity = identity && (*lampSlots)[i] == static_cast<std::int64_t>(i);
    }
    const std::shared_ptr<const std::vector<std::int64_t>> slotMap = std::move(lampSlots);

    for (EffectRecord& effect : document.effects) {
        for (AnimationFrame& frame : effect.frames) {
            // An identity map over a frame of the same length leaves the frame as it is; knowing
            // that once spares a pass over the map for every frame.
            if (identity && frame.colors.colorCount() == lamps)
                continue;
            // Deleting the last of three lamps gives the identity map {0, 1}, yet the frames still
            // hold three colours. The length test above sends them here to be shortened. All
            // remapped frames receive the same read-only map.
            frame.colors = frame.colors.remapSlots(slotMap);
        }
    }
}

} // namespace orvane
