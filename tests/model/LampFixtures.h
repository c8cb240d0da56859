// Small builders of lamps and lamp lines shared by the model tests.
#pragma once

#include "model/LightGraph.h"

#include <cstdint>
#include <vector>

namespace orvane::fixtures {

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

} // namespace orvane::fixtures
