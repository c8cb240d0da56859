// What one canvas picture costs at 1280 x 800, 1920 x 1080 and 3840 x 2160 with 100,000 lamps, in
// the program's own multisampled surface format: a fit (a whole new picture), a one-lamp move (the
// owner hands the canvas the edited document) and a selection change (one lamp selected, then
// none). Each is timed from the change until the canvas has put the picture on screen; the counters
// give the bytes read back from OpenGL and the pixels copied from the kept picture per picture beside
// the whole picture's. The first small change after a whole picture is timed apart (firstChangeMs),
// untimed in the repeated ones. Then the first picture after the window grows from 1600 x 900 to
// 1920 x 1080 or 2560 x 1440 (a size whose framebuffers are made for it), with the longest turn of
// the event loop meanwhile. Needs a display (for example under Xvfb) at least as large as the canvas.
#include "CanvasBenchDocuments.h"
#include "app/canvas/LightCanvasWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace orvane;
using namespace orvane::canvasbench;

namespace {

constexpr std::array<QSize, 3> Sizes = {QSize(1280, 800), QSize(1920, 1080), QSize(3840, 2160)};
constexpr std::int64_t Lamps = 100000;

enum Change { Fit, LampMove, Selection };

// Runs the event loop until the canvas has put a new picture on screen.
void waitForPicture(const int& pictures)
{
    const int before = pictures;
    QElapsedTimer guard;
    guard.start();
    while (pictures == before && guard.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until no picture has come for a while: a picture still on its way (asked for by
// the last change, or a repaint after it) would otherwise end the next change's wait early.
void settle(const int& pictures)
{
    QElapsedTimer quiet;
    quiet.start();
    int seen = pictures;
    while (quiet.elapsed() < 50) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pictures != seen) {
            seen = pictures;
            quiet.restart();
        }
    }
}

// A canvas of `size` showing `document` fitted, its pictures counted in `pictures` from now on, once
// it has settled.
std::unique_ptr<LightCanvasWidget> shownFitted(const ProjectDocument& document, QSize size, int& pictures)
{
    auto canvas = std::make_unique<LightCanvasWidget>();
    canvas->resize(size);
    QObject::connect(canvas.get(), &LightCanvasWidget::frameSwapped, canvas.get(), [&pictures] { ++pictures; });
    canvas->setDocument(&document);
    canvas->show();
    QApplication::processEvents();
    canvas->fitToContent();
    canvas->update();
    waitForPicture(pictures);
    settle(pictures);
    return canvas;
}

// Makes `change` (the lamp move edits `document` first), untimed here.
void makeChange(LightCanvasWidget& canvas, ProjectDocument& document, Change change, std::size_t step, PointId someLamp)
{
    if (change == LampMove) {
        const std::size_t line = (step * 7919) % document.graphs->size();
        LightGraph& graph = document.mutableGraph(line);
        LightPoint& point = graph.points[(step * 31) % graph.points.size()];
        point.y += (step % 2 == 0) ? Spacing / 2 : -Spacing / 2;
    }
    if (change == Fit)
        canvas.fitToContent();
    else if (change == LampMove)
        canvas.setDocument(&document);
    else if (step % 2 == 0)
        canvas.setSelection({someLamp}, false);
    else
        canvas.clearSelection();
}

void pictureCost(benchmark::State& state, Change change)
{
    const QSize size = Sizes[std::size_t(state.range(0))];
    ProjectDocument document = layout(Lamps);
    int pictures = 0;
    const auto canvas = shownFitted(document, size, pictures);
    const PointId someLamp = canvas->scene().lamps()[canvas->scene().lamps().size() / 2].id;
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    std::size_t step = 0;
    if (change != Fit) {
        // The first small change, on its own: what it makes once is not every change's cost.
        QElapsedTimer first;
        first.start();
        makeChange(*canvas, document, change, step++, someLamp);
        waitForPicture(pictures);
        state.counters["firstChangeMs"] = double(first.nsecsElapsed()) / 1e6;
        settle(pictures);
    }
    std::uint64_t bytes = 0;
    std::uint64_t copied = 0;
    std::int64_t measured = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (change == Fit) {
            // A wheel notch out, untimed, so that the fit draws a whole picture of another view.
            QWheelEvent event(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas.get(), &event);
            waitForPicture(pictures);
            settle(pictures);
        }
        const std::uint64_t before = canvas->readBackBytes();
        const std::uint64_t copiedBefore = canvas->keptPixelsCopied();
        state.ResumeTiming();
        makeChange(*canvas, document, change, step, someLamp);
        waitForPicture(pictures);
        state.PauseTiming();
        settle(pictures);
        bytes += canvas->readBackBytes() - before;
        copied += canvas->keptPixelsCopied() - copiedBefore;
        ++measured;
        ++step;
        state.ResumeTiming();
    }
    const double whole =
        double(size.width()) * size.height() * canvas->devicePixelRatio() * canvas->devicePixelRatio() * 4;
    state.counters["readBackBytes"] = measured > 0 ? double(bytes) / double(measured) : 0;
    state.counters["readBackPerWhole"] = measured > 0 ? double(bytes) / double(measured) / whole : 0;
    state.counters["keptCopiedPerWhole"] = measured > 0 ? double(copied) * 4 / double(measured) / whole : 0;
    state.SetLabel(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
}

void BM_PictureFit(benchmark::State& state)
{
    pictureCost(state, Fit);
}
BENCHMARK(BM_PictureFit)->DenseRange(0, 2)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureLampMove(benchmark::State& state)
{
    pictureCost(state, LampMove);
}
BENCHMARK(BM_PictureLampMove)->DenseRange(0, 2)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureSelection(benchmark::State& state)
{
    pictureCost(state, Selection);
}
BENCHMARK(BM_PictureSelection)->DenseRange(0, 2)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the event loop until the canvas has put a new picture on screen; returns the longest single
// turn of the loop meanwhile (ms): what input would have waited for at most.
double longestTurnUntilPicture(const int& pictures)
{
    const int before = pictures;
    QElapsedTimer guard;
    guard.start();
    QElapsedTimer turn;
    qint64 longest = 0;
    while (pictures == before && guard.elapsed() < 20000) {
        turn.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, turn.nsecsElapsed());
    }
    return double(longest) / 1e6;
}

// The window grows from 1600 x 900 to the size asked for (untimed back to 1600 x 900 between runs):
// the time from the resize until the canvas has put its first picture of that size on screen, and the
// longest turn of the event loop meanwhile.
void BM_FirstPictureAtNewSize(benchmark::State& state)
{
    constexpr QSize From(1600, 900);
    const QSize to = state.range(0) == 0 ? QSize(1920, 1080) : QSize(2560, 1440);
    const ProjectDocument& document = layout(Lamps);
    int pictures = 0;
    const auto canvas = shownFitted(document, From, pictures);
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        canvas->resize(From);
        waitForPicture(pictures);
        settle(pictures);
        state.ResumeTiming();
        canvas->resize(to);
        const double turn = longestTurnUntilPicture(pictures);
        state.PauseTiming();
        longest = std::max(longest, turn);
        settle(pictures);
        state.ResumeTiming();
    }
    state.counters["longestTurnMs"] = longest;
    state.SetLabel(QStringLiteral("%1x%2").arg(to.width()).arg(to.height()).toStdString());
}
BENCHMARK(BM_FirstPictureAtNewSize)->DenseRange(0, 1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runCanvasBenchmarks(argc, argv);
}
