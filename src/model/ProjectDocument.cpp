// Construction, copy-on-write access and read-only queries of the project document.
#include "model/ProjectDocument.h"

#include "model/DocumentMeasures.h"

#include <algorithm>

namespace orvane {

namespace {

// Returns the block this document alone owns, duplicating a shared one first.
template<typename T>
T& writable(std::shared_ptr<const T>& block)
{
    // With a use count of 1 the block is changed in place and keeps its address; a null member
    // gets a default-constructed block, as there is nothing to copy.
    if (!block || block.use_count() != 1)
        block = block ? std::make_shared<T>(*block) : std::make_shared<T>();
    // Blocks are always allocated writable; only the sole holder reaches this point.
    return const_cast<T&>(*block);
}

// Grows the box to take in the disc of radius r around the point: a point at (3, 4) with r 2 needs
// x from 1 to 5 and y from 2 to 6.
void widen(std::optional<DesignBounds>& bounds, const LightPoint& point, double r)
{
    const DesignBounds disc{point.x - r, point.y - r, point.x + r, point.y + r};
    // The first disc becomes the box as it is; growing a zeroed box instead would always pull the
    // origin in.
    if (!bounds) {
        bounds = disc;
        return;
    }
    bounds->minX = std::min(bounds->minX, disc.minX);
    bounds->minY = std::min(bounds->minY, disc.minY);
    bounds->maxX = std::max(bounds->maxX, disc.maxX);
    bounds->maxY = std::max(bounds->maxY, disc.maxY);
}

} // namespace

// Gives each shared member a block from the start. A document that was moved from has null
// pointers there, which is why the queries below test them first.
ProjectDocument::ProjectDocument()
    : frameReadCache(std::make_shared<FrameReadCache>(FrameReadCache::DefaultBudgetBytes))
    , measures(std::make_shared<DocumentMeasures>())
    , animationAuthoring(std::make_shared<AnimationAuthoring>())
    , backgroundPoints(std::make_shared<std::vector<LightPoint>>())
    , graphs(std::make_shared<LightGraphList>())
    , controllers(std::make_shared<std::vector<ControllerRecord>>())
    , layerSettings(std::make_shared<LayerSettings>())
{}

ProjectDocument::~ProjectDocument() = default;

AnimationAuthoring& ProjectDocument::mutableAnimationAuthoring()
{
    return writable(animationAuthoring);
}

// A block written in place keeps its identity, so what was measured of it goes first.
std::vector<LightPoint>& ProjectDocument::mutableBackgroundPoints()
{
    std::vector<LightPoint>& points = writable(backgroundPoints);
    // Call this again for each later round of edits: a reference kept from an earlier call skips
    // both the duplication and this forgetting, so copies made since would change too.
    if (measures)
        measures->backgroundTextBytes.forget(backgroundPoints);
    return points;
}

LightGraphList& ProjectDocument::mutableGraphs()
{
    return writable(graphs);
}

LightGraph& ProjectDocument::mutableGraph(std::size_t index)
{
    // A shared list is duplicated before the index is checked, so a bad index throws with the list
    // already this document's own.
    return writable(graphs).at(index);
}

std::vector<ControllerRecord>& ProjectDocument::mutableControllers()
{
    std::vector<ControllerRecord>& records = writable(controllers);
    if (measures)
        measures->controllerTextBytes.forget(controllers);
    return records;
}

LayerSettings& ProjectDocument::mutableLayerSettings()
{
    return writable(layerSettings);
}

bool ProjectDocument::isLampLayerEditable(const std::string& layerId) const
{
    if (!layerSettings)
        return false;
    for (const DesignLayer& layer : layerSettings->layers) {
        // The first layer with the id decides; a later one with the same id is not looked at, and
        // an unknown id counts as not editable.
        if (layer.id == layerId)
            return layer.kind == DesignLayer::LampKind && layer.visible && !layer.locked;
    }
    return false;
}

std::uint64_t ProjectDocument::pointCount() const
{
    std::uint64_t count = backgroundPoints ? backgroundPoints->size() : 0;
    if (graphs) {
        for (const LightGraph& graph : *graphs)
            count += graph.points.size();
    }
    return count;
}

std::optional<DesignBounds> ProjectDocument::pointBounds() const
{
    std::optional<DesignBounds> bounds;
    if (backgroundPoints) {
        // A negative radius counts as 0, so such a point still adds its centre to the box.
        for (const LightPoint& point : *backgroundPoints)
            widen(bounds, point, std::max(point.radius, 0.0));
    }
    if (graphs) {
        for (const LightGraph& graph : *graphs) {
            for (const LightPoint& point : graph.points)
                widen(bounds, point, std::max(point.radius, 0.0));
        }
    }
    return bounds;
}

std::optional<DesignBounds> lampBounds(const ProjectDocument& document)
{
    // Staying empty tells a design without line points apart from one whose box is a single spot
    // at the origin.
    std::optional<DesignBounds> bounds;
    if (document.graphs) {
        for (const LightGraph& graph : *document.graphs) {
            for (const LightPoint& point : graph.points)
                widen(bounds, point, point.radius);
        }
    }
    return bounds;
}

} // namespace orvane
