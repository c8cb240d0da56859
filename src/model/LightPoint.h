// One lamp of the design.
#pragma once

#include "model/Color.h"
#include "model/LampLabel.h"

#include <cstdint>
#include <string>

namespace orvane {

using PointId = std::uint64_t;

struct LightPoint {
    PointId id = 0; // identity within its list; edges, selections and moves use it
    double x = 0;
    double y = 0;
    double radius = 0;
    std::int32_t row = 0; // position in a generated matrix
    std::int32_t column = 0;
    Color color; // design colour
    LampLabel label;
    std::uint64_t lampId = 0; // persistent lamp identity; 0 = not yet assigned

    // The identity selections and the canvas use: the lamp id once assigned, else the point id.
    PointId persistentId() const { return lampId != 0 ? lampId : id; }

    friend bool operator==(const LightPoint&, const LightPoint&) = default;
};

} // namespace orvane
