// Video sampling against the bare tool runs it cannot avoid: decode (whole 1080p clip, plain and
// rotated) against listing the frames plus piping the raw frames to a handler that only counts bytes,
// and one preview frame against the stream probe plus the preview decode alone.
#include "media/FfmpegFrameDecoder.h"
#include "media/MediaTools.h"
#include "media/VideoProbe.h"
#include "model/ProjectDocument.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace orvane;

namespace {

// 250 frames of 1920 x 1080, and the same stream marked as turned a quarter.
struct Clips {
    QTemporaryDir dir;
    QString plain;
    QString rotated;

    Clips()
    {
        plain = dir.filePath("clip.mp4");
        rotated = dir.filePath("rotated.mp4");
        // 10 s at 25 frames a second gives the 250 frames that capture() checks for.
        run({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "10", "-c:v", "libx264", "-preset",
             "veryfast", "-pix_fmt", "yuv420p", plain});
        // Must follow the first run, whose output it reads. Copying the stream without encoding it
        // again leaves both clips with the same coded frames, so only the orientation mark
        // differs.
        run({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=270", rotated});
    }

    // Waits up to ten minutes and aborts the program on failure, so a benchmark never starts with
    // a missing clip.
    static void run(const QStringList& arguments)
    {
        QProcess process;
        process.start(bundledFfmpegPath(), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            qCritical("making the benchmark clip failed: %s", process.readAllStandardError().constData());
            std::abort();
        }
    }
};

// The clips are made on the first call and then reused; their folder lasts until program exit.
const Clips& clips()
{
    static const Clips made;
    return made;
}

// Lamps sit on whole-number coordinates, row by row, and with radius 0.5 neighbours just touch.
// The id keeps counting across rows, so it equals y * columns + x + 1: with 100 columns, x = 3 and
// y = 2 give 204.
ProjectDocument gridDocument(int columns, int rows)
{
    ProjectDocument document;
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    line.points.reserve(std::size_t(columns) * std::size_t(rows));
    std::uint64_t id = 1;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x, ++id) {
            LightPoint point;
            point.id = id;
            point.lampId = id;
            point.x = x;
            point.y = y;
            point.radius = 0.5;
            line.points.push_back(point);
        }
    }
    document.mutableGraphs() = {std::move(line)};
    return document;
}

// The preview list adds output options, such as a frame limit; left empty, the whole clip is
// decoded.
QStringList rawDecodeArguments(const QString& video, const QStringList& preview = {})
{
    // Order matters, because ffmpeg applies options to the next file named. Those before "-i"
    // steer the decoder, those after it the output, so preview has to stay between the input and
    // "pipe:1". Passthrough neither repeats nor drops frames, and "-noautorotate" leaves the
    // rotated clip's pixels as stored.
    return QStringList{"-hide_banner", "-loglevel",     "error",    "-xerror", "-nostdin", "-protocol_whitelist",
                       "file,pipe",    "-noautorotate", "-threads", "2",       "-i",       video,
                       "-map",         "0:V:0",         "-an",      "-sn",     "-dn",      "-fps_mode",
                       "passthrough",  "-threads",      "2"} +
           preview + QStringList{"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"};
}

// What any capture must do: list the frames, and stream every raw frame out of the tool.
void toolRunsOnly(benchmark::State& state, const QString& video)
{
    const QString ffprobe = findBundledTool("ffprobe");
    const QString ffmpeg = findBundledTool("ffmpeg");
    // "V:0" picks the same stream as "0:V:0" in the decode: the first video stream that isn't an
    // attached picture.
    const QStringList listing{"-v",
                              "error",
                              "-protocol_whitelist",
                              "file,pipe",
                              "-threads",
                              "2",
                              "-select_streams",
                              "V:0",
                              "-show_frames",
                              "-show_entries",
                              "frame=width,height,best_effort_timestamp_time,duration_time:frame_side_data=",
                              "-of",
                              "compact=p=1:nk=0",
                              "-i",
                              video};
    for (auto _ : state) {
        GenerationControl control;
        // The listing is read and thrown away, then the decode runs after it, so the two tool
        // times add up.
        runMediaTool(ffprobe, listing, control, [](const QByteArray&) {});
        // An RGBA frame of 1920 x 1080 is 8,294,400 bytes, so the whole clip comes to
        // 2,073,600,000, close to the limit of a 32-bit int.
        qint64 bytes = 0;
        runMediaTool(ffmpeg, rawDecodeArguments(video), control,
                     [&bytes](const QByteArray& chunk) { bytes += chunk.size(); });
        benchmark::DoNotOptimize(bytes);
    }
}

// The document and options are built once, outside the timing; an iteration covers a new decoder
// and a full decode. An error or any frame count other than 250 marks the benchmark as failed.
void capture(benchmark::State& state, const QString& video, int columns, int rows)
{
    const ProjectDocument document = gridDocument(columns, rows);
    MediaDecodeOptions options;
    options.videoPath = video;
    for (auto _ : state) {
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(options, document, control);
        if (!result.error.isEmpty() || result.frames.size() != 250)
            state.SkipWithError(result.error.toStdString().c_str());
    }
}

void BM_ToolRuns(benchmark::State& state)
{
    toolRunsOnly(state, clips().plain);
}

void BM_Capture10kLamps(benchmark::State& state)
{
    // 100 * 100 = 10,000 lamps.
    capture(state, clips().plain, 100, 100);
}

void BM_Capture100kLamps(benchmark::State& state)
{
    // 400 * 250 = 100,000 lamps on the same clip, so the difference from the 10k run comes from
    // the lamp count alone.
    capture(state, clips().plain, 400, 250);
}

void BM_ToolRunsRotated(benchmark::State& state)
{
    toolRunsOnly(state, clips().rotated);
}

void BM_CaptureRotated10kLamps(benchmark::State& state)
{
    capture(state, clips().rotated, 100, 100);
}

void BM_PreviewToolRuns(benchmark::State& state)
{
    const QString ffprobe = findBundledTool("ffprobe");
    const QString ffmpeg = findBundledTool("ffmpeg");
    for (auto _ : state) {
        GenerationControl control;
        benchmark::DoNotOptimize(readInfo(ffprobe, clips().plain, control));
        qint64 bytes = 0;
        // Frames count from 0, so reaching frame 200 means decoding 201 of them. Keep this in step
        // with firstFrame in BM_PreviewFrame200, or the two no longer compare like with like.
        runMediaTool(ffmpeg, rawDecodeArguments(clips().plain, {"-frames:v", "201"}), control,
                     [&bytes](const QByteArray& chunk) { bytes += chunk.size(); });
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_PreviewFrame200(benchmark::State& state)
{
    const ProjectDocument document = gridDocument(100, 100);
    MediaDecodeOptions options;
    options.videoPath = clips().plain;
    options.preview = true;
    options.firstFrame = 200;
    // Together with firstFrame this asks for a single frame, which the check on the result size
    // below expects.
    options.frameLimit = 1;
    for (auto _ : state) {
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(options, document, control);
        if (!result.error.isEmpty() || result.frames.size() != 1)
            state.SkipWithError(result.error.toStdString().c_str());
    }
}

} // namespace

// Baseline for both unrotated captures; BM_ToolRunsRotated and BM_PreviewToolRuns play that part
// for the rotated and preview runs. Wall time is used because the tools are separate processes.
BENCHMARK(BM_ToolRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Capture10kLamps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Capture100kLamps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ToolRunsRotated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CaptureRotated10kLamps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PreviewToolRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PreviewFrame200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // The tools are found beside the executable, which needs the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Encodes both clips before the first benchmark, once the application object exists.
    clips();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
