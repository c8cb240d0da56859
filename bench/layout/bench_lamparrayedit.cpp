// Arraying 1 000 lamps into 99 copies: a document with 500 resident frames against the same document
// without effects. Frames are re-mapped by reference, so they should add little to the array itself.
#include "layout/LampArrayEdit.h"
#include "model/ProjectDocument.h"

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Builds one line of wired lamps, arrays the whole line into a grid and times that edit, once on a
// document with an effect and once on one without. Both benchmarks go through the same helper, so
// the effect is the only difference between them. Every iteration edits its own copy of the
// prepared document, and making that copy is part of the measured time.
constexpr std::uint64_t Lamps = 1000;
constexpr std::size_t Frames = 500;

ProjectDocument lineDocument(bool withEffect)
{
    ProjectDocument document;
    LightGraph line;
    line.id = 1;
    line.layerId = LayerSettings::DefaultLampLayerId;
    for (std::uint64_t i = 0; i < Lamps; ++i) {
        LightPoint point;
        point.id = i + 1;
        point.lampId = i + 1;
        point.x = double(i);
        point.radius = 1;
        line.points.push_back(point);
        // Ids start at 1, so i is the id of the previous lamp: i = 1 joins lamps 1 and 2, and the
        // 1,000 lamps get 999 edges.
        if (i > 0)
            line.edges.push_back(LightEdge{i, i + 1, Color{96, 116, 140, 255, 0}});
    }
    document.mutableGraphs() = {line};
    if (withEffect) {
        EffectRecord effect;
        effect.id = 1;
        for (std::size_t f = 0; f < Frames; ++f) {
            // Each frame has its own vector of 1,000 colors. The red value wraps after 255, so
            // frame 256 has the same colors as frame 0.
            auto colors = std::make_shared<std::vector<Color>>(Lamps, Color{std::uint8_t(f), 0, 0, 255, 0});
            effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(std::move(colors))});
        }
        document.effects.push_back(std::move(effect));
    }
    return document;
}

void run(benchmark::State& state, bool withEffect)
{
    const ProjectDocument original = lineDocument(withEffect);
    std::vector<std::uint64_t> selection;
    for (std::uint64_t i = 1; i <= Lamps; ++i)
        selection.push_back(i);
    PointArrayParameters parameters;
    parameters.kind = PointArrayKind::Rectangular;
    // 10 x 10 places are the original and 99 copies. The line spans x 0 to 999, so columns 2,000
    // apart do not overlap.
    parameters.rows = 10;
    parameters.columns = 10;
    parameters.rowSpacing = 5;
    parameters.columnSpacing = 2000;
    for (auto _ : state) {
        // A fresh copy is needed because arraying the same document again would start from an
        // already enlarged one.
        ProjectDocument document = original;
        const std::optional<std::string> error = arraySelectedLamps(document, selection, parameters);
        if (error)
            state.SkipWithError(error->c_str());
        benchmark::DoNotOptimize(document.graphs);
    }
}

void BM_ArrayWith500Frames(benchmark::State& state)
{
    run(state, true);
}

// Baseline: the same array on the same lamps without effects.
void BM_ArrayWithoutEffects(benchmark::State& state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_ArrayWith500Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayWithoutEffects)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
