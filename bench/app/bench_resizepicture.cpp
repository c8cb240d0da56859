// The first picture at a window size not drawn before: a main window of 1600 x 900 with a wired design
// shown and fitted (a window of its own each repetition, so that nothing of the new size was made yet)
// is resized to the size of the benchmark's arguments, and the GUI thread's work until the window has
// settled is timed. Counters (each the median over the repetitions):
//   longest_ms   the longest a 2 ms probe timer on the GUI thread waited: how long input waited;
//   wall_ms      from the resize until the end of the last work the event loop did for it;
//   cpu_ms       the GUI thread's own processor time in that span, which a busy machine does not change;
//   whole_ms, whole_cpu_ms   the same for a whole picture of the scene drawn again at that size right
//                after, which needs nothing new: what the new size itself costs is the difference.
// Needs a display of at least the largest size (for example Xvfb -screen 0 2600x1500x24); the window
// is never larger than the screen's free area would let a window manager make it.
#include "../storage/WiredDesign.h"
#include "CanvasBenchDocuments.h"
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "session/ProjectSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace orvane;

namespace {

// The colour the program gives a lamp it places.
constexpr Color LampColor{30, 144, 255, 255, 0};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Settled {
    double wallMs = 0;
    double cpuMs = 0;
    double longestMs = 0;
};

struct Fixture {
    explicit Fixture(std::uint64_t lamps)
    {
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        window->resize(1600, 900);
        window->show();
        canvas = window->findChild<LightCanvasWidget*>();
        if (!canvas)
            throw std::runtime_error("no canvas");
        QObject::connect(canvas, &LightCanvasWidget::frameSwapped, canvas, [this] { ++frames; });
        clock.start();
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(2);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - probeLast);
            probeLast = now;
        });
        probe.start();
        ProjectSession& session = window->projectSession();
        session.adoptRemoteProject(bench::wiredDesign(lamps, 1000, LampColor));
        session.keepRemoteProject();
        settle();
        canvas->fitToContent();
        settle();
    }

    // Runs the event loop until it has had nothing to do for 150 ms, timed from `started` (the wall
    // clock and the GUI thread's processor time when the cause was given).
    Settled settle(const QElapsedTimer& started, double cpuAtStart)
    {
        qint64 busyUntil = started.nsecsElapsed();
        double cpuUntil = threadCpuMs();
        probeLast = clock.nsecsElapsed() - busyUntil;
        longest = 0;
        for (;;) {
            const qint64 before = started.nsecsElapsed();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 after = started.nsecsElapsed();
            if (after - before > 1'000'000) {
                busyUntil = after;
                cpuUntil = threadCpuMs();
            }
            if (after - busyUntil > 150'000'000)
                return {double(busyUntil) / 1e6, cpuUntil - cpuAtStart, double(longest) / 1e6};
            if (after - before < 1'000'000)
                QThread::msleep(1);
        }
    }
    Settled settle()
    {
        QElapsedTimer started;
        started.start();
        return settle(started, threadCpuMs());
    }

    std::unique_ptr<MainWindow> window;
    LightCanvasWidget* canvas = nullptr;
    int frames = 0;
    QElapsedTimer clock;
    QTimer probe;
    qint64 probeLast = 0;
    qint64 longest = 0; // ns, of the last settle()
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[(values.size() - 1) / 2];
}

void BM_FirstPictureAtNewSize(benchmark::State& state)
{
    const QSize target(int(state.range(1)), int(state.range(2)));
    std::vector<double> longest, wall, cpu, wholeWall, wholeCpu;
    for (auto _ : state) {
        state.PauseTiming();
        Fixture shown(std::uint64_t(state.range(0)));
        state.ResumeTiming();
        const int before = shown.frames;
        QElapsedTimer started;
        started.start();
        const double cpuAtStart = threadCpuMs();
        shown.window->resize(target);
        const Settled resized = shown.settle(started, cpuAtStart);
        if (shown.frames == before || shown.canvas->width() <= 1000) {
            state.SkipWithError("the canvas drew no picture at the new size");
            break;
        }
        state.SetIterationTime(resized.wallMs / 1e3);
        longest.push_back(resized.longestMs);
        wall.push_back(resized.wallMs);
        cpu.push_back(resized.cpuMs);
        QElapsedTimer again;
        again.start();
        const double cpuAgain = threadCpuMs();
        shown.canvas->redrawScene();
        const Settled whole = shown.settle(again, cpuAgain);
        wholeWall.push_back(whole.wallMs);
        wholeCpu.push_back(whole.cpuMs);
    }
    state.counters["longest_ms"] = median(longest);
    state.counters["wall_ms"] = median(wall);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["whole_ms"] = median(wholeWall);
    state.counters["whole_cpu_ms"] = median(wholeCpu);
}
BENCHMARK(BM_FirstPictureAtNewSize)
    ->ArgNames({"lamps", "width", "height"})
    ->Args({100000, 1920, 1080})
    ->Args({100000, 2560, 1440})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return canvasbench::runCanvasBenchmarks(argc, argv);
}
