// The compositor against the work it cannot avoid, over a 1920 x 1080 composition at 25 fps for 10 s:
// A: one full-canvas video layer with two texts and an ellipse against piping the raw frames out of the
//    decoder and drawing each into a fresh black canvas; B: the same at preview size against a decoder
//    that scales to 960 x 540; C: eight keyed still images against drawing the eight pre-decoded images
//    with the same transforms; D: capturing composition A at 10,000 lamps against its render loop.
#include "media/AnimationCapture.h"
#include "media/AnimationRenderer.h"
#include "media/MediaTools.h"
#include "model/ProjectDocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

using namespace orvane;

namespace {

// Generates a test video and eight still images, builds compositions from them and times the
// renderer against plain decoding or drawing of the same material. One set of helpers assembles
// the documents, and two shared loops do most of the measuring: one renders all frames of a
// composition, the other pipes raw frames from the decoder and draws them. Both report the time to
// the first frame as well as the total. The frame count, duration and canvas size here are shared
// by all of them and must agree with the 25 fps and the sizes written out in the decoder
// arguments.
constexpr int Frames = 250;
constexpr std::int64_t DurationUs = 10'000'000;
const QSize Canvas(1920, 1080);

std::int64_t frameTime(int i)
{
    // Frames are 40,000 us apart: frame 1 is at 40,000 and frame 249 at 9,960,000, the last one
    // inside the 10 s.
    return std::int64_t(i) * 1'000'000 / 25;
}

struct Media {
    QTemporaryDir dir;
    QString video;
    QStringList images;

    Media()
    {
        video = dir.filePath("clip.mp4");
        // 10 s at a rate of 25 give the 250 frames that the decoding baseline checks for.
        run({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "10", "-c:v", "libx264", "-pix_fmt",
             "yuv420p", video});
        for (int i = 0; i < 8; ++i) {
            QImage image(Canvas, QImage::Format_RGB32);
            QPainter painter(&image);
            // A new QImage has undefined pixels, so the fill must cover all of it. The hue moves
            // by 45 degrees per image, from 0 to 315, which gives each still its own color.
            painter.fillRect(image.rect(), QColor::fromHsv(i * 45, 200, 220));
            painter.setPen(Qt::white);
            // Lines start every 40 rows at the left edge and end mirrored at the right: the first
            // runs from (0, 0) to (1919, 1079), the next from (0, 40) to (1919, 1039). They give
            // the images detail for smooth scaling to work on.
            for (int line = 0; line < 1080; line += 40)
                painter.drawLine(0, line, 1919, 1079 - line);
            // Painting has to be finished before the image is saved.
            painter.end();
            images << dir.filePath(QStringLiteral("still%1.png").arg(i));
            image.save(images.back(), "PNG");
        }
    }

