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
#include "CanvasBenchDocuments.h"
#include "WatchedMainWindow.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

using namespace orvane;

namespace {

using benchwindow::threadCpuMs;

struct Settled {
    double wallMs = 0;
    double cpuMs = 0;
    double longestMs = 0;
};

struct Fixture : benchwindow::WatchedMainWindow {
    explicit Fixture(std::uint64_t lamps) { showWiredDesign(lamps); }

    // Settles the window (see WatchedMainWindow::settle()), timed from `started`: the wall clock and
    // the GUI thread's processor time when the cause was given. Not before a picture came after
    // `framesBefore`: the buffers of a new size are made on a worker, on a busy machine for longer than
    // the event loop's quiet span.
    Settled settle(const QElapsedTimer& started, double cpuAtStart, int framesBefore)
    {
        SettledAt settled = WatchedMainWindow::settle(started);
        qint64 longestOfAll = longest;
        for (int round = 0; frames == framesBefore && round < 40; ++round) {
            // Timed on: the quiet span just passed was no wait of the GUI thread.
            QElapsedTimer again;
            again.start();
            const qint64 offset = started.nsecsElapsed();
            const SettledAt more = WatchedMainWindow::settle(again);
            longestOfAll = std::max(longestOfAll, longest);
            settled = {offset + more.busyUntilNs, more.cpuUntilMs};
        }
        return {double(settled.busyUntilNs) / 1e6, settled.cpuUntilMs - cpuAtStart, double(longestOfAll) / 1e6};
    }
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
        const Settled resized = shown.settle(started, cpuAtStart, before);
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
        const int framesAgain = shown.frames;
        shown.canvas->redrawScene();
        const Settled whole = shown.settle(again, cpuAgain, framesAgain);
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
