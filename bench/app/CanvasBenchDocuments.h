// Large lamp layouts for the canvas benchmarks (lines of 1,000 lamps, the first half wired to 8-port
// controllers) and their main().
#pragma once

#include "app/ApplicationEntry.h"
#include "model/ProjectDocument.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>

namespace orvane::canvasbench {

inline constexpr std::int64_t LampsPerLine = 1000;
inline constexpr double Spacing = 10.0;

// Lamp i of line l sits at (i * 10, l * 10) with radius 2; persistent ids 1..count in order.
inline const ProjectDocument& layout(std::int64_t count)
{
    static std::map<std::int64_t, ProjectDocument> documents;
    auto found = documents.find(count);
    if (found != documents.end())
        return found->second;
    ProjectDocument document;
    LightGraphList& graphs = document.mutableGraphs();
    const std::int64_t lines = count / LampsPerLine;
    graphs.reserve(std::size_t(lines));
    std::uint64_t nextLampId = 1;
    for (std::int64_t l = 0; l < lines; ++l) {
        LightGraph graph;
        graph.id = std::int32_t(l + 1);
        graph.layerId = "lamps-default";
        graph.points.reserve(LampsPerLine);
        for (std::int64_t i = 0; i < LampsPerLine; ++i) {
            LightPoint point;
            point.id = PointId(i + 1);
            point.x = double(i) * Spacing;
            point.y = double(l) * Spacing;
            point.radius = 2;
            point.color = {std::uint8_t(i), std::uint8_t(l), 128, 255, 0};
            point.lampId = nextLampId++;
            graph.points.push_back(point);
        }
        for (std::int64_t i = 0; i + 1 < LampsPerLine; ++i)
            graph.edges.push_back(LightEdge{PointId(i + 1), PointId(i + 2), {200, 200, 200, 255, 0}});
        graphs.push_back(std::move(graph));
    }
    // The first half of the lines, one line per port, eight ports per controller.
    std::vector<ControllerRecord>& controllers = document.mutableControllers();
    for (std::int64_t l = 0; l < lines / 2; ++l) {
        if (l % 8 == 0) {
            ControllerRecord controller;
            controller.key = "controller-" + std::to_string(l / 8);
            controller.portCount = 8;
            controllers.push_back(controller);
        }
        std::vector<std::uint64_t> route;
        for (const LightPoint& point : graphs[std::size_t(l)].points)
            route.push_back(point.lampId);
        controllers.back().portRoutes.push_back(std::move(route));
    }
    // A controller has a route for each of its ports, used or not (a file of the design says so).
    if (!controllers.empty())
        controllers.back().portRoutes.resize(8);
    return documents.emplace(count, std::move(document)).first->second;
}

// A canvas benchmark's main(): the program's canvas format, then the benchmarks asked for.
inline int runCanvasBenchmarks(int argc, char** argv)
{
    installCanvasSurfaceFormat();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace orvane::canvasbench
