// How long the main window stays frozen, in the program's surface formats under the software OpenGL,
// with a 1,000,000-lamp wired design (lamps in the colour the program places them in) shown fitted in
// a 1600 x 900 window: after a one-lamp move asked for by the canvas, while a dialog appears over the
// window, when the focus leaves the canvas, at the end of an open, when the read project (its scene
// built beforehand, as the open's worker does) is swapped in for the one shown, and for a whole
// picture of the fitted design, as a zoom asks for; and for a rubber band over the whole design that
// selects every lamp, and a click beside it that clears the selection, also at 100,000 lamps.
// The time is the wall time from the cause until the end of the last work the event loop did for
// it; `longest_ms` is the longest a 2 ms probe timer waited meanwhile (the worst repetition): how
// long input would have waited.
// Needs a display (for example under Xvfb).
#include "WatchedMainWindow.h"
#include "../storage/WiredDesign.h"
#include "app/ApplicationEntry.h"
#include "app/MainWindow.h"
#include "app/commands/ProjectOpen.h"
#include "app/canvas/CanvasSceneOffer.h"
#include "app/canvas/LightCanvasWidget.h"
#include "session/ProjectSession.h"
#include "storage/ProjectLoadResult.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace orvane;

namespace {

constexpr std::uint64_t Lamps = 1000000;
using benchwindow::LampColor;

struct Fixture : benchwindow::WatchedMainWindow {
    explicit Fixture(std::uint64_t lampCount)
        : lamps(lampCount)
    {
        showWiredDesign(lamps);
    }

    using WatchedMainWindow::settle;
    // Settles the window (see WatchedMainWindow::settle()); returns the seconds from `start` until
    // the end of the last work it did.
    double settle(const QElapsedTimer& start) { return double(WatchedMainWindow::settle(start).busyUntilNs) / 1e9; }

