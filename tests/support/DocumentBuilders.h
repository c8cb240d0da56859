// Builders of lamps, lamp lines, frames and documents shared by the tests.
#pragma once

#include "model/FrameSource.h"
#include "model/LightGraph.h"
#include "model/ProjectDocument.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

inline LightPoint lamp(PointId id, std::uint64_t lampId, double x = 0, double y = 0, double radius = 1)
{
    LightPoint point;
    point.id = id;
    point.lampId = lampId;
    point.x = x;
    point.y = y;
    point.radius = radius;
    return point;
}

// A line on the default lamp layer.
inline LightGraph lampLine(std::int32_t id, std::vector<LightPoint> points)
{
    LightGraph graph;
    graph.id = id;
    graph.layerId = "lamps-default";
    graph.points = std::move(points);
    return graph;
}

// One line of `count` lamps with point ids 1..count and lamp ids from `firstLampId`.
inline LightGraph numberedLine(std::int32_t id, std::uint64_t count, std::uint64_t firstLampId = 1)
{
    std::vector<LightPoint> points;
    points.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        points.push_back(lamp(i + 1, firstLampId + i, double(i), 0));
    return lampLine(id, std::move(points));
}

// numberedLine with a name.
inline LightGraph namedLine(std::int32_t id, std::uint64_t count, std::uint64_t firstLampId, std::string name)
{
    LightGraph line = numberedLine(id, count, firstLampId);
    line.name = std::move(name);
    return line;
}

// A design layer of lamps, named after its id.
inline DesignLayer plainLampLayer(const std::string& id, bool visible = true, bool locked = false)
{
    DesignLayer layer;
    layer.id = id;
    layer.name = id;
    layer.visible = visible;
    layer.locked = locked;
    return layer;
}

// A document holding exactly these lines.
inline ProjectDocument documentWithLines(std::vector<LightGraph> lines)
{
    ProjectDocument document;
    document.mutableGraphs() = std::move(lines);
    return document;
}

// A controller with one port per route (routes of persistent lamp ids), `perPort` lamps a port.
inline ControllerRecord routedController(std::string key, std::vector<std::vector<std::uint64_t>> routes,
                                         std::int32_t perPort = 1024)
{
    ControllerRecord record;
    record.key = std::move(key);
    record.modelId = "vq-test";
    record.modelName = "VQ-TEST";
    record.chipName = "WS2811";
    record.portCount = std::int32_t(routes.size());
    record.maxPixelsPerPort = perPort;
    record.portRoutes.assign(std::make_move_iterator(routes.begin()), std::make_move_iterator(routes.end()));
    return record;
}

// Lamp ids first, first + 1, ..., first + count - 1.
inline std::vector<std::uint64_t> lampIdRange(std::uint64_t first, std::uint64_t count)
{
    std::vector<std::uint64_t> ids(count);
    for (std::uint64_t i = 0; i < count; ++i)
        ids[i] = first + i;
    return ids;
}

// A frame whose colours are held in memory.
inline AnimationFrame frameOf(std::vector<Color> colors, std::uint32_t durationMs = 40, std::uint64_t id = 0)
{
    AnimationFrame frame;
    frame.id = id;
    frame.durationMs = durationMs;
    frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(std::move(colors)));
    return frame;
}

// A frame of `lamps` black lamps held in memory (no id).
inline AnimationFrame residentFrame(std::uint64_t lamps = 1, std::uint32_t durationMs = 40)
{
    return frameOf(std::vector<Color>(lamps), durationMs);
}

// A frame read from `source` at `index` (no id).
inline AnimationFrame sourceFrame(std::shared_ptr<FrameSource> source, std::uint64_t index = 0,
                                  std::uint32_t durationMs = 40, std::uint64_t lamps = 1)
{
    AnimationFrame frame;
    frame.durationMs = durationMs;
    frame.colors = FrameColorRef(std::move(source), index, lamps);
    return frame;
}

// A 320 × 240 animation asset named "clip" whose media file is `path`.
inline AnimationAsset videoClip(std::string id, std::string path)
{
    AnimationAsset asset;
    asset.id = std::move(id);
    asset.name = "clip";
    asset.path = std::move(path);
    asset.width = 320;
    asset.height = 240;
    return asset;
}

} // namespace orvane::testing
