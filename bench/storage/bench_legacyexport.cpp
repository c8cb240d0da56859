// Exports to the JSON project kinds that cannot fit the file limit, each refused: the time to the
// refusal and the peak resident growth (measured in a child process from /proc), for 2,000,000
// lamps
//  - sharing one 1 KiB label, as ".vq";
//  - with labels of their own of 64 characters, as ".vq" (a design the container saves);
//  - at positions with decimals, sharing a 130-character label, as ".vq", as ".json" and as a
//    container (".vqx"), whose index passes its limit too.
#include "WiredDesign.h"

#include "storage/ProjectFileFrontEnd.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace orvane;
using namespace orvane::bench;

namespace {

enum Design { SharedLongLabel = 0, OwnLabels = 1, DecimalPositions = 2 };

ProjectDocument design(Design kind)
{
    ProjectDocument doc = wiredDesign(2000000);
    const LampLabel shared(std::string(kind == SharedLongLabel ? 1024 : 130, 'L'));
    std::uint64_t n = 0;
    for (LightGraph& line : doc.mutableGraphs()) {
        for (LightPoint& point : line.points) {
            if (kind == OwnLabels) {
                std::string label = std::to_string(++n);
                label.resize(64, 'x');
                point.label = LampLabel(std::move(label));
            } else {
                point.label = shared;
            }
            if (kind == DecimalPositions) {
                point.x += 0.123456;
                point.y += 0.654321;
            }
        }
    }
    return doc;
}

void BM_RefusedJsonExport(benchmark::State& state)
{
    const auto kind = Design(state.range(0));
    const char* const names[] = {"big.vq", "big.json", "big.vqx"};
    const ProjectDocument doc = design(kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(names[state.range(1)]));
    ResidentGrowth growth;
    double seconds = 0;
    for (auto _ : state) {
        growth = residentGrowthInChild([&] {
            const auto start = std::chrono::steady_clock::now();
            const ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(path, doc, {}, {});
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::fprintf(stderr, "refusal after %.2f s: %s\n", took.count(), qPrintable(result.error));
            if (result.ok)
                _exit(2);
        });
        const auto start = std::chrono::steady_clock::now();
        const ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(path, doc, {}, {});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.ok)
            state.SkipWithError("the export was written");
    }
    state.counters["refused_after_s"] = seconds;
    state.counters["peak_MiB"] = double(growth.peak) / 1048576;
}

} // namespace

BENCHMARK(BM_RefusedJsonExport)
    ->Args({SharedLongLabel, 0})
    ->Args({OwnLabels, 0})
    ->Args({DecimalPositions, 0})
    ->Args({DecimalPositions, 1})
    ->Args({DecimalPositions, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
