// One canvas frame under the software OpenGL at 1280 x 800 with 100,000 and 1,000,000 lamps,
// fitted and zoomed in, against an empty scene. Needs a display (for example under Xvfb).
#include "CanvasBenchDocuments.h"
#include "app/canvas/LightCanvasWidget.h"

#include <QApplication>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

using namespace orvane;
using namespace orvane::canvasbench;

namespace {

// Each frame is drawn and read back by grabFramebuffer, the same readback for every case.
void paintFrames(benchmark::State& state, std::int64_t lamps, bool zoomedIn)
{
    ProjectDocument empty;
    const ProjectDocument& document = lamps > 0 ? layout(lamps) : empty;
    LightCanvasWidget canvas;
    canvas.resize(1280, 800);
    canvas.setDocument(&document);
    canvas.show();
    QApplication::processEvents();
    canvas.fitToContent();
    if (zoomedIn) {
        // Ten wheel notches into the middle: lamps about 80 pixels wide, labels shown.
        const QPointF centre(640, 400);
        for (int i = 0; i < 30; ++i) {
            QWheelEvent event(centre, canvas.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&canvas, &event);
        }
    }
    benchmark::DoNotOptimize(canvas.grabFramebuffer()); // first frame uploads the scene
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas.grabFramebuffer());
    state.counters["zoom"] = canvas.zoom();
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

void BM_PaintZoomedIn(benchmark::State& state)
{
    paintFrames(state, state.range(0), true);
}
BENCHMARK(BM_PaintZoomedIn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
