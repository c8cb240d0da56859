// Placing 300 000 lamps by count along an open polyline of 8192 points against the same lamps
// along one of 82 points and the same length: with one forward pass over the vertices the finer
// polyline costs little more.
// Flattening curves of 2048 nodes, as a continuous curve being drawn is flattened on every press:
// straight segments (one point each, so the cost is per segment) and bent ones.
#include "model/BezierPath.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace orvane;

namespace {

constexpr std::uint64_t LampCount = 300000;
constexpr double PathLength = 81000;

// A zigzag of `points` vertices whose segments share the whole length equally.
std::vector<QPointF> zigzag(std::size_t points)
{
    const double segment = PathLength / double(points - 1);
    const double rise = segment * std::sin(0.5);
    const double run = segment * std::cos(0.5);
    std::vector<QPointF> polyline;
    polyline.reserve(points);
    for (std::size_t i = 0; i < points; ++i)
        polyline.emplace_back(double(i) * run, i % 2 == 0 ? 0.0 : rise);
    return polyline;
}

void placeByCount(benchmark::State& state, std::size_t points)
{
    const std::vector<QPointF> polyline = zigzag(points);
    for (auto _ : state) {
        std::vector<QPointF> lamps = placeLampsAlongPolyline(polyline, false, LampCount, 1.0);
        benchmark::DoNotOptimize(lamps.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(LampCount));
}

void BM_CountModeOn8192Points(benchmark::State& state)
{
    placeByCount(state, 8192);
}
BENCHMARK(BM_CountModeOn8192Points)->Unit(benchmark::kMillisecond);

void BM_CountModeOn82PointsBaseline(benchmark::State& state)
{
    placeByCount(state, 82);
}
BENCHMARK(BM_CountModeOn82PointsBaseline)->Unit(benchmark::kMillisecond);

// `count` nodes one unit apart along x, alternately up and down; with `bent` each node is smooth
// with handles a third of the way to its neighbours, else a corner.
BezierPath zigzagCurve(std::size_t count, bool bent)
{
    BezierPath path;
    path.lampRadius = 0.5;
    path.nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = double(i);
        const double y = i % 2 == 0 ? 0.0 : 1.0;
        const double reach = bent ? 1.0 / 3 : 0.0;
        path.nodes.push_back({x, y, x - reach, y, x + reach, y, bent ? 1u : 0u});
    }
    return path;
}

void flattenCurve(benchmark::State& state, bool bent, double tolerance)
{
    const BezierPath path = zigzagCurve(2048, bent);
    std::size_t points = 0;
    for (auto _ : state) {
        std::vector<QPointF> polyline = path.flatten(tolerance);
        points = polyline.size();
        benchmark::DoNotOptimize(polyline.data());
    }
    state.counters["points"] = double(points);
    state.SetItemsProcessed(state.iterations() * std::int64_t(path.segmentCount()));
}

void BM_Flatten2048StraightNodes(benchmark::State& state)
{
    flattenCurve(state, false, 0.05);
}
BENCHMARK(BM_Flatten2048StraightNodes)->Unit(benchmark::kMicrosecond);

void BM_Flatten2048BentNodes(benchmark::State& state)
{
    flattenCurve(state, true, 400.0);
}
BENCHMARK(BM_Flatten2048BentNodes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
