// One edit of a 100,000-frame project with 50 undo entries against the same edit with an empty
// history: the history accounting must not grow with the number of entries.
#include "session/ProjectSession.h"

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr std::uint64_t FrameCount = 100000;

// One lamp and 100,000 frames, each with its own resident colour list, so every document of
// the history refers to 100,000 buffers.
std::optional<std::string> fillTimeline(ProjectDocument& document)
{
    LightGraph graph;
    graph.id = 1;
    graph.layerId = "lamps-default";
    LightPoint point;
    point.id = 1;
    point.radius = 1;
    graph.points.push_back(point);
    document.mutableGraphs() = {graph};
    EffectRecord effect;
    effect.id = 1;
    effect.frames.reserve(FrameCount);
    for (std::uint64_t i = 0; i < FrameCount; ++i)
        effect.frames.push_back(
            AnimationFrame{i + 1, 40, FrameColorRef(std::make_shared<const std::vector<Color>>(1))});
    document.effects = {effect};
    return std::nullopt;
}

// Re-times one frame and replaces another's colours, so each entry differs from the next.
void BM_EditWithHistory(benchmark::State& state)
{
    // Installed as a whole project, so the history starts empty.
    ProjectSession session;
    ProjectDocument start;
    fillTimeline(start);
    session.adoptRemoteProject(start);
    session.keepRemoteProject();
    const int entries = int(state.range(0));
    int step = 0;
    const auto edit = [&] {
        ++step;
        const bool done = session.editDocument(
            "edit",
            [step](ProjectDocument& document) -> std::optional<std::string> {
                AnimationFrame& frame = document.effects[0].frames[std::size_t(step) % FrameCount];
                frame.durationMs = 40 + std::uint32_t(step % 2);
                frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(1));
                return std::nullopt;
            },
            nullptr);
        if (!done)
            throw std::logic_error("benchmark edit refused");
    };
    while (session.undoStack().size() < std::size_t(entries))
        edit();

    for (auto _ : state) {
        edit();
        state.PauseTiming();
        session.undo(nullptr); // back to the same history length
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_EditWithHistory)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
