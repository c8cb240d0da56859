// Shared by the effect tests: documents of lamp lines at given positions, and exception texts.
#pragma once

#include "model/ProjectDocument.h"

#include <QPointF>
#include <QString>

#include <exception>
#include <functional>

#include <vector>

namespace orvane::effecttest {

inline LightPoint lampAt(PointId id, std::uint64_t lampId, double x, double y, double radius = 1)
{
    LightPoint point;
    point.id = id;
    point.lampId = lampId;
    point.x = x;
    point.y = y;
    point.radius = radius;
    point.color = Color{255, 255, 255, 255, 0};
    return point;
}

// One lamp line per list of positions; point ids from 1 in each line, lamp ids across the project.
inline ProjectDocument documentWithLines(const std::vector<std::vector<QPointF>>& lines, double radius = 1)
{
    ProjectDocument document;
    auto& graphs = document.mutableGraphs();
    std::uint64_t lampId = 1;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        LightGraph graph;
        graph.id = std::int32_t(l + 1);
        graph.portIndex = std::int32_t(l);
        graph.layerId = "lamps-default";
        for (std::size_t i = 0; i < lines[l].size(); ++i)
            graph.points.push_back(lampAt(i + 1, lampId++, lines[l][i].x(), lines[l][i].y(), radius));
        graphs.push_back(std::move(graph));
    }
    return document;
}

inline ProjectDocument documentWithLamps(const std::vector<QPointF>& lamps, double radius = 1)
{
    return documentWithLines({lamps}, radius);
}

// `rows` x `columns` lamps `spacing` apart, split into lines of `perLine` lamps (row by row).
inline ProjectDocument matrixDocument(int rows, int columns, double spacing, std::size_t perLine, double radius = 1)
{
    std::vector<std::vector<QPointF>> lines(1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (lines.back().size() == perLine)
                lines.emplace_back();
            lines.back().emplace_back(c * spacing, r * spacing);
        }
    }
    return documentWithLines(lines, radius);
}

// The message of the exception `call` throws; empty when it returns.
inline QString thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace orvane::effecttest
