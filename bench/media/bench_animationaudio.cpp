// Animation sound and export against the work they cannot avoid: mixing eight overlapping 60 s stereo clips
// against decoding the same eight files; probing a 10-minute file with its waveform against its 8 kHz mono
// decode; and exporting a 10 s composition against the sum of its parts measured alone (the render loop,
// the mix, and encoding the rendered frames with the mixed sound).
#include "media/AnimationAudio.h"
#include "media/AnimationRenderer.h"
#include "media/AnimationVideoExport.h"
#include "media/MediaTools.h"
#include "media/Mp4Encoder.h"

#include <QAudioBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace orvane;

namespace {

// Generates sound files and a picture in a temporary directory, then times mixing, probing and
// exporting them, each next to a simpler measure of the same input. The media are made once, on
// first use, and shared read-only by the benchmarks, while their output goes to separate temporary
// directories. The export benchmarks share one document and one set of options, so that the render
// loop, the mix and the encoding add up to the same 10 s, 25 fps job as the whole export.
constexpr std::int64_t ExportDurationUs = 10'000'000;

struct Media {
    QTemporaryDir dir;
    QStringList clips; // eight 60 s stereo 48 kHz WAV files
    QString tenMinutes;
    QString tenSeconds;
    QString picture;

    Media()
    {
        for (int i = 0; i < 8; ++i) {
            clips << dir.filePath(QStringLiteral("clip%1.wav").arg(i));
            // Each clip is a sine of its own pitch, from 220 Hz for clip 0 to 220 + 55 * 7 = 605
            // Hz for clip 7. The source is mono, and "-ac 2" turns it into stereo.
            run({"-f", "lavfi", "-i",
                 QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=60").arg(220 + 55 * i), "-ac", "2",
                 clips.back()});
        }
        tenMinutes = dir.filePath("ten-minutes.wav");
        run({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=600", "-ac", "2", tenMinutes});
        tenSeconds = dir.filePath("ten-seconds.wav");
        run({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", tenSeconds});
        picture = dir.filePath("picture.png");
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        image.save(picture, "PNG");
    }

    static void run(const QStringList& arguments)
    {
        QProcess process;
        process.start(bundledFfmpegPath(), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
        // The wait is limited to 600,000 ms, ten minutes per file. A failure ends the whole
        // program, since no benchmark could give a meaningful time with its input missing.
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            qCritical("making the benchmark media failed: %s", process.readAllStandardError().constData());
            std::abort();
        }
    }
};

const Media& media()
{
    // A function-local static is built on the first call, so that call must come after the
    // application object exists; main sees to this.
    static const Media made;
    return made;
}

std::vector<VideoAudioClip> overlappingClips()
{
    std::vector<VideoAudioClip> clips;
    for (const QString& path : media().clips)
        clips.push_back(VideoAudioClip{path, 0, 0, 60, 0.25});
    return clips;
}

void BM_MixEightClips(benchmark::State& state)
{
    QTemporaryDir out;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        // The same file name is used in every iteration, so the output does not pile up on disk
        // over the run.
        mixAnimationAudio(overlappingClips(), 60, out.filePath("mix.wav"), cancel, 48000);
    }
}

void BM_MixEightClips_Baseline_DecodeOnly(benchmark::State& state)
{
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        for (const QString& path : media().clips)
            decodeAudioPcm(path, 48000, 2, cancel, [](const QAudioBuffer&) {});
    }
}

void BM_InspectTenMinutes(benchmark::State& state)
{
    for (auto _ : state) {
        GenerationControl control;
        // The duration is read only to keep the result in use; the time covers the whole
        // inspection, not just finding the length.
        benchmark::DoNotOptimize(inspectAnimationAudio(media().tenMinutes, control).durationUs);
    }
}

void BM_InspectTenMinutes_Baseline_DecodeOnly(benchmark::State& state)
{
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        decodeAudioPcm(media().tenMinutes, 8000, 1, cancel, [](const QAudioBuffer&) {});
    }
}

// A 1280 x 720 canvas at 25 fps for 10 s: one picture over the canvas and 10 s of sine.
ProjectDocument exportDocument()
{
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = 1280;
    mapping->pixelHeight = 720;
    // The one mapped position has id 1 and lies at (5, 5), matching the id and place of the
    // document's only lamp below.
    mapping->positions = {{1, 5, 5, 5, 5}};
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    LightPoint point;
    point.id = 1;
    point.lampId = 1;
    point.x = 5;
    point.y = 5;
    point.radius = 1;
    line.points = {point};
    ProjectDocument document;
    document.mutableGraphs() = {line};
    document.samplingProfile.enabled = true;
    document.samplingProfile.width = 1280;
    document.samplingProfile.height = 720;
    document.samplingProfile.templateMapping = mapping;

    // Audio gets a nominal 1 x 1 size and the real duration, while the picture gets the canvas
    // size and a duration of 0. How long the picture shows is set by its layer instead.
    const auto assetOf = [](std::string id, AnimationLayerKind kind, const QString& path) {
        AnimationAsset asset;
        asset.id = id;
        asset.name = id;
        asset.path = path.toStdString();
        asset.kind = kind;
        asset.width = kind == AnimationLayerKind::Audio ? 1 : 1280;
        asset.height = kind == AnimationLayerKind::Audio ? 1 : 720;
        asset.durationUs = kind == AnimationLayerKind::Audio ? ExportDurationUs : 0;
        asset.hasAudio = kind == AnimationLayerKind::Audio;
        return asset;
    };
    const AnimationAsset picture = assetOf("picture", AnimationLayerKind::Image, media().picture);
    const AnimationAsset sound = assetOf("sound", AnimationLayerKind::Audio, media().tenSeconds);
    const auto layerOf = [](std::string id, const AnimationAsset& asset) {
        AnimationLayer layer;
        layer.id = id;
        layer.name = id;
        // Taking kind and id from the asset keeps the layer and the asset it refers to in
        // agreement.
        layer.kind = asset.kind;
        layer.assetId = asset.id;
        layer.durationUs = ExportDurationUs;
        // With the anchor and position at 0 and the size at 1280 x 720, the picture covers the
        // canvas exactly.
        layer.anchorX = 0;
        layer.anchorY = 0;
        layer.property(AnimationPropertyIndex::X).value = 0;
        layer.property(AnimationPropertyIndex::Y).value = 0;
        layer.property(AnimationPropertyIndex::Width).value = 1280;
        layer.property(AnimationPropertyIndex::Height).value = 720;
        return layer;
    };
    AnimationComposition composition;
    // The export and the renderers below look the composition up by this id, so their "comp" must
    // change together with it.
    composition.id = "comp";
    composition.name = "Export";
    composition.durationUs = ExportDurationUs;
    composition.fps = 25;
    composition.layers = {layerOf("pictureLayer", picture), layerOf("soundLayer", sound)};
    AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
    authoring.assets = {picture, sound};
    authoring.compositions = {composition};
    return document;
}

VideoExportOptions exportOptions(const QString& path)
{
    // Size and frame rate repeat those of the composition. The full export and the encoding part
    // both start from here, which keeps their times comparable.
    VideoExportOptions options;
    options.outputPath = path;
    options.width = 1280;
    options.height = 720;
    options.fps = 25;
    return options;
}

void BM_ExportTenSeconds(benchmark::State& state)
{
    const ProjectDocument document = exportDocument();
    QTemporaryDir out;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        QString error;
        if (!exportAnimationVideo(document, "comp", exportOptions(out.filePath("export.mp4")), cancel, {}, &error))
            state.SkipWithError(error.toStdString().c_str());
    }
}

void BM_ExportPart_RenderLoop(benchmark::State& state)
{
    const ProjectDocument document = exportDocument();
    for (auto _ : state) {
        // The renderer is built inside the timed loop, so opening the media counts towards this
        // part.
        AnimationRenderer renderer(document, "comp", 0);
        GenerationControl control;
        // 10 s at 25 fps are 250 frames, 40,000 us apart. The last, i = 249, is at 9,960,000 us,
        // still inside the 10,000,000 us of the composition.
        for (int i = 0; i < 250; ++i)
            benchmark::DoNotOptimize(renderer.renderFrame(std::int64_t(i) * 1000000 / 25, control).constBits());
    }
}

void BM_ExportPart_Mix(benchmark::State& state)
{
    QTemporaryDir out;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        mixAnimationAudio({VideoAudioClip{media().tenSeconds, 0, 0, 10, 1}}, 10, out.filePath("mixed.wav"), cancel,
                          48000);
    }
}

