// The fields of the drawing tool panel's geometry grid, by their index in it.
#pragma once

namespace orvane::geometryfield {

enum GeometryField : int {
    StartX = 0,
    StartY = 1,
    EndX = 2,
    EndY = 3,
    LampCount = 4,
    CircleRadius = 5,
    Rows = 6,
    Columns = 7,
    Gap = 8,
    RowGap = 9,
    LampRadius = 10,
};

inline constexpr int Count = 11;

} // namespace orvane::geometryfield