    static void run(const QStringList& arguments)
    {
        QProcess process;
        process.start(bundledFfmpegPath(), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
        // Covers a tool that does not start or does not finish within ten minutes as well as one
        // that reports an error. The program ends here because the benchmarks cannot run without
        // their media.
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            qCritical("making the benchmark media failed: %s", process.readAllStandardError().constData());
            std::abort();
        }
    }
};

const Media& media()
{
    static const Media made;
    return made;
}

// A document whose canvas is exactly 1920 x 1080, with a 100 x 100 grid of lamps over it.
ProjectDocument canvasDocument()
{
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = Canvas.width();
    mapping->pixelHeight = Canvas.height();
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    std::uint64_t id = 1;
    for (int row = 0; row < 100; ++row) {
        // The id advances with the column and carries on across rows, so ids run from 1 to 10,000
        // without gaps.
        for (int column = 0; column < 100; ++column, ++id) {
            LightPoint point;
            point.id = id;
            point.lampId = id;
            // Steps of 19.2 and 10.8 are a hundredth of the canvas sides. With the offset of 5, x
            // runs from 5 to 1905.8 and y from 5 to 1074.2, so every lamp center lies on the
            // canvas.
            point.x = column * 19.2 + 5;
            point.y = row * 10.8 + 5;
            point.radius = 1;
            line.points.push_back(point);
            // The mapping repeats the lamp's id and coordinates, so lamp and canvas positions
            // coincide without any scaling.
            mapping->positions.push_back({id, point.x, point.y, point.x, point.y});
        }
    }
    ProjectDocument document;
    document.mutableGraphs() = {std::move(line)};
    document.samplingProfile.enabled = true;
    document.samplingProfile.width = Canvas.width();
    document.samplingProfile.height = Canvas.height();
    document.samplingProfile.templateMapping = mapping;
    return document;
}

AnimationLayer layerOf(std::string id, AnimationLayerKind kind, double x, double y, double w, double h)
{
    AnimationLayer layer;
    layer.id = id;
    layer.name = id;
    layer.kind = kind;
    layer.durationUs = DurationUs;
    // With the anchor at 0, x and y place the layer's top left corner. The drawing baseline for
    // the still images relies on this when it only translates and draws from (0, 0).
    layer.anchorX = 0;
    layer.anchorY = 0;
    layer.property(AnimationPropertyIndex::X).value = x;
    layer.property(AnimationPropertyIndex::Y).value = y;
    layer.property(AnimationPropertyIndex::Width).value = w;
    layer.property(AnimationPropertyIndex::Height).value = h;
    return layer;
}

AnimationAsset assetOf(std::string id, AnimationLayerKind kind, const QString& path)
{
    AnimationAsset asset;
    asset.id = id;
    asset.name = id;
    asset.path = path.toStdString();
    asset.kind = kind;
    asset.width = Canvas.width();
    asset.height = Canvas.height();
    // Only a video has a length of its own; a still gets 0 and is shown for as long as its layer
    // lasts.
    asset.durationUs = kind == AnimationLayerKind::Video ? DurationUs : 0;
    return asset;
}

ProjectDocument withComposition(std::vector<AnimationAsset> assets, std::vector<AnimationLayer> layers)
{
    ProjectDocument document = canvasDocument();
    AnimationComposition composition;
    // The renderer and the capture are given this same id, so it must match the "comp" they are
    // called with.
    composition.id = "comp";
    composition.name = "Benchmark";
    composition.durationUs = DurationUs;
    composition.fps = 25;
    composition.layers = std::move(layers);
    AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
    authoring.assets = std::move(assets);
    authoring.compositions = {std::move(composition)};
    return document;
}

// Composition A: the video over the whole canvas, two texts and an ellipse.
ProjectDocument videoComposition()
{
    const AnimationAsset video = assetOf("video", AnimationLayerKind::Video, media().video);
    AnimationLayer clip = layerOf("clip", AnimationLayerKind::Video, 0, 0, 1920, 1080);
    clip.assetId = video.id;
    AnimationLayer title = layerOf("title", AnimationLayerKind::Text, 100, 100, 840, 216);
    title.text = "Orvane";
    title.fontFamily = "DejaVu Sans";
    AnimationLayer caption = layerOf("caption", AnimationLayerKind::Text, 100, 800, 420, 108);
    caption.text = "Lamp show";
    AnimationLayer ring = layerOf("ring", AnimationLayerKind::Ellipse, 1400, 300, 300, 300);
    // At 0.6 the ellipse is translucent, so it has to be blended with what lies beneath it rather
    // than just copied over.
    ring.property(AnimationPropertyIndex::Opacity).value = 0.6;
    return withComposition({video}, {clip, title, caption, ring});
}

// Composition C: eight still images moving and fading.
ProjectDocument imageComposition()
{
    std::vector<AnimationAsset> assets;
    std::vector<AnimationLayer> layers;
    for (int i = 0; i < 8; ++i) {
        // Layer i uses asset i, made from image i. The drawing baseline depends on this order when
        // it pairs layers with images by index.
        assets.push_back(assetOf("still" + std::to_string(i), AnimationLayerKind::Image, media().images[i]));
        AnimationLayer layer = layerOf("layer" + std::to_string(i), AnimationLayerKind::Image, 0, 0, 960, 540);
        layer.assetId = assets.back().id;
        // The layers are 960 x 540, half the canvas each way, so moving X from 0 to 960 keeps them
        // fully on it.
        layer.property(AnimationPropertyIndex::X).keys = {{0, 0.0, AnimationInterpolation::Linear},
                                                          {DurationUs, 960.0, AnimationInterpolation::Linear}};
        // Layer 0 moves down from 0 to 540 and layer 7 up from 420 to 120. Halfway, at 5 s, every
        // layer is at Y = 270 and X = 480, so all eight lie on top of each other.
        layer.property(AnimationPropertyIndex::Y).keys = {{0, i * 60.0, AnimationInterpolation::Linear},
                                                          {DurationUs, 540.0 - i * 60, AnimationInterpolation::Linear}};
        layer.property(AnimationPropertyIndex::Opacity).keys = {{0, 1.0, AnimationInterpolation::Linear},
                                                                {DurationUs, 0.2, AnimationInterpolation::Linear}};
        layers.push_back(std::move(layer));
    }
    return withComposition(std::move(assets), std::move(layers));
}

// What a user waits for: the renderer built and its media opened (for a video, probed and its frames
// listed), then every frame rendered. "first_frame_ms" is the part until the first frame is drawn.
void renderLoop(benchmark::State& state, const ProjectDocument& document, int maxPreviewSide)
{
    double firstFrameMs = 0;
    for (auto _ : state) {
        QElapsedTimer opening;
        opening.start();
        // Built anew in each iteration, so opening the media is paid every time and not only in
        // the first.
        AnimationRenderer renderer(document, "comp", maxPreviewSide);
        GenerationControl control;
        for (int i = 0; i < Frames; ++i) {
            benchmark::DoNotOptimize(renderer.renderFrame(frameTime(i), control).constBits());
            if (i == 0)
                firstFrameMs += double(opening.nsecsElapsed()) / 1e6;
        }
    }
    state.counters["first_frame_ms"] = benchmark::Counter(firstFrameMs / double(state.iterations()));
}

// The decoder's raw frames, each assembled and drawn smoothly into a fresh black canvas of `size`;
// "first_frame_ms" as in renderLoop.
void decodeAndDraw(benchmark::State& state, QSize size, const QStringList& scale)
{
    // Only the first real video stream is kept. Passthrough hands on each decoded frame once,
    // without repeating or dropping any to hold a rate, and rgba matches the byte order of the
    // QImage that receives it.
    const QStringList arguments =
        QStringList{"-hide_banner", "-loglevel",     "error",    "-xerror", "-nostdin", "-protocol_whitelist",
                    "file,pipe",    "-noautorotate", "-threads", "2",       "-i",       media().video} +
        scale + QStringList{"-map",     "0:V:0", "-an", "-sn",      "-dn",      "-fps_mode", "passthrough",
                            "-threads", "2",     "-f",  "rawvideo", "-pix_fmt", "rgba",      "pipe:1"};
    double firstFrameMs = 0;
    for (auto _ : state) {
        QElapsedTimer opening;
        opening.start();
        GenerationControl control;
        QImage frame(size, QImage::Format_RGBA8888);
        // Four bytes per pixel leave no padding at the row ends, so the raw stream can be copied
        // straight in: 1920 x 1080 x 4 = 8,294,400 bytes, or 2,073,600 at 960 x 540.
        const qsizetype frameBytes = frame.sizeInBytes();
        // Lives outside the callback because a frame usually arrives in several chunks and the
        // fill level must survive from one to the next.
        qsizetype filled = 0;
        int drawn = 0;
        runMediaTool(bundledFfmpegPath(), arguments, control, [&](const QByteArray& chunk) {
            qsizetype position = 0;
            while (position < chunk.size()) {
                // Takes what the frame still lacks or what the chunk still holds, whichever is
                // less. With 4,096 bytes lacking and a chunk of 10,000, the first pass completes
                // and draws the frame, and the second puts the other 5,904 bytes at the start of
                // the next one.
                const qsizetype n = std::min(frameBytes - filled, chunk.size() - position);
                std::memcpy(frame.bits() + filled, chunk.constData() + position, std::size_t(n));
                filled += n;
                position += n;
                if (filled == frameBytes) {
                    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
                    canvas.fill(Qt::black);
                    QPainter painter(&canvas);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), frame);
                    painter.end();
                    benchmark::DoNotOptimize(canvas.constBits());
                    // The image buffer is reused, so the next frame overwrites this one from its
                    // first byte; that is only possible because the drawing above has ended.
                    filled = 0;
                    if (++drawn == 1)
                        firstFrameMs += double(opening.nsecsElapsed()) / 1e6;
                }
            }
        });
        // An incomplete last frame is never counted, so a stream that is cut short fails here
        // instead of passing as a fast run.
        if (drawn != Frames)
            state.SkipWithError("unexpected frame count");
    }
    state.counters["first_frame_ms"] = benchmark::Counter(firstFrameMs / double(state.iterations()));
}

