// The canvas-mapping signature of 2,000,000 lamps against hashing as many bytes at once.
#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"

#include <QCryptographicHash>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Both benchmarks report their rate over the same nominal size, 40 + 32 * LampCount = 64,000,040
// bytes, so their bytes per second compare directly. The signature reads one document that
// largeDocument builds on first use and then keeps, while the hash reads a buffer of exactly that
// size. Both inputs are ready before the timed loops start, so building them is not measured.
constexpr std::uint64_t LampCount = 2000000;

const ProjectDocument& largeDocument()
{
    static const ProjectDocument document = [] {
        ProjectDocument d;
        LightGraphList& graphs = d.mutableGraphs();
        // LampCount must stay a multiple of 1000, since the inner loop fills whole graphs and
        // would otherwise run past it.
        for (std::uint64_t first = 0; first < LampCount; first += 1000) {
            LightGraph graph;
            graph.id = std::int32_t(graphs.size() + 1);
            graph.layerId = "lamps-default";
            for (std::uint64_t i = first; i < first + 1000; ++i) {
                LightPoint point;
                // Point ids restart in each graph while lampId runs on: i = 1000 gives id 1 and
                // lampId 1001.
                point.id = i - first + 1;
                point.x = double(i % 2000);
                point.y = double(i / 2000);
                point.radius = 0.4;
                point.lampId = i + 1;
                graph.points.push_back(point);
            }
            graphs.push_back(std::move(graph));
        }
        return d;
    }();
    return document;
}

void BM_CanvasMappingSignature(benchmark::State& state)
{
    const ProjectDocument& document = largeDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeAnimationCanvasMapping(document));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(40 + 32 * LampCount));
}
BENCHMARK(BM_CanvasMappingSignature)->Unit(benchmark::kMillisecond);

void BM_Sha256OfSameByteCount(benchmark::State& state)
{
    const QByteArray bytes(qsizetype(40 + 32 * LampCount), '\x5a');
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_Sha256OfSameByteCount)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
