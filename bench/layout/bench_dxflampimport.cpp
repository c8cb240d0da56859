// Lamp drawings of many wired ports against the same drawing with a tenth of the ports: the
// work of reading, indexing and walking should grow about linearly with the drawing.
#include "layout/DxfLampImport.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace orvane;

namespace {

constexpr int LampsPerPort = 1000;

// One row per port: a C1-P<n> label at the row's start and 1 000 circles 10 units apart, each
// joined to the next by a LINE.
std::string portRows(int ports)
{
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (int port = 0; port < ports; ++port) {
        const std::string y = std::to_string(port * 10);
        text += "0\nTEXT\n10\n0\n20\n" + y + "\n40\n2\n1\nC1-P" + std::to_string(port + 1) + "\n";
        for (int lamp = 0; lamp < LampsPerPort; ++lamp) {
            const std::string x = std::to_string(lamp * 10);
            text += "0\nCIRCLE\n10\n" + x + "\n20\n" + y + "\n40\n1\n62\n1\n";
            if (lamp + 1 < LampsPerPort)
                text += "0\nLINE\n10\n" + x + "\n20\n" + y + "\n11\n" + std::to_string(lamp * 10 + 10) + "\n21\n" + y +
                        "\n";
        }
    }
    return text + "0\nENDSEC\n0\nEOF\n";
}

void importPorts(benchmark::State& state)
{
    const std::string text = portRows(int(state.range(0)));
    DxfImportOptions options;
    options.flipY = true;
    options.maxPoints = 2000000;
    for (auto _ : state) {
        DxfImportResult result = importLampModeDxf(text.data(), text.size(), options);
        if (!result.error.empty() || result.pointCount != std::uint64_t(state.range(0)) * LampsPerPort)
            state.SkipWithError("the drawing was not imported whole");
        benchmark::DoNotOptimize(result);
    }
    state.counters["lamps"] = double(state.range(0) * LampsPerPort);
}

} // namespace

// Baseline: 10 ports; ours: 100 ports. Target: within 15x of the baseline.
BENCHMARK(importPorts)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
