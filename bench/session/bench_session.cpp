// One edit of a 100,000-frame project with 50 undo entries against the same edit with an empty
// history: the history accounting must not grow with the number of entries. And an edit of every
// lamp of a 2,000,000-lamp import whose lamps all carry one long layer name: it stays undoable
// (counter "undoable" 1) and the history holds the lamps and the name once ("historyMiB").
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

constexpr std::size_t ImportLines = 2000;
constexpr std::uint64_t ImportLampsPerLine = 1000;

// 2,000 lines of 1,000 lamps each, every lamp labelled with one layer name of `labelChars`.
std::optional<std::string> importLabelledLamps(ProjectDocument& document, std::size_t labelChars)
{
    const LampLabel layerName(std::string(labelChars, 'L'));
    std::vector<LightGraph> lines(ImportLines);
    for (std::size_t i = 0; i < ImportLines; ++i) {
        LightGraph& line = lines[i];
        line.id = std::int32_t(i + 1);
        line.layerId = "lamps-default";
        // Grown lamp by lamp as sampling does, so the lists hold the room growth leaves.
        for (std::uint64_t j = 0; j < ImportLampsPerLine; ++j) {
            LightPoint& point = line.points.emplace_back();
            point.id = j + 1;
            point.lampId = i * ImportLampsPerLine + j + 1;
            point.x = double(j);
            point.y = double(i);
            point.radius = 1;
            point.label = layerName;
        }
    }
    document.mutableGraphs() = std::move(lines);
    return std::nullopt;
}

// Moves every lamp of the import: every line is new, the history keeps all the old ones.
void BM_EditOfLampsSharingALabel(benchmark::State& state)
{
    const std::size_t labelChars = std::size_t(state.range(0));
    double undoable = 1;
    double historyMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<ProjectSession>();
        if (!session->editDocument(
                "import", [labelChars](ProjectDocument& document) { return importLabelledLamps(document, labelChars); },
                nullptr))
            throw std::logic_error("benchmark import refused");
        const std::size_t entries = session->undoStack().size();
        state.ResumeTiming();
        const bool done = session->editDocument(
            "move",
            [](ProjectDocument& document) -> std::optional<std::string> {
                for (LightGraph& line : document.mutableGraphs())
                    for (LightPoint& point : line.points)
                        point.x += 1;
                return std::nullopt;
            },
            nullptr);
        state.PauseTiming();
        if (!done)
            throw std::logic_error("benchmark edit refused");
        if (session->undoStack().size() != entries + 1)
            undoable = 0;
        historyMiB = double(session->historyBytes().document) / (1024.0 * 1024.0);
        session.reset();
        state.ResumeTiming();
    }
    state.counters["lamps"] = double(ImportLines * ImportLampsPerLine);
    state.counters["labelChars"] = double(labelChars);
    state.counters["undoable"] = undoable;
    state.counters["historyMiB"] = historyMiB;
}
BENCHMARK(BM_EditOfLampsSharingALabel)->Arg(0)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
