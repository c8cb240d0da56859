// Effect grid search over 2,000,000 lamps against sorting the same points.
#include "effects/LampGrid.h"

#include "BenchDocuments.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace orvane;

namespace {

// At canvas spacing the first cell size fits; at a quarter of it two halvings are needed.
const ProjectDocument& layout(bool quarterPitch)
{
    // Both layouts are built on the first call, whichever is wanted, so neither is built inside a
    // timed loop.
    static const ProjectDocument atSpacing = bench::matrixLayout(2000, 1000, 10, 10000);
    static const ProjectDocument quarter = [] {
        ProjectDocument d = bench::matrixLayout(2000, 1000, 2.5, 10000);
        // matrixLayout sets the canvas spacing to the pitch, 2.5 here. Putting it back to 10
        // leaves the lamps four times closer than the spacing suggests.
        d.canvas.spacing = 10;
        return d;
    }();
    return quarterPitch ? quarter : atSpacing;
}

void BM_BuildLampGrid(benchmark::State& state)
{
    const ProjectDocument& document = layout(state.range(0) != 0);
    for (auto _ : state) {
        const LampGrid grid = buildLampGrid(document);
        // The argument doubles as the expectation: 0 means no halving, 1 means two (10 to 5 to
        // 2.5). Any other count would mean a different search was timed.
        if (grid.halvings != int(state.range(0)) * 2 || grid.isEmpty())
            state.SkipWithError("unexpected grid");
        benchmark::DoNotOptimize(grid);
    }
}
BENCHMARK(BM_BuildLampGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SortLampPoints(benchmark::State& state)
{
    const ProjectDocument& document = layout(state.range(0) != 0);
    for (auto _ : state) {
        // The points are collected again in each iteration, since sorting the same vector twice
        // would time already sorted input.
        std::vector<std::pair<double, double>> points;
        points.reserve(2000000);
        for (const LightGraph& graph : *document.graphs) {
            for (const LightPoint& p : graph.points)
                points.emplace_back(p.x, p.y);
        }
        std::sort(points.begin(), points.end());
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_SortLampPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
