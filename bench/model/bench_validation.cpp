// Validation of a project at its size limits against inserting the same ids into standard hash
// sets, the floor for any check that must find every duplicate.
#include "model/ProjectDocument.h"

#include <benchmark/benchmark.h>

#include <unordered_set>

using namespace orvane;

namespace {

constexpr std::uint64_t LampCount = 2000000;
constexpr std::uint64_t LampsPerLine = 1000;
constexpr std::uint64_t FrameCount = 1000000;
constexpr std::uint64_t FramesPerEffect = 100000;
constexpr std::uint64_t ControllerCount = 4096;
constexpr std::int32_t PortsPerController = 16;

// Stands for a disk frame store: every frame of the project names it; it holds one small buffer.
class StoreLikeSource : public FrameSource {
public:
    ColorRead read(std::uint64_t) const override { return {}; }
    void visitStoredBytes(const ByteVisitor& visitor) const override { visitor(this, 1ULL << 36); }
    void visitResidentBytes(const ByteVisitor& visitor) const override { visitor(&m_cache, 1 << 20); }

private:
    int m_cache = 0;
};

// 2,000,000 lamps in 2,000 lines, 1,000,000 source-backed frames in 10 effects and 4,096
// controllers of 16 ports routing almost every lamp. (So many frames of so many lamps exceed the
// colour-sample budget; validation reports that and still runs every check.)
const ProjectDocument& largeDocument()
{
    static const ProjectDocument document = [] {
        ProjectDocument d;
        LightGraphList& graphs = d.mutableGraphs();
        for (std::uint64_t first = 0; first < LampCount; first += LampsPerLine) {
            LightGraph graph;
            graph.id = std::int32_t(graphs.size() + 1);
            graph.layerId = "lamps-default";
            for (std::uint64_t i = 0; i < LampsPerLine; ++i) {
                LightPoint point;
                point.id = i + 1;
                point.x = double(first + i);
                point.radius = 1;
                point.lampId = first + i + 1;
                graph.points.push_back(point);
            }
            for (std::uint64_t i = 1; i < LampsPerLine; ++i)
                graph.edges.push_back(LightEdge{i, i + 1, {}});
            graphs.push_back(std::move(graph));
        }

        std::vector<ControllerRecord>& controllers = d.mutableControllers();
        const std::uint64_t perPort = LampCount / (ControllerCount * PortsPerController);
        std::uint64_t nextLamp = 1;
        for (std::uint64_t c = 0; c < ControllerCount; ++c) {
            ControllerRecord controller;
            controller.key = "controller-" + std::to_string(c);
            controller.portCount = PortsPerController;
            controller.portRoutes.resize(PortsPerController);
            for (auto& route : controller.portRoutes) {
                for (std::uint64_t i = 0; i < perPort; ++i)
                    route.mutableIds().push_back(nextLamp++);
            }
            controllers.push_back(std::move(controller));
        }

        const auto store = std::make_shared<StoreLikeSource>();
        std::uint64_t frameId = 0;
        for (std::uint64_t e = 0; e < FrameCount / FramesPerEffect; ++e) {
            EffectRecord effect;
            effect.id = e + 1;
            effect.frames.reserve(FramesPerEffect);
            for (std::uint64_t f = 0; f < FramesPerEffect; ++f) {
                effect.frames.push_back(AnimationFrame{frameId + 1, 40, FrameColorRef(store, frameId, LampCount)});
                ++frameId;
            }
            d.effects.push_back(std::move(effect));
        }
        return d;
    }();
    return document;
}

void BM_ValidateLargeProject(benchmark::State& state)
{
    const ProjectDocument& document = largeDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(document.validate());
}
BENCHMARK(BM_ValidateLargeProject)->Unit(benchmark::kMillisecond);

// The same ids validation must test for duplicates: point ids per line, lamp ids, routed lamp
// ids and frame ids, each inserted once into a reserved std::unordered_set.
void BM_InsertSameIdsIntoUnorderedSets(benchmark::State& state)
{
    const ProjectDocument& document = largeDocument();
    for (auto _ : state) {
        std::unordered_set<std::uint64_t> pointIds;
        pointIds.reserve(LampsPerLine);
        std::unordered_set<std::uint64_t> lampIds;
        lampIds.reserve(LampCount);
        for (const LightGraph& graph : *document.graphs) {
            pointIds.clear();
            for (const LightPoint& point : graph.points) {
                pointIds.insert(point.id);
                lampIds.insert(point.lampId);
            }
        }
        std::unordered_set<std::uint64_t> routed;
        routed.reserve(LampCount);
        for (const ControllerRecord& controller : *document.controllers) {
            for (const auto& route : controller.portRoutes)
                routed.insert(route.begin(), route.end());
        }
        std::unordered_set<std::uint64_t> frameIds;
        frameIds.reserve(FrameCount);
        for (const EffectRecord& effect : document.effects) {
            for (const AnimationFrame& frame : effect.frames)
                frameIds.insert(frame.id);
        }
        benchmark::DoNotOptimize(pointIds.size() + lampIds.size() + routed.size() + frameIds.size());
    }
}
BENCHMARK(BM_InsertSameIdsIntoUnorderedSets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
