// Small documents for the canvas tests.
#pragma once

#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <string>
#include <vector>

namespace orvane::canvastest {

inline LightPoint lamp(PointId pointId, double x, double y, double radius = 1, Color color = {10, 20, 30, 255, 0},
                       std::uint64_t lampId = 0)
{
    LightPoint point;
    point.id = pointId;
    point.x = x;
    point.y = y;
    point.radius = radius;
    point.color = color;
    point.lampId = lampId;
    return point;
}

// A line of `count` lamps along x from (x0, y) with chained edges in `edgeColor`; lamp ids
// firstLampId, firstLampId + 1, ... (point ids 1, 2, ...).
inline LightGraph line(std::int32_t id, int count, double x0, double y, double step, std::uint64_t firstLampId,
                       const std::string& layerId = "lamps-default", Color edgeColor = {200, 100, 50, 255, 0},
                       double radius = 1)
{
    LightGraph graph;
    graph.id = id;
    graph.layerId = layerId;
    for (int i = 0; i < count; ++i)
        graph.points.push_back(lamp(PointId(i + 1), x0 + i * step, y, radius, {10, 20, 30, 255, 0}, firstLampId + i));
    for (int i = 0; i + 1 < count; ++i)
        graph.edges.push_back(LightEdge{PointId(i + 1), PointId(i + 2), edgeColor});
    return graph;
}

inline DesignLayer lampLayer(const std::string& id, bool visible = true, bool locked = false)
{
    DesignLayer layer;
    layer.id = id;
    layer.name = id;
    layer.visible = visible;
    layer.locked = locked;
    return layer;
}

inline ControllerRecord controller(std::vector<std::vector<std::uint64_t>> routes)
{
    return testing::routedController("c" + std::to_string(routes.size()), std::move(routes));
}

} // namespace orvane::canvastest
