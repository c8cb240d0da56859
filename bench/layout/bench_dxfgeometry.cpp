// Geometry sampling of many LINEs against the same work on a tenth of them: each line reserves
// its lamps once and nothing is scanned twice, so the time should grow about linearly.
#include "layout/DxfGeometrySampling.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace orvane;

namespace {

// LINEs 98 units long at spacing 1: 99 lamps each.
std::string lines(int count)
{
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < count; ++i) {
        const std::string y = std::to_string(i);
        text += "0\nLINE\n8\nrow\n10\n0\n20\n" + y + "\n11\n98\n21\n" + y + "\n";
    }
    return text + "0\nENDSEC\n0\nEOF\n";
}

void sampleLines(benchmark::State& state)
{
    const std::string text = lines(int(state.range(0)));
    DxfImportOptions options;
    options.spacing = 1;
    options.pointRadius = 0.5;
    options.flipY = true;
    options.maxPoints = 2000000;
    options.mode = DxfImportMode::GeometrySampling;
    for (auto _ : state) {
        DxfImportResult result = sampleDxfGeometry(text, options);
        if (!result.error.empty() || result.pointCount != std::uint64_t(state.range(0)) * 99)
            state.SkipWithError("the drawing was not sampled whole");
        benchmark::DoNotOptimize(result);
    }
    state.counters["lamps"] = double(state.range(0) * 99);
}

} // namespace

// Baseline: 2 000 LINEs (198 000 lamps); ours: 20 000 LINEs (1 980 000 lamps). Target: within 15x.
BENCHMARK(sampleLines)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
