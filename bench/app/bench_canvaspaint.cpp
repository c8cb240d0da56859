// Canvas frames under the software OpenGL at 1280 x 800 with 100,000 and 1,000,000 lamps, in the
// program's own multisampled surface format: a whole frame drawn again, fitted and zoomed in,
// against an empty scene; selecting every lamp and clearing the selection, each against a fit; the
// first one-lamp selection of a freshly shown design (as a drag's first press makes it) against the
// same selection again, warm and after the caches were written over; the repaint after a one-lamp
// move (the scene update included); and the repaint that a dialog appearing over the canvas asks
// for, where nothing in the scene changed.
// Needs a display (for example under Xvfb).
#include "CanvasBenchDocuments.h"
#include "app/ApplicationEntry.h"
#include "app/canvas/LightCanvasWidget.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

using namespace orvane;
using namespace orvane::canvasbench;

namespace {

// A canvas made in the program's format.
std::unique_ptr<LightCanvasWidget> programCanvas()
{
    installCanvasSurfaceFormat();
    auto canvas = std::make_unique<LightCanvasWidget>();
    canvas->resize(1280, 800);
    return canvas;
}

void showFitted(LightCanvasWidget& canvas, const ProjectDocument& document)
{
    canvas.setDocument(&document);
    canvas.show();
    QApplication::processEvents();
    canvas.fitToContent();
}

// Runs the event loop until the canvas has put a new frame on screen.
void waitForFrame(LightCanvasWidget& canvas, const int& frames)
{
    const int before = frames;
    QElapsedTimer guard;
    guard.start();
    while (frames == before && guard.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    (void)canvas;
}

// Counts the canvas's frames put on screen into `frames`, shows `document` fitted and waits for that
// frame.
void showFittedCounting(LightCanvasWidget& canvas, const ProjectDocument& document, int& frames)
{
    QObject::connect(&canvas, &LightCanvasWidget::frameSwapped, &canvas, [&frames] { ++frames; });
    showFitted(canvas, document);
    canvas.update();
    waitForFrame(canvas, frames);
}

// Each frame is drawn whole and read back by grabFramebuffer, the same readback for every case.
void paintFrames(benchmark::State& state, std::int64_t lamps, bool zoomedIn, bool thinning = true)
{
    ProjectDocument empty;
    const ProjectDocument& document = lamps > 0 ? layout(lamps) : empty;
    const auto canvas = programCanvas();
    showFitted(*canvas, document);
    if (zoomedIn) {
        // Ten wheel notches into the middle: lamps about 80 pixels wide, labels shown.
        const QPointF centre(640, 400);
        for (int i = 0; i < 30; ++i) {
            QWheelEvent event(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas.get(), &event);
        }
    }
    canvas->setLampThinning(thinning);
    benchmark::DoNotOptimize(canvas->grabFramebuffer()); // first frame uploads the scene
    for (auto _ : state) {
        canvas->redrawScene();
        benchmark::DoNotOptimize(canvas->grabFramebuffer());
    }
    state.counters["zoom"] = canvas->zoom();
}

void BM_PaintEmpty(benchmark::State& state)
{
    paintFrames(state, 0, false);
}
BENCHMARK(BM_PaintEmpty)->Unit(benchmark::kMillisecond);

void BM_PaintFitted(benchmark::State& state)
{
    paintFrames(state, state.range(0), false);
}
BENCHMARK(BM_PaintFitted)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same with every lamp and segment drawn, however many share a pixel.
void BM_PaintFittedAllLamps(benchmark::State& state)
{
    paintFrames(state, state.range(0), false, false);
}
BENCHMARK(BM_PaintFittedAllLamps)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PaintZoomedIn(benchmark::State& state)
{
    paintFrames(state, state.range(0), true);
}
BENCHMARK(BM_PaintZoomedIn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The GUI thread's own processor time (ms), which the load of other programs does not change.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Every lamp selected, then none, then a whole picture of another view fitted again (a wheel notch
// out, then a fit, as a user's F key), each followed by a frame read back like the others: the
// counters give each one's mean time and the first two over the fit's, measured side by side, in
// wall time and in the GUI thread's own processor time.
void BM_SelectAllAndClearAgainstFit(benchmark::State& state)
{
    const auto canvas = programCanvas();
    showFitted(*canvas, layout(state.range(0)));
    benchmark::DoNotOptimize(canvas->grabFramebuffer());
    std::vector<PointId> all;
    for (const CanvasLamp& lamp : canvas->scene().lamps())
        all.push_back(lamp.id);
    const QPointF centre(640, 400);
    double select = 0, selectCpu = 0;
    double clear = 0, clearCpu = 0;
    double fit = 0, fitCpu = 0;
    std::size_t haloPoints = 0;
    QElapsedTimer timer;
    const auto timed = [&](double& total, double& cpu, const auto& change) {
        const double cpuBefore = threadCpuMs();
        timer.start();
        change();
        benchmark::DoNotOptimize(canvas->grabFramebuffer());
        total += double(timer.nsecsElapsed()) / 1e6;
        cpu += threadCpuMs() - cpuBefore;
    };
    for (auto _ : state) {
        timed(select, selectCpu, [&] { canvas->setSelection(all, false); });
        haloPoints = canvas->lastHaloPoints();
        timed(clear, clearCpu, [&] { canvas->clearSelection(); });
        state.PauseTiming();
        QWheelEvent event(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas.get(), &event);
        benchmark::DoNotOptimize(canvas->grabFramebuffer());
        state.ResumeTiming();
        timed(fit, fitCpu, [&] { canvas->fitToContent(); });
    }
    const double runs = double(state.iterations());
    state.counters["selectMs"] = select / runs;
    state.counters["clearMs"] = clear / runs;
    state.counters["fitMs"] = fit / runs;
    state.counters["selectPerFit"] = select / fit;
    state.counters["clearPerFit"] = clear / fit;
    state.counters["selectPerFitCpu"] = selectCpu / fitCpu;
    state.counters["clearPerFitCpu"] = clearCpu / fitCpu;
    state.counters["haloPoints"] = double(haloPoints);
}
BENCHMARK(BM_SelectAllAndClearAgainstFit)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Writes over a buffer larger than the processor's private caches, so that the next step finds
// neither the canvas's data nor its code there, as a gesture a person makes seconds after the last
// one does.
void evictCaches()
{
    static std::vector<char> buffer(std::size_t(64) << 20, 1);
    long sum = 0;
    for (std::size_t i = 0; i < buffer.size(); i += 64) {
        buffer[i] = char(buffer[i] + 1);
        sum += buffer[i];
    }
    benchmark::DoNotOptimize(sum);
}

// A design shown and fitted in a canvas of its own, its drawing warmed up as an open leaves it; then
// the first one-lamp selection (what a drag's first press draws) and, after clearing it, the same
// selection again, each until its frame is on screen; then, cleared again, once more after the
// caches were written over (evictCaches()). The repeat right after the clearing finds the data and
// code of that lamp's part of the picture still cached; the one after the caches were written over
// does not, as the first does not: first over that one comes nearer to the work a first gesture
// does and a later one does not, first over the warm repeat adds what the caches save. Counters: the
// mean wall and GUI-thread processor time of each, and the first over each repeat.
void BM_FirstLampSelectionAgainstAgain(benchmark::State& state)
{
    double firstWall = 0, againWall = 0, coldWall = 0, firstCpu = 0, againCpu = 0, coldCpu = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        const ProjectDocument& document = layout(state.range(0));
        const auto canvas = programCanvas();
        int frames = 0;
        showFittedCounting(*canvas, document, frames);
        canvas->warmUpDrawing();
        QElapsedTimer guard;
        guard.start();
        while (canvas->warmingUp() && guard.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const PointId lamp = canvas->scene().lamps()[canvas->scene().lamps().size() / 2].id;
        const auto timed = [&](double& wall, double& cpu) {
            const double cpuBefore = threadCpuMs();
            timer.start();
            canvas->setSelection({lamp}, false);
            waitForFrame(*canvas, frames);
            wall += double(timer.nsecsElapsed()) / 1e6;
            cpu += threadCpuMs() - cpuBefore;
        };
        timed(firstWall, firstCpu);
        canvas->clearSelection();
        waitForFrame(*canvas, frames);
        timed(againWall, againCpu);
        canvas->clearSelection();
        waitForFrame(*canvas, frames);
        evictCaches();
        timed(coldWall, coldCpu);
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["firstMs"] = firstWall / runs;
    state.counters["againMs"] = againWall / runs;
    state.counters["firstCpuMs"] = firstCpu / runs;
    state.counters["againCpuMs"] = againCpu / runs;
    state.counters["coldMs"] = coldWall / runs;
    state.counters["coldCpuMs"] = coldCpu / runs;
    state.counters["firstPerAgain"] = againWall > 0 ? firstWall / againWall : 0;
    state.counters["firstPerAgainCpu"] = againCpu > 0 ? firstCpu / againCpu : 0;
    state.counters["firstPerColdCpu"] = coldCpu > 0 ? firstCpu / coldCpu : 0;
}
BENCHMARK(BM_FirstLampSelectionAgainstAgain)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

// One lamp moved by a lamp spacing, as the owner hands the canvas the edited document: the time
// from the hand-over until the canvas has put the frame on screen, fitted.
void BM_RepaintAfterLampMove(benchmark::State& state)
{
    const std::int64_t lamps = state.range(0);
    ProjectDocument document = layout(lamps);
    const auto canvas = programCanvas();
    int frames = 0;
    showFittedCounting(*canvas, document, frames);
    std::size_t step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t line = (step * 7919) % document.graphs->size();
        LightGraph& graph = document.mutableGraph(line);
        LightPoint& point = graph.points[(step * 31) % graph.points.size()];
        point.y += (step % 2 == 0) ? Spacing / 2 : -Spacing / 2;
        ++step;
        state.ResumeTiming();
        canvas->setDocument(&document);
        waitForFrame(*canvas, frames);
    }
}
BENCHMARK(BM_RepaintAfterLampMove)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dialog shown over the fitted canvas, with a repaint of the canvas: the time until the canvas has
// put that frame on screen. Between runs the dialog goes and the canvas takes the focus
// back, untimed.
void BM_RepaintForDialog(benchmark::State& state)
{
    const auto canvas = programCanvas();
    int frames = 0;
    showFittedCounting(*canvas, layout(state.range(0)), frames);
    QDialog dialog(canvas.get());
    dialog.resize(420, 240);
    for (auto _ : state) {
        state.PauseTiming();
        canvas->setFocus();
        canvas->update();
        waitForFrame(*canvas, frames);
        state.ResumeTiming();
        dialog.show();
        dialog.activateWindow();
        dialog.setFocus();
        // A repaint the window system may still ask of the canvas (an expose), nothing in it changed.
        canvas->update();
        waitForFrame(*canvas, frames);
        state.PauseTiming();
        dialog.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RepaintForDialog)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runCanvasBenchmarks(argc, argv);
}
