// Music analysis against the work it cannot avoid: the baseline windows five minutes of stereo audio every hop,
// runs the same 1024-point transform per channel and takes the log magnitudes, and nothing else. Measured
// against it: feeding, analysing the fed features, restoring them from the cache file, and a controller
// re-analysis with other settings.
#include "media/AnimationAudio.h"
#include "media/MediaTools.h"
#include "media/MusicAnalysisCache.h"
#include "media/MusicAnalysisController.h"
#include "media/MusicAnalyzer.h"

#include <QAudioBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace orvane;

namespace {

// The constructor builds the members in a chain: the file is decoded into samples, the samples
// feed the analyzer, and its snapshot is written to the cache file.
struct Music {
    QTemporaryDir dir;
    QString path;
    std::vector<float> samples; // interleaved stereo at 24000 Hz
    std::shared_ptr<MusicAnalyzer> fed;
    QString cache;

    Music()
    {
        path = dir.filePath(QStringLiteral("click-over-sine.wav"));
        QProcess process;
        // A quiet 220 Hz sine with a 10 ms burst of 1000 Hz every half second, which is 120 clicks
        // a minute and 600 over the 300 s. The source has one channel; "-ac 2" turns it into
        // stereo.
        process.start(bundledFfmpegPath(),
                      {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "aevalsrc='0.2*sin(2*PI*220*t)+if(lt(mod(t\\,0.5)\\,0.01)\\,0.6*sin(2*PI*1000*t)\\,0)'"
                       ":s=24000:d=300",
                       "-ac", "2", path});
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            qCritical("making the benchmark music failed: %s", process.readAllStandardError().constData());
            std::abort();
        }
        // Nothing sets this flag, so the decode isn't cancelled.
        std::atomic<bool> cancel{false};
        decodeAudioPcm(path, MusicSampleRate, 2, cancel, [this](const QAudioBuffer& buffer) {
            const float* data = buffer.constData<float>();
            // sampleCount() counts both channels, so the range covers all the interleaved floats;
            // a frame count would take only half.
            samples.insert(samples.end(), data, data + buffer.sampleCount());
        });
        fed = std::make_shared<MusicAnalyzer>();
        fed->feed(samples.data(), samples.size());
        cache = dir.filePath(QStringLiteral("cache.bin"));
        // BM_RestoreFromCache depends on this file, so a failed write ends the run here.
        if (!writeMusicAnalysisCache(cache, fed->snapshot()))
            std::abort();
    }
};

const Music& music()
{
    static const Music made;
    return made;
}

