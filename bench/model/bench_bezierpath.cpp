// Placing 300 000 lamps by count along an open polyline of 8192 points against the same lamps
// along one of 82 points and the same length: with one forward pass over the vertices the finer
// polyline costs little more.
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

} // namespace

BENCHMARK_MAIN();
