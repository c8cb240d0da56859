// What the GUI thread pays to show a project that was just read: from the loaded document handed
// to the session until a 1280 x 800 canvas (software OpenGL) has drawn its first frame, fitted
// (for a large scene taken over, drawn at the next turn of the event loop, that turn included).
// "Built here" is the canvas building the scene itself on the GUI thread; "taken" is the canvas
// taking a scene built beforehand, as the open's worker does it, whose time ("workerMs") is
// reported beside it but not counted. Either from an empty project or replacing one of the same
// size. Counters split the time into the swap (the session takes the document, the canvas builds or
// takes its scene) and the first frame, with a second frame (untimed) beside it: the first one also
// uploads the vertices. Ratios taken / built here follow the table. Then the same for the swap of a
// DXF import. Needs a display (for example under Xvfb).
#include "../RatioReporter.h"
#include "CanvasBenchDocuments.h"
#include "app/ApplicationEntry.h"
#include "app/canvas/CanvasSceneOffer.h"
#include "app/canvas/LightCanvasWidget.h"
#include "session/ProjectSession.h"
#include "storage/VqxRepository.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace orvane;
using namespace orvane::canvasbench;

namespace {

// The layout of `count` lamps as a project file, written once.
QString layoutFile(std::int64_t count)
{
    static QTemporaryDir folder;
    static std::map<std::int64_t, QString> written;
    if (const auto found = written.find(count); found != written.end())
        return found->second;
    const QString path = folder.filePath(QStringLiteral("layout-%1.vqx").arg(count));
    const ProjectSaveResult saved = VqxRepository().save(path, layout(count), {});
    if (!saved.ok)
        return {};
    return written[count] = path;
}

// A session shown on a canvas the way the main window shows it: once per group of changes.
// The canvas is made in the program's multisampled format.
struct ShownSession {
    struct CanvasFormat {
        CanvasFormat() { installCanvasSurfaceFormat(); }
    } canvasFormat;
    ProjectSession session;
    LightCanvasWidget canvas;

