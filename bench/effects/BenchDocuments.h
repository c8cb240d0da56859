// Large lamp layouts shared by the effect benchmarks.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>

namespace orvane::bench {

// `columns` x `rows` lamps `pitch` apart, lamp ids from 1, in lines of `perLine` lamps.
inline ProjectDocument matrixLayout(int columns, int rows, double pitch, std::uint64_t perLine, double radius = 0.4)
{
    ProjectDocument document;
    document.canvas.spacing = pitch;
    LightGraphList& graphs = document.mutableGraphs();
    const std::uint64_t total = std::uint64_t(columns) * std::uint64_t(rows);
    for (std::uint64_t first = 0; first < total; first += perLine) {
        LightGraph graph;
        graph.id = std::int32_t(graphs.size() + 1);
        graph.layerId = "lamps-default";
        const std::uint64_t end = std::min(total, first + perLine);
        graph.points.reserve(end - first);
        for (std::uint64_t i = first; i < end; ++i) {
            LightPoint point;
            point.id = i - first + 1;
            point.x = double(i % std::uint64_t(columns)) * pitch;
            point.y = double(i / std::uint64_t(columns)) * pitch;
            point.radius = radius;
            point.lampId = i + 1;
            graph.points.push_back(point);
        }
        graphs.push_back(std::move(graph));
    }
    return document;
}

} // namespace orvane::bench
