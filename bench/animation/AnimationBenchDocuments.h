// Lamp layouts for the animation benchmarks: rows of 500 lamps, 10 units apart within a row.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::animationbench {

// `rows` lines of 500 lamps of radius 3; lamp i of row r sits at (i * 10, r * rowSpacing) and has lamp
// id r * 500 + i + 1.
inline ProjectDocument lampRows(int rows, double rowSpacing)
{
    ProjectDocument document;
    std::vector<LightGraph> lines;
    for (int row = 0; row < rows; ++row) {
        LightGraph line;
        line.id = row + 1;
        line.layerId = "lamps-default";
        for (int column = 0; column < 500; ++column) {
            LightPoint lamp;
            lamp.id = PointId(column + 1);
            lamp.lampId = std::uint64_t(row) * 500 + column + 1;
            lamp.x = column * 10.0;
            lamp.y = row * rowSpacing;
            lamp.radius = 3;
            line.points.push_back(lamp);
        }
        lines.push_back(std::move(line));
    }
    document.mutableGraphs() = std::move(lines);
    return document;
}

} // namespace orvane::animationbench
