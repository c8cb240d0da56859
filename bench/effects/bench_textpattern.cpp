// Text patterns: frame generation against the same steps built from primitives, and bitmap
// rendering against its own smaller size and against one plain drawText.
#include "effects/TextFrames.h"

#include "BenchDocuments.h"
#include "storage/FrameFileStore.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Times two stages of a scrolling text: rendering styled text to a bitmap, and turning that bitmap
// into stored lamp frames. styleOf() gives both the same look, and framesCase() prepares one
// rendered text and one sampling map that the two frame benchmarks share. One of them calls the
// generator, the other scrolls, samples and stores by hand; the render benchmarks take their text
// from linesOf(). main() has to create the Qt application before any of this runs, because fonts
// need it.
TextStyle styleOf(const QString& html)
{
    TextStyle style;
    style.html = html;
    style.font = QFont(QStringLiteral("DejaVu Sans"));
    // A pixel size, unlike a point size, does not depend on the screen's DPI, so bitmap sizes stay
    // comparable between machines.
    style.font.setPixelSize(24);
    style.background = Qt::black;
    style.scrollDirection = 1;
    style.loop = true;
    style.centre = true;
    return style;
}

struct FramesCase {
    RenderedText rendered;
    LampSamplingMap map;
};

const FramesCase& framesCase()
{
    static const FramesCase c = [] {
        // 256 x 32 lamps one grid cell apart: one lamp per raster pixel.
        const ProjectDocument document = bench::matrixLayout(256, 32, 10, 256, 5);
        FramesCase f;
        f.map = buildLampSamplingMap(document, QSize(256, 32), LampSamplingMode::DesignCoordinates, nullptr);
        f.rendered = renderTextBitmap(styleOf(QStringLiteral("Orvane lights the night: forty graphemes")),
                                      QSize(256, 32), nullptr);
        return f;
    }();
    return c;
}

void BM_GenerateTextFrames(benchmark::State& state)
{
    const FramesCase& c = framesCase();
    for (auto _ : state) {
        // The 1000 and the 40 have to match the frame count and the sampleFrame() argument in
        // BM_TextFramesFromPrimitives, or the two times no longer compare.
        const GeneratedFrames result = generateTextFrames(c.rendered, c.map, 1000, 40, 100000, nullptr, 0);
        if (!result.error.isEmpty())
            state.SkipWithError(qPrintable(result.error));
        benchmark::DoNotOptimize(result.frames.data());
    }
}
BENCHMARK(BM_GenerateTextFrames)->Unit(benchmark::kMillisecond);

void BM_TextFramesFromPrimitives(benchmark::State& state)
{
    const FramesCase& c = framesCase();
    // Divides the frame index below, so it must not be zero.
    const int cycle = textLoopCycle(c.rendered);
    for (auto _ : state) {
        // A new store for each iteration, so creating, filling and finishing it are all part of
        // the time.
        auto store = FrameFileStore::create(c.map.frameCache, FrameBlockSettings{});
        std::vector<AnimationFrame> frames;
        frames.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            QImage raster(256, 32, QImage::Format_RGBA8888);
            raster.fill(Qt::black);
            {
                // The inner scope ends the painter before the raster is sampled.
                QPainter painter(&raster);
                // Frame 0 draws at x = 256, just past the right edge, so only the background
                // shows; frame 1 draws at 255 and shows the first column. When i reaches the cycle
                // length the offset is 256 again and the scroll repeats.
                painter.drawImage(QPoint(256 - (i % cycle), 0), c.rendered.bitmap);
            }
            frames.push_back(store->appendFrame(c.map.sampleFrame(raster, 40)));
        }
        store->finishWriting();
        benchmark::DoNotOptimize(frames.data());
    }
}
BENCHMARK(BM_TextFramesFromPrimitives)->Unit(benchmark::kMillisecond);

QString linesOf(int lines)
{
    QStringList text;
    for (int l = 0; l < lines; ++l) {
        QString line;
        // 127 graphemes and the line break: 128 lines stay within the 16,384 units a text may hold.
        for (int i = 0; i < 127; ++i)
            line += QChar(u'a' + (l * 7 + i) % 26);
        text << line;
    }
    return text.join(QStringLiteral("<br>"));
}

void BM_RenderTextBitmap(benchmark::State& state)
{
    const TextStyle style = styleOf(linesOf(int(state.range(0))));
    for (auto _ : state) {
        const RenderedText rendered = renderTextBitmap(style, QSize(256, 32), nullptr);
        if (!rendered.valid)
            state.SkipWithError("not rendered");
        benchmark::DoNotOptimize(rendered.bitmap.constBits());
    }
}
// 16 and 128 lines of 128 graphemes, line breaks included.
BENCHMARK(BM_RenderTextBitmap)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_DrawPlainText(benchmark::State& state)
{
    const TextStyle style = styleOf(linesOf(16));
    // Takes the bitmap size of the 16-line render, so this baseline fills and draws on as many
    // pixels as BM_RenderTextBitmap does with 16.
    const QSize size = renderTextBitmap(style, QSize(256, 32), nullptr).bitmap.size();
    // drawText() takes plain text and would print the tags, so the breaks become newlines.
    const QString plain = linesOf(16).replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    for (auto _ : state) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(style.font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop, plain);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawPlainText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Points QStandardPaths at test locations, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
