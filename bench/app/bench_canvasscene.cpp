// Canvas scene costs: full rebuilds (threaded, on one thread, the first of a new scene and the first
// after opening the design from its file) against a plain vertex fill, each reporting its ratio to
// that fill of the same layout as "xPlainFill"; an update after one lamp moved against a rebuild;
// selection and drag steps against a rebuild, and hit tests at 1,000,000 lamps against 1,000 lamps.
#include "CanvasBenchDocuments.h"
#include "app/canvas/CanvasScene.h"
#include "storage/VqxRepository.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>

using namespace orvane;
using namespace orvane::canvasbench;

namespace {

// What every rebuild must at least do: one vertex per lamp from the document, into an array that
// already held them (like the scene's, reused from one rebuild to the next).
void plainVertexFill(const ProjectDocument& document, std::vector<CanvasVertex>& vertices, std::size_t count)
{
    vertices.clear();
    vertices.reserve(count);
    for (const LightGraph& graph : *document.graphs) {
        for (const LightPoint& p : graph.points) {
            vertices.push_back(CanvasVertex{float(p.x), float(p.y), p.color.r / 255.0f, p.color.g / 255.0f,
                                            p.color.b / 255.0f, p.color.a / 255.0f, float(p.radius)});
        }
    }
    benchmark::DoNotOptimize(vertices.data());
}

void BM_PlainVertexFill(benchmark::State& state)
{
    const ProjectDocument& document = layout(state.range(0));
    std::vector<CanvasVertex> vertices(std::size_t(state.range(0)));
    for (auto _ : state)
        plainVertexFill(document, vertices, std::size_t(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Median seconds of the plain fill of `count` lamps, measured once per layout size.
double plainFillSeconds(std::int64_t count)
{
    static std::map<std::int64_t, double> measured;
    if (const auto found = measured.find(count); found != measured.end())
        return found->second;
    std::vector<CanvasVertex> vertices(static_cast<std::size_t>(count));
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        plainVertexFill(layout(count), vertices, std::size_t(count));
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return measured[count] = times[times.size() / 2];
}

// Times the timed part of each iteration on the wall clock, for the ratio to the plain fill.
class TimedPart {
public:
    void start() { m_start = std::chrono::steady_clock::now(); }
    void stop() { m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    // The time per iteration as a multiple of the plain fill of the same layout.
    void report(benchmark::State& state, std::int64_t count) const
    {
        if (state.iterations() > 0)
            state.counters["xPlainFill"] = m_seconds / double(state.iterations()) / plainFillSeconds(count);
    }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_seconds = 0;
};
BENCHMARK(BM_PlainVertexFill)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);

// Scene rebuild (lamps, labels, ports, segments, hit grid) plus the lamp vertex array, as after an
// edit: the scene already held a layout of that size, so its arrays are reused. Large scenes are
// rebuilt on several threads, so these runs are timed by the clock on the wall.
void sceneRebuild(benchmark::State& state, std::size_t minLampsPerTask)
{
    const ProjectDocument& document = layout(state.range(0));
    CanvasScene scene;
    scene.setMinLampsPerTask(minLampsPerTask);
    scene.rebuild(&document, CanvasDisplayMode::Design);
    TimedPart timed;
    for (auto _ : state) {
        timed.start();
        scene.rebuild(&document, CanvasDisplayMode::Design);
        benchmark::DoNotOptimize(scene.takeLampVertexChanges());
        benchmark::DoNotOptimize(scene.lampVertices().data());
        timed.stop();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    timed.report(state, state.range(0));
}

void BM_SceneRebuild(benchmark::State& state)
{
    sceneRebuild(state, CanvasScene::DefaultMinLampsPerTask);
}
BENCHMARK(BM_SceneRebuild)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same rebuild in one run on the calling thread, for comparison.
void BM_SceneRebuildOneThread(benchmark::State& state)
{
    sceneRebuild(state, std::size_t(1) << 40);
}
BENCHMARK(BM_SceneRebuildOneThread)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first rebuild of a new scene, as after opening a design: every array is allocated and its
// memory touched for the first time.
void BM_FirstSceneRebuild(benchmark::State& state)
{
    const ProjectDocument& document = layout(state.range(0));
    TimedPart timed;
    for (auto _ : state) {
        timed.start();
        std::optional<CanvasScene> scene(std::in_place);
        scene->rebuild(&document, CanvasDisplayMode::Design);
        benchmark::DoNotOptimize(scene->lampVertices().data());
        timed.stop();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    timed.report(state, state.range(0));
}
BENCHMARK(BM_FirstSceneRebuild)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first rebuild after opening the design from its project file (untimed): the document's lines
// are fresh allocations of the reader, the scene is new.
void BM_FirstRebuildAfterOpen(benchmark::State& state)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("layout-%1.vqx").arg(state.range(0)));
    const ProjectSaveResult saved = VqxRepository().save(path, layout(state.range(0)), {});
    if (!saved.ok) {
        state.SkipWithError(qPrintable(saved.error));
        return;
    }
    TimedPart timed;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ProjectLoadResult> opened(VqxRepository().load(path));
        if (!opened->document) {
            state.SkipWithError(qPrintable(opened->error));
            break;
        }
        state.ResumeTiming();
        timed.start();
        std::optional<CanvasScene> scene(std::in_place);
        scene->rebuild(&*opened->document, CanvasDisplayMode::Design);
        benchmark::DoNotOptimize(scene->lampVertices().data());
        timed.stop();
        state.PauseTiming();
        scene.reset();
        opened.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    timed.report(state, state.range(0));
}
BENCHMARK(BM_FirstRebuildAfterOpen)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Bringing the scene to a document in which one lamp moved (a different line each time, the first
// half of them wired), as after a drag; "xRebuild" is its time as a multiple of a full rebuild of the
// same layout, measured alongside.
void BM_SceneUpdateOneLampMoved(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    ProjectDocument document = layout(count);
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    scene.takeLampVertexChanges();
    scene.takeLineVertexChanges();
    const std::size_t lines = document.graphs->size();
    std::size_t step = 0;
    double updateSeconds = 0, rebuildSeconds = 0;
    std::int64_t rebuilds = 0;
    for (auto _ : state) {
        ++step;
        LightPoint& point = document.mutableGraph((step * 7919) % lines).points[(step * 104729) % LampsPerLine];
        point.x += 0.5;
        point.y += Spacing * 1.5; // into another cell
        const auto start = std::chrono::steady_clock::now();
        scene.update(&document, CanvasDisplayMode::Design);
        benchmark::DoNotOptimize(scene.takeLampVertexChanges());
        benchmark::DoNotOptimize(scene.takeLineVertexChanges());
        updateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (scene.lastUpdate().rebuilt) {
            state.SkipWithError("the update rebuilt everything");
            break;
        }
        if (step % 8 == 0) {
            // Untimed: the full rebuild of the same document, for the ratio.
            state.PauseTiming();
            CanvasScene full;
            full.rebuild(&document, CanvasDisplayMode::Design);
            const auto rebuildStart = std::chrono::steady_clock::now();
            full.rebuild(&document, CanvasDisplayMode::Design);
            benchmark::DoNotOptimize(full.takeLampVertexChanges());
            rebuildSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - rebuildStart).count();
            ++rebuilds;
            state.ResumeTiming();
        }
    }
    if (rebuilds > 0 && state.iterations() > 0)
        state.counters["xRebuild"] = (updateSeconds / double(state.iterations())) / (rebuildSeconds / double(rebuilds));
}
BENCHMARK(BM_SceneUpdateOneLampMoved)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(64);

std::vector<PointId> everyThousandth(std::int64_t count, std::uint64_t offset)
{
    std::vector<PointId> ids;
    for (std::int64_t i = 0; i < 1000; ++i)
        ids.push_back(PointId(i * (count / 1000) + 1 + offset));
    return ids;
}

// Selecting 1,000 other lamps of 1,000,000: 2,000 vertices change.
void BM_SelectionChange(benchmark::State& state)
{
    const std::int64_t count = 1000000;
    CanvasScene scene;
    scene.rebuild(&layout(count), CanvasDisplayMode::Design);
    scene.takeLampVertexChanges();
    const std::vector<PointId> a = everyThousandth(count, 0), b = everyThousandth(count, 1);
    bool flip = false;
    for (auto _ : state) {
        scene.setSelectionByIds(flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(scene.takeLampVertexChanges());
    }
}
BENCHMARK(BM_SelectionChange)->Unit(benchmark::kMicrosecond);

// One drag step of 1,000 selected lamps of 1,000,000: their vertices and the segments at their ends.
void BM_DragStep(benchmark::State& state)
{
    const std::int64_t count = 1000000;
    CanvasScene scene;
    scene.rebuild(&layout(count), CanvasDisplayMode::Design);
    scene.setSelectionByIds(everyThousandth(count, 0));
    scene.takeLampVertexChanges();
    scene.takeLineVertexChanges();
    scene.beginDrag();
    double dx = 0;
    for (auto _ : state) {
        dx += 1;
        scene.moveDragged(dx, dx / 2);
        benchmark::DoNotOptimize(scene.takeLampVertexChanges());
        benchmark::DoNotOptimize(scene.takeLineVertexChanges());
    }
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

// Hit tests at random points of the layout, or (local) of one 300 x 10-unit window as
// a user's clicks would be; the cells visited per query are the same at any lamp count.
void hitTests(benchmark::State& state, bool local)
{
    const std::int64_t count = state.range(0);
    CanvasScene scene;
    scene.rebuild(&layout(count), CanvasDisplayMode::Design);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, local ? 300 : (LampsPerLine - 1) * Spacing);
    std::uniform_real_distribution<double> y(0, local ? 10 : (count / LampsPerLine - 1) * Spacing);
    std::vector<QPointF> queries;
    for (int i = 0; i < 4096; ++i)
        queries.emplace_back(x(random), y(random));
    std::size_t next = 0, hits = 0;
    for (auto _ : state) {
        const QPointF& q = queries[next++ & 4095];
        hits += scene.hitTest(q.x(), q.y(), 1.0).has_value();
    }
    benchmark::DoNotOptimize(hits);
}

void BM_HitTest(benchmark::State& state)
{
    hitTests(state, false);
}
BENCHMARK(BM_HitTest)->Arg(1000)->Arg(1000000);

void BM_HitTestLocal(benchmark::State& state)
{
    hitTests(state, true);
}
BENCHMARK(BM_HitTestLocal)->Arg(1000)->Arg(1000000);

} // namespace

BENCHMARK_MAIN();