void BM_Baseline_WindowedTransforms(benchmark::State& state)
{
    const std::vector<float>& samples = music().samples;
    const std::size_t frames = samples.size() / 2;
    const auto& hann = musicHannWindow();
    // The samples go in as real parts with zero imaginary parts. The spectrum of real input is
    // mirrored, which is why levels holds only half as many entries.
    std::vector<std::complex<double>> buffer(MusicWindowFrames);
    std::vector<double> levels(MusicWindowFrames / 2);
    for (auto _ : state) {
        double total = 0;
        // n is the end of the window, exclusive and in stereo frames. For a 1024-frame window the
        // first pass reads frames 0 to 1023, and channel 1 at j = 1023 is sample 2 * 1023 + 1 =
        // 2047. Audio shorter than one window gives no passes.
        for (std::size_t n = MusicWindowFrames; n <= frames; n += MusicHopFrames) {
            for (int c = 0; c < 2; ++c) {
                // Refills the whole buffer per channel, because the transform overwrites it in
                // place.
                for (int j = 0; j < MusicWindowFrames; ++j)
                    buffer[j] = {std::clamp<double>(samples[2 * (n - MusicWindowFrames + j) + c], -1.0, 1.0) * hann[j],
                                 0.0};
                musicFft1024(buffer.data());
                // Silence maps to log(1) = 0. With a window of 1024, a magnitude of 51.2 scales to
                // 1 and gives log(2), about 0.69.
                for (int k = 0; k < MusicWindowFrames / 2; ++k)
                    levels[k] = std::log(1.0 + std::sqrt(std::norm(buffer[k])) * 20.0 / MusicWindowFrames);
                // Summing one bin per spectrum gives the loop a result that DoNotOptimize can hold
                // on to.
                total += levels[7];
            }
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_Feed(benchmark::State& state)
{
    const std::vector<float>& samples = music().samples;
    for (auto _ : state) {
        MusicAnalyzer analyzer;
        // Blocks of 8192 floats are 4096 stereo frames, so a block never splits a left and right
        // pair. For exactly 14,400,000 samples the last block is the remaining 6,656.
        for (std::size_t at = 0; at < samples.size(); at += 2 * 4096)
            analyzer.feed(samples.data() + at, std::min<std::size_t>(2 * 4096, samples.size() - at));
        benchmark::DoNotOptimize(analyzer.frames().size());
    }
}

void BM_Analyze(benchmark::State& state)
{
    // The analyzer is const and shared, so all iterations start from the same fed features and no
    // feeding is timed.
    const MusicAnalyzer& analyzer = *music().fed;
    for (auto _ : state) {
        const MusicAnalysisResult result = analyzer.analyze({}, {});
        benchmark::DoNotOptimize(result.onsets.size());
    }
}

void BM_RestoreFromCache(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<MusicAnalyzerSnapshot> snapshot = readMusicAnalysisCache(music().cache);
        // The snapshot is moved into the analyzer, so the time covers reading the file and
        // rebuilding, without an extra copy in between.
        const MusicAnalyzer analyzer(std::move(*snapshot));
        benchmark::DoNotOptimize(analyzer.frameCount());
    }
}

void BM_ControllerReanalysis(benchmark::State& state)
{
    const QFileInfo info(music().path);
    AnimationAsset asset;
    asset.id = "music";
    asset.path = info.absoluteFilePath().toStdString();
    asset.kind = AnimationLayerKind::Audio;
    // 300 s in microseconds, matching the length of the generated file; size and modification time
    // are read from the file itself.
    asset.durationUs = 300'000'000;
    asset.sourceBytes = info.size();
    asset.sourceModifiedMs = info.lastModified().toMSecsSinceEpoch();
    asset.hasAudio = true;
    MusicAnalysisController controller;
    QEventLoop loop;
    // Only the change to idle ends the wait. The loop is also the connection's context object, so
    // the connection goes away with it.
    QObject::connect(&controller, &MusicAnalysisController::busyChanged, &loop, [&loop](bool busy) {
        if (!busy)
            loop.quit();
    });
    controller.setAsset(asset); // decodes (or reads the cache) once, outside the measurement
    // quit() has no effect on a loop that isn't running, so this relies on the idle signal
    // arriving after exec() has started.
    loop.exec();
    double sensitivity = 0.3;
    for (auto _ : state) {
        MusicAnalysisOptions options;
        options.sensitivity = sensitivity;
        // Alternates 0.3 and 0.7, so a request never repeats the settings of the one before it in
        // this loop. The exact comparison holds because the variable is only ever assigned these
        // same literals.
        sensitivity = sensitivity == 0.3 ? 0.7 : 0.3;
        controller.requestAnalysis(options);
        loop.exec();
    }
}

} // namespace

BENCHMARK(BM_Baseline_WindowedTransforms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Feed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RestoreFromCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// The work is waited for in an event loop, and time spent waiting shows up in wall time but not in
// this thread's CPU time.
BENCHMARK(BM_ControllerReanalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    // The controller's task hand-over and the tools beside the executable need the application object.
    QCoreApplication app(argc, argv);
    // The controller caches analyses in the user's cache folder; keep the benchmark's out of it.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    // Decoding, feeding and writing the cache happen here, before the first benchmark runs.
    music();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
