// The MP4 writer and the effect export against a plain QProcess that feeds ffmpeg the same raw frames with
// the same arguments in a blocking write loop: what the writer's checks, buffering and commit cost.
#include "media/MediaTools.h"
#include "media/Mp4Encoder.h"
#include "media/VideoExporter.h"
#include "model/ProjectDocument.h"
#include "storage/FrameFileStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace orvane;

namespace {

// The testsrc2 size in Inputs repeats 1280x720 as text. Change both together: raw video carries no
// dimensions, so a mismatch would cut frames at the wrong byte.
constexpr int Width = 1280;
constexpr int Height = 720;
constexpr std::uint64_t Frames = 250;

// Blocks until the tool exits, for at most 600000 ms (ten minutes). A failed start, a timeout or a
// non-zero exit code aborts the whole run, so callers never see an error. Standard output is
// gathered in memory: for the 25 test frames that is 69,120,000 bytes.
QByteArray runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(bundledFfmpegPath(), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        qCritical("ffmpeg failed: %s", process.readAllStandardError().constData());
        std::abort();
    }
    return process.readAllStandardOutput();
}

// 25 test-pattern frames in RGB888, and a 10 s sine.
struct Inputs {
    QTemporaryDir dir;
    std::vector<QImage> ring;
    QString music;

    Inputs()
    {
        const QByteArray raw = runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-frames:v", "25",
                                          "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
        const qsizetype frameBytes = qsizetype(Width) * Height * 3;
        // One frame is 1280 * 720 * 3 = 2,764,800 bytes, and a trailing partial frame is dropped.
        // The copy() is needed because a QImage built over foreign memory doesn't own it, and raw
        // is gone once the constructor returns.
        for (qsizetype offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes)
            ring.push_back(QImage(reinterpret_cast<const uchar*>(raw.constData() + offset), Width, Height, Width * 3,
                                  QImage::Format_RGB888)
                               .copy());
        music = dir.filePath("sine.wav");
        runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=10", music});
    }
};

// Built on the first call and shared from then on. The temporary folder lives until program exit,
// so the paths handed out stay valid for all benchmarks.
const Inputs& inputs()
{
    static const Inputs made;
    return made;
}

VideoExportOptions options(bool music)
{
    VideoExportOptions result;
    result.outputPath = inputs().dir.filePath("out.mp4");
    if (music)
        result.musicFile = inputs().music;
    return result;
}

// ffmpeg fed by a blocking write loop, nothing else.
void plainEncode(benchmark::State& state, bool music)
{
    const VideoExportOptions settings = options(music);
    const QString partial = inputs().dir.filePath("plain.mp4");
    for (auto _ : state) {
        QProcess process;
        process.start(bundledFfmpegPath(), buildMp4EncoderArguments(settings, Frames, "libx264", partial));
        process.waitForStarted();
        for (std::uint64_t i = 0; i < Frames; ++i) {
            // The 25 images repeat ten times over 250 frames: i = 249 gives 249 % 25 = 24, the
            // last one.
            const QImage& frame = inputs().ring[i % inputs().ring.size()];
            // A row is 1280 * 3 = 3840 bytes, a multiple of four, so QImage adds no row padding
            // and the image's memory is exactly the rgb24 frame.
            process.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
            // write() only queues the bytes. Draining the queue before the next frame keeps no
            // more than one frame waiting in memory.
            while (process.bytesToWrite() > 0)
                process.waitForBytesWritten(-1);
        }
        // End of input tells ffmpeg that no more frames come. The wait below has no timeout, so a
        // tool still reading would hold it forever.
        process.closeWriteChannel();
        process.waitForFinished(-1);
        if (process.exitCode() != 0)
            state.SkipWithError("plain encode failed");
    }
}

void ourEncode(benchmark::State& state, bool music)
{
    const VideoExportOptions settings = options(music);
    for (auto _ : state) {
        QString error;
        // The callback returns a QImage by value, which shares the pixels of the ring image
        // instead of copying them.
        if (!encodeMp4Video(
                Frames, settings, [](std::uint64_t i) { return inputs().ring[i % inputs().ring.size()]; }, nullptr, {},
                &error))
            state.SkipWithError(error.toStdString().c_str());
    }
}

void BM_PlainEncode(benchmark::State& state)
{
    plainEncode(state, false);
}

void BM_EncodeMp4Video(benchmark::State& state)
{
    ourEncode(state, false);
}

void BM_PlainEncodeWithMusic(benchmark::State& state)
{
    plainEncode(state, true);
}

void BM_EncodeMp4VideoWithMusic(benchmark::State& state)
{
    ourEncode(state, true);
}

// 2,000 lamps on a 50 x 40 grid, 250 frames kept in a frame store.
void BM_ExportEffect(benchmark::State& state)
{
    ProjectDocument document;
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    for (int i = 0; i < 2000; ++i) {
        LightPoint point;
        point.id = std::uint64_t(i + 1);
        point.lampId = point.id;
        // Integer remainder and quotient give column and row: i = 1999 lands at x = 49, y = 39.
        point.x = i % 50;
        point.y = i / 50;
        point.radius = 0.4;
        line.points.push_back(point);
    }
    document.mutableGraphs() = {line};
    EffectRecord effect;
    auto store = FrameFileStore::create(document.frameReadCache, FrameBlockSettings{});
    for (std::uint64_t f = 0; f < Frames; ++f) {
        auto colors = std::make_shared<std::vector<Color>>(2000);
        // The casts wrap at 256, so i = 300 in frame 0 gives red 44, and blue in frame 249 is 1245
        // - 1024 = 221. Red and blue shift with f, so neighbouring frames differ.
        for (std::size_t i = 0; i < colors->size(); ++i)
            (*colors)[i] = Color{std::uint8_t(i + f), std::uint8_t(i * 3), std::uint8_t(f * 5), 255, 0};
        AnimationFrame frame;
        frame.id = f + 1;
        // 250 frames of 40 ms make 10 s.
        frame.durationMs = 40;
        frame.colors = FrameColorRef(std::move(colors));
        effect.frames.push_back(store->appendFrame(frame));
    }
    // Comes after the last append and before the effect is exported; all of this setup lies
    // outside the timed loop.
    store->finishWriting();
    document.effects.push_back(effect);
    const VideoExportOptions settings = options(false);
    for (auto _ : state) {
        QString error;
        if (!VideoExporter::exportMp4(document, 0, settings, nullptr, {}, &error))
            state.SkipWithError(error.toStdString().c_str());
    }
}

} // namespace

// Wall time is what counts here, since the encoding runs in a child process whose CPU time the
// benchmark's own clock doesn't include.
BENCHMARK(BM_PlainEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EncodeMp4Video)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainEncodeWithMusic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EncodeMp4VideoWithMusic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportEffect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // The tools are found beside the executable, which needs the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Makes the frames and the sine up front, so a tool failure ends the run before any benchmark
    // starts.
    inputs();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