    ShownSession()
    {
        QObject::connect(&session, &ProjectSession::changesNotified, &canvas, [this] {
            const ProjectDocument document = session.document();
            canvas.setDocument(&document);
        });
        canvas.resize(1280, 800);
        canvas.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(canvas.grabFramebuffer());
    }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: lamps, scene taken (1) or built here (0), replacing a project of the same size (1).
void BM_FirstShowAfterOpen(benchmark::State& state)
{
    const std::int64_t lamps = state.range(0);
    const bool taken = state.range(1) != 0;
    const bool replacing = state.range(2) != 0;
    const QString path = layoutFile(lamps);
    if (path.isEmpty()) {
        state.SkipWithError("the layout could not be saved");
        return;
    }
    auto shown = std::make_unique<ShownSession>();
    double workerSeconds = 0, swapSeconds = 0, firstFrameSeconds = 0, nextFrameSeconds = 0;
    for (auto _ : state) {
        if (!replacing)
            shown = std::make_unique<ShownSession>(); // a canvas that never showed a project
        ProjectLoadResult loaded = VqxRepository().load(path);
        if (!loaded.document) {
            state.SkipWithError(qPrintable(loaded.error));
            break;
        }
        std::unique_ptr<CanvasScene> scene;
        if (taken) {
            const auto buildStart = std::chrono::steady_clock::now();
            scene = shown->canvas.sceneBuilder()(*loaded.document);
            workerSeconds += secondsSince(buildStart);
        }

        const auto start = std::chrono::steady_clock::now();
        if (scene)
            shown->canvas.offerScene(std::move(scene));
        QString error;
        if (!shown->session.openLoadedProject(path, std::move(loaded), 0, &error, nullptr, false)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        swapSeconds += secondsSince(start);
        shown->canvas.fitToContent();
        const auto frameStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(shown->canvas.grabFramebuffer());
        // A large scene taken over is drawn at the next turn of the event loop; the frames before
        // show the last picture. The first frame is the one that draws the new scene.
        bool drawn = shown->canvas.lastSceneDraw() == LightCanvasWidget::SceneDraw::Whole;
        while (!drawn) {
            QApplication::processEvents();
            drawn = shown->canvas.lastSceneDraw() == LightCanvasWidget::SceneDraw::Whole;
            if (!drawn) {
                benchmark::DoNotOptimize(shown->canvas.grabFramebuffer());
                drawn = shown->canvas.lastSceneDraw() == LightCanvasWidget::SceneDraw::Whole;
            }
        }
        firstFrameSeconds += secondsSince(frameStart);
        state.SetIterationTime(secondsSince(start));
        // Untimed: the same frame again, which uploads nothing, to tell the upload from the drawing.
        const auto nextStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(shown->canvas.grabFramebuffer());
        nextFrameSeconds += secondsSince(nextStart);

        if (shown->canvas.scene().lastUpdate().rebuilt == taken) {
            state.SkipWithError("the canvas did not show the scene the way this case asks for");
            break;
        }
    }
    if (state.iterations() > 0) {
        const auto perIterationMs = [&state](double seconds) { return seconds * 1000 / double(state.iterations()); };
        // The swap: the session takes the document and the canvas builds or takes its scene.
        state.counters["swapMs"] = perIterationMs(swapSeconds);
        state.counters["firstFrameMs"] = perIterationMs(firstFrameSeconds);
        state.counters["nextFrameMs"] = perIterationMs(nextFrameSeconds);
        if (taken)
            state.counters["workerMs"] = perIterationMs(workerSeconds);
    }
}
BENCHMARK(BM_FirstShowAfterOpen)
    ->ArgNames({"lamps", "taken", "replacing"})
    ->ArgsProduct({{1000000, 2000000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// A DXF import's swap on the GUI thread, replacing a project of the same size: "built here" is
// importReadDxf, which builds the project from the read drawing and lets the canvas build its scene
// on this thread; "taken" is the import job's way, whose worker builds both (reported as "workerMs",
// not counted) before the commit. Arguments: lamps, scene taken (1) or built here (0).
void BM_DxfImportSwap(benchmark::State& state)
{
    const std::int64_t lamps = state.range(0);
    const bool taken = state.range(1) != 0;
    // The lines as the reader hands them over: no persistent lamp ids yet.
    const LightGraphList& lines = *layout(lamps).graphs;
    std::vector<LightGraph> drawing(lines.begin(), lines.end());
    for (LightGraph& graph : drawing) {
        for (LightPoint& point : graph.points)
            point.lampId = 0;
    }
    const auto read = [&drawing] {
        DxfImportResult result;
        result.graphs = drawing;
        return result;
    };
    const QString path = QStringLiteral("drawing.dxf");
    ShownSession shown;
    DxfImportServices services;
    services.importDrawing = [](const DxfImportRequest&) { return DxfImportResult(); };
    shown.session.setDxfImportServices(services);
    QString error;
    if (!shown.session.importReadDxf(path, read(), 10, 2, &error, nullptr, DxfImportMode::GeometrySampling, false,
                                     nullptr)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const SceneOffer offer = canvasSceneOffer(&shown.canvas);
    double workerSeconds = 0;
    for (auto _ : state) {
        DxfImportResult result = read();
        std::optional<ProjectSession::PreparedDxfImport> prepared;
        std::unique_ptr<PreparedScene> scene;
        if (taken) {
            const auto workerStart = std::chrono::steady_clock::now();
            prepared = shown.session.prepareDxfImport(path, 10, 2, DxfImportMode::GeometrySampling, false,
                                                      nullptr)(std::move(result));
            scene = offer.build()(prepared->document);
            workerSeconds += secondsSince(workerStart);
        }
        const auto start = std::chrono::steady_clock::now();
        bool done = false;
        if (taken) {
            const SceneOfferScope offered(offer, std::move(scene));
            done = shown.session.commitDxfImport(std::move(*prepared), &error, nullptr);
        } else {
            done = shown.session.importReadDxf(path, std::move(result), 10, 2, &error, nullptr,
                                               DxfImportMode::GeometrySampling, false, nullptr);
        }
        state.SetIterationTime(secondsSince(start));
        if (!done) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        if (shown.canvas.scene().lastUpdate().rebuilt == taken) {
            state.SkipWithError("the canvas did not show the scene the way this case asks for");
            break;
        }
    }
    if (taken && state.iterations() > 0)
        state.counters["workerMs"] = workerSeconds * 1000 / double(state.iterations());
}
BENCHMARK(BM_DxfImportSwap)
    ->ArgNames({"lamps", "taken"})
    ->ArgsProduct({{1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    installCanvasSurfaceFormat();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* lamps : {"1000000", "2000000"}) {
        for (const char* replacing : {"0", "1"}) {
            const std::string prefix = std::string("BM_FirstShowAfterOpen/lamps:") + lamps;
            const std::string suffix = std::string("/replacing:") + replacing + "/iterations:5/manual_time";
            const auto built = reporter.times.find(prefix + "/taken:0" + suffix);
            const auto taken = reporter.times.find(prefix + "/taken:1" + suffix);
            if (built != reporter.times.end() && taken != reporter.times.end() && built->second > 0)
                std::printf("first show, %s lamps, replacing %s: taken / built here = %.3f\n", lamps, replacing,
                            reporter.ratio(taken->first, built->first));
        }
    }
    const auto built = reporter.times.find("BM_DxfImportSwap/lamps:1000000/taken:0/iterations:5/manual_time");
    const auto taken = reporter.times.find("BM_DxfImportSwap/lamps:1000000/taken:1/iterations:5/manual_time");
    if (built != reporter.times.end() && taken != reporter.times.end() && built->second > 0)
        std::printf("DXF import swap, 1000000 lamps: taken / built here = %.3f\n",
                    reporter.ratio(taken->first, built->first));
    benchmark::Shutdown();
    return 0;
}
