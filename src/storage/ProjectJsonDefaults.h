// What the native project JSON's writer and reader agree on: the schema version written, and the
// values a reader supplies for lamp members and edge colours that are absent (which the writers
// therefore leave out).
#pragma once

#include "model/Color.h"
#include "model/LightPoint.h"

#include <cmath>

namespace orvane::projectjson {

inline constexpr int currentSchemaVersion = 10;
inline constexpr Color pointFallbackColor{255, 255, 255, 255, 0};
inline constexpr Color edgeFallbackColor{96, 116, 140, 255, 0};

// A number member is written unless it is the reader's default exactly (+0 and -0 differ).
inline bool differsFrom(double value, double readerDefault)
{
    return !(value == readerDefault && std::signbit(value) == std::signbit(readerDefault));
}

// Which members of a point the writers put down.
struct PointMembers {
    explicit PointMembers(const LightPoint& point)
        : lampId(point.lampId != 0)
        , x(differsFrom(point.x, 0))
        , y(differsFrom(point.y, 0))
        , radius(differsFrom(point.radius, 0.5))
        , row(point.row != 0)
        , column(point.column != 0)
        , color(point.color != pointFallbackColor)
        , label(!point.label.empty())
    {}
    bool lampId, x, y, radius, row, column, color, label;
};


} // namespace orvane::projectjson