void BM_A_VideoCompositionFull(benchmark::State& state)
{
    renderLoop(state, videoComposition(), 0);
}

void BM_A_Baseline_DecodeAndDrawFull(benchmark::State& state)
{
    decodeAndDraw(state, Canvas, {});
}

void BM_B_VideoCompositionPreview(benchmark::State& state)
{
    // A limit of 960 on the longer side halves 1920 x 1080 to 960 x 540, the size the scaled
    // baseline asks the decoder for.
    renderLoop(state, videoComposition(), 960);
}

void BM_B_Baseline_DecodeAndDrawScaled(benchmark::State& state)
{
    // The decoder does the scaling, so only a quarter of the bytes pass through the pipe compared
    // with full size.
    decodeAndDraw(state, QSize(960, 540), {"-vf", "scale=960:540"});
}

void BM_C_ImageComposition(benchmark::State& state)
{
    renderLoop(state, imageComposition(), 0);
}

void BM_C_Baseline_DrawPredecodedImages(benchmark::State& state)
{
    const ProjectDocument document = imageComposition();
    const AnimationComposition& composition = document.animationAuthoring->compositions[0];
    // The images are decoded before timing starts, which leaves only the drawing in the
    // measurement.
    std::vector<QImage> images;
    for (const QString& path : media().images)
        images.push_back(QImage(path));
    for (auto _ : state) {
        for (int i = 0; i < Frames; ++i) {
            const std::int64_t t = frameTime(i);
            QImage canvas(Canvas, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::black);
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            for (std::size_t k = 0; k < images.size(); ++k) {
                const AnimationLayer& layer = composition.layers[k];
                // Without save and restore the translations would add up, and each layer would be
                // shifted by all those drawn before it.
                painter.save();
                painter.setOpacity(layer.property(AnimationPropertyIndex::Opacity).valueAt(t));
                painter.translate(layer.property(AnimationPropertyIndex::X).valueAt(t),
                                  layer.property(AnimationPropertyIndex::Y).valueAt(t));
                // The stills are 1920 x 1080, so each draw also scales to half size, as the
                // layer's width and height ask.
                painter.drawImage(QRectF(0, 0, 960, 540), images[k]);
                painter.restore();
            }
            painter.end();
            benchmark::DoNotOptimize(canvas.constBits());
        }
    }
}

