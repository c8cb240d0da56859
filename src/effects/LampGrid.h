// The effect grid of rows and columns that directional effects move across, found from the
// output lamp positions.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

class ProjectDocument;

// A lamp at (x, y) lies in column floor((x - originX + halfCell) / cellSize) and row
// floor((y - originY + halfCell) / cellSize). Every field is 0 when no grid could be built.
struct LampGrid {
    int rows = 0;
    int columns = 0;
    double originX = 0;  // smallest lamp x
    double originY = 0;  // smallest lamp y
    double halfCell = 0; // half of the starting cell size; kept through every halving
    double cellSize = 0;
    int halvings = 0; // 0..32

    bool isEmpty() const { return rows == 0 || columns == 0; }
    friend bool operator==(const LampGrid&, const LampGrid&) = default;
};

struct LampGridCell {
    int row = 0;
    int column = 0;
    friend bool operator==(const LampGridCell&, const LampGridCell&) = default;
};

// Starts at the canvas spacing (at least 1) and halves the cell until the lamps of every cell lie
// within 5 % of the starting size of one another. Never throws.
LampGrid buildLampGrid(const ProjectDocument& document);

// The cell of every output lamp in project lamp order; a lamp whose unrounded position is not
// finite or lies outside 0..8192 gets cell (0, 0).
std::vector<LampGridCell> lampGridCells(const ProjectDocument& document, const LampGrid& grid);

} // namespace orvane
