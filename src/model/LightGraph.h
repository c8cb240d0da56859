// One lamp line in wiring order, with its drawn edges.
#pragma once

#include "model/BezierPath.h"
#include "model/LightPoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct LightEdge {
    PointId from = 0; // ids of points of the same line
    PointId to = 0;
    Color color;

    friend bool operator==(const LightEdge&, const LightEdge&) = default;
};

struct LightGraph {
    std::int32_t id = 0;
    std::int32_t controllerIndex = 0; // C of an imported C/P label
    std::int32_t portIndex = 0;       // P of that label
    std::string name;
    std::string layerId;            // lamp design layer of the line
    std::vector<LightPoint> points; // lamps in wiring order
    std::vector<LightEdge> edges;
    std::optional<BezierPath> bezier;

    friend bool operator==(const LightGraph&, const LightGraph&) = default;
};

} // namespace orvane