void BM_ExportPart_Encode(benchmark::State& state)
{
    QTemporaryDir out;
    std::atomic<bool> cancel{false};
    const QString mixed = out.filePath("mixed.wav");
    // The mix and the single rendered frame are prepared before the loop, so neither is counted
    // again in the encoding time.
    mixAnimationAudio({VideoAudioClip{media().tenSeconds, 0, 0, 10, 1}}, 10, mixed, cancel, 48000);
    AnimationRenderer renderer(exportDocument(), "comp", 0);
    GenerationControl control;
    const QImage frame = renderer.renderFrame(0, control); // every frame of the composition is this picture
    VideoExportOptions options = exportOptions(out.filePath("encoded.mp4"));
    options.musicFile = mixed;
    for (auto _ : state) {
        // The callback returns the same QImage for each index. QImage shares its pixels between
        // copies, so supplying a frame costs next to nothing and the time is that of encoding.
        QString error;
        if (!encodeMp4Video(
                250, options, [&frame](std::uint64_t) { return frame; }, &cancel, {}, &error))
            state.SkipWithError(error.toStdString().c_str());
    }
}

} // namespace

// Wall time is used throughout because waiting for another process or thread does not show in this
// thread's CPU time. Three fixed iterations keep these long runs bounded.
BENCHMARK(BM_MixEightClips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MixEightClips_Baseline_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InspectTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InspectTenMinutes_Baseline_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportTenSeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportPart_RenderLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportPart_Mix)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportPart_Encode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // The renderer's pictures and the tools beside the executable need the application object.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Some benchmarks call media() inside their timed loop, so making the files here keeps that
    // work out of the first measurement.
    media();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