void BM_D_Capture10kLamps(benchmark::State& state)
{
    const ProjectDocument document = videoComposition();
    for (auto _ : state) {
        GenerationControl control;
        const GeneratedFrames result = captureAnimationFrames(document, "comp", control, 0, -1);
        // The last two arguments, 0 and -1, are expected to give the whole composition, all 250
        // frames.
        if (result.frames.size() != std::size_t(Frames))
            state.SkipWithError("unexpected frame count");
    }
}

void BM_D_Baseline_RenderLoop(benchmark::State& state)
{
    // The same measurement as for composition A at full size, repeated so that it runs directly
    // after the capture it is compared with.
    renderLoop(state, videoComposition(), 0);
}

} // namespace

// Real time is measured because decoding happens in another process, whose work does not appear in
// this thread's CPU time.
BENCHMARK(BM_A_VideoCompositionFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_A_Baseline_DecodeAndDrawFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_B_VideoCompositionPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_B_Baseline_DecodeAndDrawScaled)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_C_ImageComposition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_C_Baseline_DrawPredecodedImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_D_Capture10kLamps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_D_Baseline_RenderLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // Text layers need the GUI application's fonts; the tools are found beside the executable.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Made before any benchmark starts, so a failing tool stops the program at once and not
    // halfway through the results.
    media();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
