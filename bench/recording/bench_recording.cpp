// The recording's hot paths against plain baselines: the sound mix against resampling into flat buffers,
// the frame packing for the encoder against Qt's conversion plus one copy, and the screen grab (an X display
// of at least 1920 × 1080 named by DISPLAY) against one copy of a frame.
#include "recording/RecordingAudioMix.h"
#include "recording/RecordingEncoder.h"
#include "recording/linux/X11ScreenGrab.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;

namespace {

// ---- sound mix: 60 s of 48 kHz stereo and 44.1 kHz mono in 10 ms chunks, taken in 20 ms slices ----

constexpr int MixChunks = 6000;
// One 10 ms chunk of each source: 48000 / 100 = 480 frames and 44100 / 100 = 441 frames.
constexpr int StereoFrames = 480;
constexpr int MonoFrames = 441;
constexpr int OutputRate = 48000;

// One chunk per source, pushed again for each 10 ms. Both peak at 0.3, so their sum stays within
// ±0.6 and does not reach the clamp of the baseline.
struct MixInput {
    std::vector<float> stereo = std::vector<float>(StereoFrames * 2);
    std::vector<float> mono = std::vector<float>(MonoFrames);
    MixInput()
    {
        for (int i = 0; i < StereoFrames; ++i) {
            stereo[std::size_t(2 * i)] = float(0.3 * std::sin(i * 0.05));
            stereo[std::size_t(2 * i + 1)] = float(0.3 * std::cos(i * 0.05));
        }
        for (int i = 0; i < MonoFrames; ++i)
            mono[std::size_t(i)] = float(0.3 * std::sin(i * 0.07));
    }
};

const MixInput& mixInput()
{
    static const MixInput input;
    return input;
}

void BM_RecordingAudioMix(benchmark::State& state)
{
    const MixInput& input = mixInput();
    // A clock moved by hand, so 60 s of sound is mixed without waiting. The mix reads it through a
    // reference, so it must be declared before the mix and outlive it.
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    RecordingAudioMix mix(OutputRate, [&now] { return now; });
    const auto start = now;
    for (auto _ : state) {
        // The clock goes back before the reset, so each iteration replays the same timeline from
        // the same start.
        now = start;
        mix.reset();
        for (int chunk = 1; chunk <= MixChunks; ++chunk) {
            now = start + std::chrono::milliseconds(10 * chunk);
            mix.push(0, input.stereo.data(), input.stereo.size(), 48000, 2);
            mix.push(1, input.mono.data(), input.mono.size(), 44100, 1);
            // Two chunks make one slice: 20 ms at 48000 Hz is 960 frames, so 6000 chunks give 3000
            // pulls.
            if (chunk % 2 == 0)
                benchmark::DoNotOptimize(mix.pull(960).data());
        }
    }
}
BENCHMARK(BM_RecordingAudioMix)->Unit(benchmark::kMillisecond);

// The same linear rule with a carried phase, straight into one flat buffer per source, then summed.
void resampleInto(std::vector<float>& out, std::size_t& position, double& phase, const std::vector<float>& in, int rate,
                  int channels)
{
    const int frames = int(in.size()) / channels;
    // The end of this chunk in output frames, counted from the first one it writes. 441 frames at
    // 44100 Hz give exactly 480, so phase stays 0 here; 100 frames would give 108.84, that is 108
    // frames written and 0.84 carried on.
    const double x = phase + double(frames) * OutputRate / rate;
    const auto n = static_cast<long long>(std::floor(x));
    const double step = double(rate) / OutputRate;
    // Mono has no second sample, so the right side reads the left one again.
    const int right = channels == 1 ? 0 : 1;
    for (long long i = 0; i < n && position < out.size() / 2; ++i, ++position) {
        // A carried phase puts the first output frame before this chunk's first sample; the clamp
        // holds that sample instead of reading in front of the buffer.
        const double u = std::max((double(i) - phase) * step, 0.0);
        const int k0 = std::min(int(u), frames - 1);
        // The next chunk is not visible here, so the last sample is held. For mono, i = 479 gives
        // u = 440.08, and k0 and k1 are both 440.
        const int k1 = std::min(k0 + 1, frames - 1);
        const auto f = float(u - k0);
        const float* a = &in[std::size_t(k0 * channels)];
        const float* b = &in[std::size_t(k1 * channels)];
        out[position * 2] = a[0] + (b[0] - a[0]) * f;
        out[position * 2 + 1] = a[right] + (b[right] - a[right]) * f;
    }
    // Only the fraction is kept, so rounding down does not add up to a drift over many chunks.
    phase = x - double(n);
}

void BM_FlatResampleBaseline(benchmark::State& state)
{
    const MixInput& input = mixInput();
    // Must match MixChunks: 6000 chunks of 480 stereo frames are 5,760,000 floats, the same as 60
    // s at OutputRate. With fewer, resampleInto would stop at the end of the buffer and drop the
    // rest.
    const std::size_t total = std::size_t(60) * OutputRate * 2;
    std::vector<float> first(total);
    std::vector<float> second(total);
    std::vector<float> sum(total);
    for (auto _ : state) {
        std::size_t positions[2] = {0, 0};
        double phases[2] = {0, 0};
        for (int chunk = 1; chunk <= MixChunks; ++chunk) {
            resampleInto(first, positions[0], phases[0], input.stereo, 48000, 2);
            resampleInto(second, positions[1], phases[1], input.mono, 44100, 1);
        }
        for (std::size_t i = 0; i < total; ++i)
            sum[i] = std::clamp(first[i] + second[i], -1.0f, 1.0f);
        benchmark::DoNotOptimize(sum.data());
    }
}
BENCHMARK(BM_FlatResampleBaseline)->Unit(benchmark::kMillisecond);

// ---- frame packing for the encoder: 1920 × 1080 ARGB32 ----

QImage screenImage()
{
    QImage image(1920, 1080, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // ARGB32 stores each pixel as one QRgb, so a row can be written as an array of them.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    return image;
}

void BM_PackFrame(benchmark::State& state)
{
    const QImage image = screenImage();
    // Kept across iterations, so packFrame is handed the same buffer again each time, as the
    // baseline reuses its own.
    QByteArray buffer;
    for (auto _ : state) {
        RecordingEncoder::packFrame(image, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_PackFrame)->Unit(benchmark::kMillisecond);

void BM_ConvertAndCopyBaseline(benchmark::State& state)
{
    const QImage image = screenImage();
    // 1920 * 1080 * 3 bytes. An RGB888 row of 5760 bytes is a multiple of four, so QImage adds no
    // padding and one memcpy takes the whole picture.
    QByteArray buffer(6220800, Qt::Uninitialized);
    for (auto _ : state) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        std::memcpy(buffer.data(), rgb.constBits(), std::size_t(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_ConvertAndCopyBaseline)->Unit(benchmark::kMillisecond);

// ---- screen grab: 1920 × 1080 of the X display named by DISPLAY ----

constexpr qsizetype ScreenFrameBytes = qsizetype(1920) * 1080 * 4;

void BM_ScreenGrab(benchmark::State& state)
{
    X11ScreenGrab grab;
    // open reports failure as a text and success as an empty string. Without a usable display the
    // benchmark is skipped with that text, and the others still run.
    if (const QString problem = grab.open(qgetenv("DISPLAY"), QRect(0, 0, 1920, 1080)); !problem.isEmpty()) {
        state.SkipWithError(qPrintable(problem));
        return;
    }
    for (auto _ : state) {
        QString problem;
        const QImage frame = grab.grab(problem);
        // A null frame ends the whole program, so failed grabs cannot pass for fast ones in the
        // result.
        if (frame.isNull())
            std::abort();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetBytesProcessed(state.iterations() * ScreenFrameBytes);
}
BENCHMARK(BM_ScreenGrab)->Unit(benchmark::kMillisecond);

// One copy of a frame into a new image: what the grab costs at the least.
void BM_FrameCopyBaseline(benchmark::State& state)
{
    const std::vector<char> source(static_cast<std::size_t>(ScreenFrameBytes), char(0x7f));
    for (auto _ : state) {
        // The image is allocated inside the loop on purpose: a new image per frame is part of the
        // cost compared here.
        QImage frame(1920, 1080, QImage::Format_ARGB32);
        // ARGB32 rows are 7680 bytes without padding, so the 8,294,400 bytes can be copied in one
        // go.
        std::memcpy(frame.bits(), source.data(), std::size_t(ScreenFrameBytes));
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetBytesProcessed(state.iterations() * ScreenFrameBytes);
}
BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