    std::uint64_t lamps = 0;
};

// The longest stall of each repetition, its worst over them.
void reportLongest(benchmark::State& state, const Fixture& shown, double& worst)
{
    worst = std::max(worst, double(shown.longest) / 1e6);
    state.counters["longest_ms"] = worst;
}

std::unique_ptr<Fixture> sharedFixture;

Fixture& fixture(std::uint64_t lamps = Lamps)
{
    if (!sharedFixture || sharedFixture->lamps != lamps) {
        sharedFixture.reset();
        sharedFixture = std::make_unique<Fixture>(lamps);
    }
    return *sharedFixture;
}

// A left-button press, move or release on the canvas at `at` (canvas pixels).
void sendMouse(LightCanvasWidget& canvas, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, canvas.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

// With the box tool, a band from corner to corner of the fitted canvas (every lamp), timed from the
// release, each time over a design with nothing selected (a band over a selection it repeats changes
// nothing on the canvas); then a click that clears the selection, timed from the press. Each until
// the window has drawn it. `slowest_ms` is the slowest repetition, the first gesture of the process
// included: the first gesture of a kind also pays for memory touched for the first time.
void selectAllAndClear(benchmark::State& state, bool clear)
{
    Fixture& shown = fixture(std::uint64_t(state.range(0)));
    LightCanvasWidget& canvas = *shown.canvas;
    canvas.setTool(LightCanvasWidget::Tool::BoxSelect);
    shown.settle();
    const QPointF first(1, 1);
    const QPointF last(canvas.width() - 2, canvas.height() - 2);
    double worst = 0;
    double slowest = 0;
    for (auto _ : state) {
        if (canvas.scene().selectedCount() != 0) {
            canvas.clearSelection();
            shown.settle();
        }
        const int before = shown.frames;
        sendMouse(canvas, QEvent::MouseButtonPress, first);
        sendMouse(canvas, QEvent::MouseMove, last);
        shown.settle();
        QElapsedTimer start;
        start.start();
        sendMouse(canvas, QEvent::MouseButtonRelease, last);
        double seconds = shown.settle(start);
        if (canvas.scene().selectedCount() != shown.lamps) {
            state.SkipWithError("the band did not select every lamp");
            break;
        }
        if (clear) {
            start.start();
            sendMouse(canvas, QEvent::MouseButtonPress, first);
            sendMouse(canvas, QEvent::MouseButtonRelease, first);
            seconds = shown.settle(start);
            if (canvas.scene().selectedCount() != 0) {
                state.SkipWithError("the click did not clear the selection");
                break;
            }
        }
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds * 1e3);
        state.counters["slowest_ms"] = slowest;
        reportLongest(state, shown, worst);
        if (shown.frames == before)
            state.SkipWithError("the canvas drew no frame");
    }
    canvas.clearSelection();
    canvas.setTool(LightCanvasWidget::Tool::Select);
    shown.settle();
}

void BM_FrozenOnSelectAll(benchmark::State& state)
{
    selectAllAndClear(state, false);
}
BENCHMARK(BM_FrozenOnSelectAll)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_FrozenOnClearingSelection(benchmark::State& state)
{
    selectAllAndClear(state, true);
}
BENCHMARK(BM_FrozenOnClearingSelection)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// One lamp moved half a spacing, as a drag on the canvas asks it, until the canvas shows it.
void BM_FrozenAfterLampMove(benchmark::State& state)
{
    Fixture& shown = fixture();
    std::uint64_t step = 0;
    double worst = 0;
    for (auto _ : state) {
        const int before = shown.frames;
        ++step;
        QElapsedTimer start;
        start.start();
        Q_EMIT shown.canvas->moveSelectedRequested({(step * 7919) % Lamps + 1}, step % 2 ? 5 : -5, 0);
        state.SetIterationTime(shown.settle(start));
        reportLongest(state, shown, worst);
        if (shown.frames == before)
            state.SkipWithError("the canvas drew no frame");
    }
}
BENCHMARK(BM_FrozenAfterLampMove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A dialog shown over the window (as the save dialog is), until it and the window are drawn.
void BM_FrozenAsDialogAppears(benchmark::State& state)
{
    Fixture& shown = fixture();
    QDialog dialog(shown.window.get());
    dialog.resize(600, 400);
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer start;
        start.start();
        dialog.show();
        dialog.activateWindow();
        state.SetIterationTime(shown.settle(start));
        reportLongest(state, shown, worst);
        dialog.hide();
        shown.window->activateWindow();
        shown.canvas->setFocus();
        shown.settle();
    }
}
BENCHMARK(BM_FrozenAsDialogAppears)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The focus going from the canvas to a text field of the window and back.
void BM_FrozenOnFocusChange(benchmark::State& state)
{
    Fixture& shown = fixture();
    QLineEdit* field = shown.window->findChild<QLineEdit*>();
    if (!field) {
        state.SkipWithError("no text field in the window");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        shown.canvas->setFocus();
        shown.settle();
        QElapsedTimer start;
        start.start();
        field->setFocus();
        state.SetIterationTime(shown.settle(start));
        reportLongest(state, shown, worst);
    }
}
BENCHMARK(BM_FrozenOnFocusChange)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The end of an open: the read project and its scene handed over, until the window has drawn it.
void BM_FrozenAsOpenSwapsIn(benchmark::State& state)
{
    Fixture& shown = fixture();
    const QString path = QDir::temp().filePath(QStringLiteral("windowstalls-open.vqx"));
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProjectLoadResult loaded;
        loaded.document = bench::wiredDesign(Lamps, 1000, LampColor);
        // A reader checks what it read on its worker, as the open's job does.
        loaded.validated = loaded.document->validate().empty();
        std::unique_ptr<CanvasScene> scene = shown.canvas->sceneBuilder()(*loaded.document);
        state.ResumeTiming();
        const int before = shown.frames;
        QElapsedTimer start;
        start.start();
        QString error;
        if (!showOpenedProject(shown.window->projectSession(), path, std::move(loaded), 0, false, &error, nullptr,
                               shown.canvas, std::move(scene), ShownSceneMode, shown.window.get())) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.SetIterationTime(shown.settle(start));
        reportLongest(state, shown, worst);
        if (shown.frames == before)
            state.SkipWithError("the canvas drew no frame");
    }
}
BENCHMARK(BM_FrozenAsOpenSwapsIn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A whole picture of the fitted design drawn again, as after a zoom.
void BM_FrozenOnWholeRedraw(benchmark::State& state)
{
    Fixture& shown = fixture();
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer start;
        start.start();
        shown.canvas->redrawScene();
        state.SetIterationTime(shown.settle(start));
        reportLongest(state, shown, worst);
    }
}
BENCHMARK(BM_FrozenOnWholeRedraw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    installCanvasSurfaceFormat();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    sharedFixture.reset();
    benchmark::Shutdown();
    return 0;
}
