// Directions in which effect colours move across the effect grid.
#pragma once

namespace orvane {

// Row 0 is the top of the grid (design y grows downwards), column 0 the left.
enum EffectDirection : int {
    ShiftLeft = 0,  // colours enter at the right edge and move left
    ShiftRight = 1, // enter at the left edge and move right
    ShiftUp = 2,    // enter at the bottom row and move up
    ShiftDown = 3,  // enter at the top row and move down
    WholeColor = 4, // the whole area shows one palette colour per frame
};

// Cells between (row, column) and the edge where colours enter; 0 for WholeColor.
inline long long effectEntryDistance(int direction, long long rows, long long columns, long long row, long long column)
{
    switch (direction) {
    case ShiftLeft:
        return columns - 1 - column;
    case ShiftRight:
        return column;
    case ShiftUp:
        return rows - 1 - row;
    case ShiftDown:
        return row;
    default:
        return 0;
    }
}

} // namespace orvane
