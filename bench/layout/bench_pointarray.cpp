// Path array placements: a path of many nodes against one of few nodes, the same number of placements.
// The segment search only moves forward, so the node count should cost little beyond reading the path.
#include "layout/PointArray.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace orvane;

namespace {

constexpr std::int32_t Placements = 300001;

// An open zigzag of `nodes` nodes and length 3 000 000 (beyond 1e9 never, whatever the node count).
PointArrayParameters zigzagPath(std::size_t nodes, bool rotateItems)
{
    PointArrayParameters p;
    p.kind = PointArrayKind::Path;
    p.itemCount = Placements;
    p.rotateItems = rotateItems;
    const double segment = 3000000.0 / double(nodes - 1);
    p.path.reserve(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        p.path.emplace_back(double(i) * segment * 0.6, (i % 2) * segment * 0.8);
    return p;
}

void run(benchmark::State& state, std::size_t nodes)
{
    const PointArrayParameters parameters = zigzagPath(nodes, state.range(0) != 0);
    for (auto _ : state) {
        std::vector<ArrayPlacement> placements = computeArrayPlacements(parameters);
        benchmark::DoNotOptimize(placements.data());
    }
}

void BM_PathPlacements300000Nodes(benchmark::State& state)
{
    run(state, 300000);
}

// Baseline: the same placements on a path of 3 000 nodes.
void BM_PathPlacements3000Nodes(benchmark::State& state)
{
    run(state, 3000);
}

// Reference for the turning case: only the directions of the long path's segments, one atan2 each,
// which the placements on it cannot avoid computing when every segment receives a placement.
void BM_SegmentDirections300000Nodes(benchmark::State& state)
{
    const PointArrayParameters parameters = zigzagPath(300000, true);
    const std::vector<QPointF>& nodes = parameters.path;
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 1; i < nodes.size(); ++i)
            sum += std::atan2(nodes[i].y() - nodes[i - 1].y(), nodes[i].x() - nodes[i - 1].x());
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// Argument: whether copies turn with the path. Turning costs one direction per segment that receives a
// placement, and on the long path every segment does.
BENCHMARK(BM_PathPlacements300000Nodes)->ArgName("rotate")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathPlacements3000Nodes)->ArgName("rotate")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentDirections300000Nodes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
