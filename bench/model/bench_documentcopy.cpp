// Copying a large document and editing one effect: shared blocks against copying every member.
#include "model/ProjectDocument.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

using namespace orvane;

namespace {

constexpr std::size_t FrameCount = 100000;
constexpr std::size_t EffectCount = 10;

// `lamps` line lamps in lines of 1,000 and 100,000 frames that share one colour list.
const ProjectDocument& largeDocument(std::size_t lamps)
{
    static std::map<std::size_t, ProjectDocument> documents;
    auto found = documents.find(lamps);
    if (found != documents.end())
        return found->second;
    ProjectDocument document;
    auto& graphs = document.mutableGraphs();
    for (std::size_t first = 0; first < lamps; first += 1000) {
        LightGraph graph;
        graph.id = static_cast<std::int32_t>(graphs.size());
        graph.layerId = "lamps-default";
        for (std::size_t i = first; i < std::min(lamps, first + 1000); ++i) {
            LightPoint point;
            point.id = i - first + 1;
            point.x = static_cast<double>(i);
            point.radius = 1;
            point.lampId = i + 1;
            graph.points.push_back(point);
        }
        graphs.push_back(std::move(graph));
    }
    // Built directly: a million lamps times 100,000 frames is beyond the colour-sample budget that
    // insertFrames enforces, but it is the size whose copy cost is measured here.
    const auto colors = std::make_shared<const std::vector<Color>>(lamps);
    std::uint64_t nextFrameId = 0;
    for (std::size_t e = 0; e < EffectCount; ++e) {
        EffectRecord effect;
        effect.id = e + 1;
        for (std::size_t f = 0; f < FrameCount / EffectCount; ++f)
            effect.frames.push_back(AnimationFrame{++nextFrameId, 40, FrameColorRef(colors)});
        document.effects.push_back(std::move(effect));
    }
    return documents.emplace(lamps, std::move(document)).first->second;
}

void editOneEffect(ProjectDocument& document)
{
    EffectRecord& effect = document.effects[EffectCount / 2];
    effect.name = "edited";
    effect.frames.front().durationMs = 80;
}

void BM_CopyAndEditOneEffect(benchmark::State& state)
{
    const ProjectDocument& original = largeDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ProjectDocument copy = original;
        editOneEffect(copy);
        benchmark::DoNotOptimize(copy);
    }
}

// Baseline: a document whose members are all copied, as without shared blocks.
void BM_DeepCopyAndEditOneEffect(benchmark::State& state)
{
    const ProjectDocument& original = largeDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ProjectDocument copy = original;
        copy.mutableGraphs();
        copy.mutableBackgroundPoints();
        copy.mutableControllers();
        copy.mutableLayerSettings();
        copy.mutableAnimationAuthoring();
        editOneEffect(copy);
        benchmark::DoNotOptimize(copy);
    }
}

} // namespace

BENCHMARK(BM_CopyAndEditOneEffect)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepCopyAndEditOneEffect)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
