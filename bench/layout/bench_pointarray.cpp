// Path array placements: a path of many nodes against one of few nodes, the same number of placements
// (the segment search only moves forward, so the node count should cost little beyond reading the
// path), and the time per placement at two sizes (linear work keeps it the same).
#include "layout/PointArray.h"

#include <benchmark/benchmark.h>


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

// Placements on a path of one node fewer than placements, so that every segment receives one (and,
// turning, needs its direction); reported as the time per placement.
void BM_TimePerPlacement(benchmark::State& state)
{
    const auto placements = std::int32_t(state.range(0));
    PointArrayParameters parameters = zigzagPath(std::size_t(placements - 1), state.range(1) != 0);
    parameters.itemCount = placements;
    for (auto _ : state) {
        std::vector<ArrayPlacement> result = computeArrayPlacements(parameters);
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["perPlacement"] = benchmark::Counter(
        double(placements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// Argument: whether copies turn with the path. Turning costs one direction per segment that receives a
// placement, and on the long path every segment does.
BENCHMARK(BM_PathPlacements300000Nodes)->ArgName("rotate")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathPlacements3000Nodes)->ArgName("rotate")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimePerPlacement)
    ->ArgNames({"placements", "rotate"})
    ->Args({30001, 1})
    ->Args({300001, 1})
    ->Args({30001, 0})
    ->Args({300001, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
