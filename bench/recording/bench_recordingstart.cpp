// From the click on Start to the recording's first frame, on a quiet machine and with twice the cores busy.
//
// Needs an X11 display (for example `Xvfb :77 -screen 0 1280x1024x24 & DISPLAY=:77 bench_recordingstart`).
// Each iteration makes the recording service (as the recording panel does, which also begins learning what
// ffmpeg can encode), starts a recording of a 320 × 240 region at 25 fps without sound, waits for the
// recording's first frame (the moment ffmpeg has read the primer and the recording clock starts: the newest
// capture then is the video's first frame), records a second more, stops and waits for the saved file or the
// failure.
// Counters: first_frame_ms (mean time from the start call to the first frame, over the starts that got
// one), first_frame_max_ms, encoder_ms (the part of it from the start call until ffmpeg's process ran and had
// the primer: the screen's first frame and the process start; the rest is ffmpeg's own start), started (fraction of starts that got a first frame), saved (fraction saved).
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
    for (auto _ : state) {
        QTemporaryDir dir;
        std::atomic<qint64> clockStartNs{-1};
        std::atomic<qint64> encoderNs{-1};
        ScreenRecordingService::Seams seams;
        // Ticks are watched from the primer on; the clock starts once ffmpeg reads it.
        seams.watchTick = [&clockStartNs, &encoderNs](const ScreenRecordingService::Tick& tick) {
            qint64 none = -1;
            encoderNs.compare_exchange_strong(none, tick.clockNs);
            none = -1;
            if (tick.recordingNs >= 0)
                clockStartNs.compare_exchange_strong(none, tick.clockNs - tick.recordingNs);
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
            encoderMs.push_back(double(std::min(encoderNs.load(), clockStartNs.load()) - clickNs) / 1e6);
            state.SetIterationTime(firstFrameMs.back() / 1000.0);
            waitFor([&] { return !failure.isEmpty(); }, 1000);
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
