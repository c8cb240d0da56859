// From the click on Start to the recording's first frame, on a quiet machine and with twice the cores busy.
//
// Needs an X11 display (for example `Xvfb :77 -screen 0 1280x1024x24 & DISPLAY=:77 bench_recordingstart`).
// Each iteration makes the recording service (as the recording panel does, which also begins learning what
// ffmpeg can encode), starts a recording of a 320 × 240 region at 25 fps without sound, waits for the
// recording's first frame (the screen's first capture, with which the recording clock starts), records a
// second more, stops and waits for the saved file or the failure.
// Counters: first_frame_ms (mean time from the start call to the first frame, over the starts that got
// one), first_frame_max_ms, encoder_ms (from the start call until ffmpeg's process ran and took the first
// frame into its pipe), dropped (mean frames dropped in the recorded second and a bit, which a slow start of
// ffmpeg costs), started (fraction of starts that got a first frame), saved (fraction saved).
// Each failure is printed with its text.
//
// With --busy, a second run keeps 2 × the cores busy with `stress-ng --cpu <2 × cores>` (Debian's package
// stress-ng), started by the benchmark and ended after it.
#include "../EventLoopWait.h"
#include "RecordingBenchSupport.h"
#include "recording/ScreenRecordingService.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

using namespace orvane;
using orvane::bench::waitFor;

namespace {

constexpr int Fps = 25;
const QRect Region(0, 0, 320, 240);

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// `count` CPU hogs from stress-ng for as long as it lives (none for 0).
class Stress {
public:
    explicit Stress(int count)
    {
        if (count <= 0)
            return;
        m_process.start(QStringLiteral("stress-ng"),
                        {QStringLiteral("--cpu"), QString::number(count), QStringLiteral("--timeout"),
                         QStringLiteral("3600s"), QStringLiteral("--quiet")});
        if (!m_process.waitForStarted(10000))
            qWarning("stress-ng did not start: %s", qPrintable(m_process.errorString()));
        QThread::msleep(2000); // its workers are spinning
    }
    ~Stress()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    Stress(const Stress&) = delete;
    Stress& operator=(const Stress&) = delete;

private:
    QProcess m_process;
};

void BM_ClickToFirstFrame(benchmark::State& state)
{
    const Stress stress(int(state.range(0)));
    int tried = 0;
    int started = 0;
    int saved = 0;
    std::vector<double> firstFrameMs;
    std::vector<double> encoderMs;
    std::vector<double> dropped;
    for (auto _ : state) {
        QTemporaryDir dir;
        std::atomic<qint64> clockStartNs{-1};
        std::atomic<qint64> encoderNs{-1};
        std::atomic<qint64> droppedFrames{0};
        ScreenRecordingService::Seams seams;
        // Ticks are watched from the clock's start on, which is the first frame's.
        seams.watchTick = [&clockStartNs, &encoderNs, &droppedFrames](const ScreenRecordingService::Tick& tick) {
            qint64 none = -1;
            if (tick.lastFrame >= 0)
                encoderNs.compare_exchange_strong(none, tick.clockNs);
            none = -1;
            if (tick.recordingNs >= 0)
                clockStartNs.compare_exchange_strong(none, tick.clockNs - tick.recordingNs);
            droppedFrames = tick.dropped;
        };
        ScreenRecordingService service(nullptr, seams);
        QString path;
        QString failure;
        orvane::bench::keepEnd(service, path, failure);
        ++tried;
        const qint64 clickNs = steadyNs();
        service.start(orvane::bench::silentRecording(Region, Fps, dir.filePath(QStringLiteral("out"))));
        waitFor([&] { return clockStartNs.load() >= 0 || !failure.isEmpty(); }, 60000);
        if (clockStartNs.load() >= 0) {
            ++started;
            firstFrameMs.push_back(double(clockStartNs.load() - clickNs) / 1e6);
            state.SetIterationTime(firstFrameMs.back() / 1000.0);
            waitFor([&] { return !failure.isEmpty(); }, 1000);
            waitFor([&] { return encoderNs.load() >= 0 || !failure.isEmpty(); }, 60000);
            if (encoderNs.load() >= 0)
                encoderMs.push_back(double(encoderNs.load() - clickNs) / 1e6);
            dropped.push_back(double(droppedFrames.load()));
        } else {
            state.SetIterationTime(60.0);
        }
        service.stop();
        waitFor([&] { return !path.isEmpty() || !failure.isEmpty(); }, 120000);
        if (!path.isEmpty())
            ++saved;
        else
            qWarning("start %d ended without a file: %s", tried, qPrintable(failure));
    }
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (const double value : values)
            sum += value;
        return values.empty() ? 0.0 : sum / double(values.size());
    };
    state.counters["first_frame_ms"] = mean(firstFrameMs);
    state.counters["encoder_ms"] = mean(encoderMs);
    state.counters["dropped"] = mean(dropped);
    state.counters["first_frame_max_ms"] =
        firstFrameMs.empty() ? 0.0 : *std::max_element(firstFrameMs.begin(), firstFrameMs.end());
    state.counters["started"] = tried > 0 ? double(started) / tried : 0.0;
    state.counters["saved"] = tried > 0 ? double(saved) / tried : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    bool busy = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0)
            busy = true;
        else
            rest.push_back(argv[i]);
    }
    auto* quiet = benchmark::RegisterBenchmark("BM_ClickToFirstFrame", BM_ClickToFirstFrame);
    quiet->ArgName("busy")->Arg(0);
    if (busy)
        quiet->Arg(2 * QThread::idealThreadCount());
    quiet->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
