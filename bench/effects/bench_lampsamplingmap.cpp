// Sampling map: sampling an image and building the map, each against a plain loop over the same data.
#include "effects/LampSamplingMap.h"

#include "BenchDocuments.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace orvane;

namespace {

// Times two steps of effect sampling, reading one colour per lamp from an image and building the
// map of sample pixels, each beside a simple loop. The sampling pair shares a random image and
// equally seeded random maps, so both visit the same pixels. The building pair runs on one matrix
// layout, once plain and once with a template mapping, and is compared with copying the lamp
// positions. Inputs are prepared before the timed loops.
const QImage& randomImage()
{
    static const QImage image = [] {
        QImage i(1920, 1080, QImage::Format_RGBA8888);
        std::mt19937 random(7);
        for (int y = 0; y < i.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(i.scanLine(y));
            for (int x = 0; x < i.width(); ++x)
                line[x] = random();
        }
        return i;
    }();
    return image;
}

// Coordinates stay below 1920 and 1080, inside the image, which lets the hand loop read pixels
// without a bounds check. The fixed seed gives the same map to both sampling benchmarks.
LampSamplingMap randomMap(std::int64_t lamps)
{
    LampSamplingMap map;
    map.rasterSize = QSize(1920, 1080);
    std::mt19937 random(11);
    map.samplePixels.reserve(std::size_t(lamps));
    for (std::int64_t i = 0; i < lamps; ++i)
        map.samplePixels.emplace_back(int(random() % 1920), int(random() % 1080));
    return map;
}

void BM_SampleFrame(benchmark::State& state)
{
    const LampSamplingMap map = randomMap(state.range(0));
    const QImage& image = randomImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(map.sampleFrame(image, 40));
}
BENCHMARK(BM_SampleFrame)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_SampleHandLoop(benchmark::State& state)
{
    const LampSamplingMap map = randomMap(state.range(0));
    const QImage& image = randomImage();
    for (auto _ : state) {
        std::vector<Color> colors;
        colors.reserve(map.samplePixels.size());
        for (const QPoint& p : map.samplePixels) {
            const uchar* px = image.constScanLine(p.y()) + 4 * p.x();
            const unsigned a = px[3];
            // Scales the channel by alpha, rounded to the nearest value: 200 at alpha 128 gives
            // 25,727 / 255 = 100. Alpha 255 leaves it unchanged and alpha 0 gives 0; the resulting
            // lamp colour is opaque.
            colors.push_back(Color{std::uint8_t((px[0] * a + 127) / 255), std::uint8_t((px[1] * a + 127) / 255),
                                   std::uint8_t((px[2] * a + 127) / 255), 255, 0});
        }
        benchmark::DoNotOptimize(colors.data());
    }
}
BENCHMARK(BM_SampleHandLoop)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// 2,000,000 lamps: a 2000 x 1000 matrix in 200 lines.
const ProjectDocument& bigLayout()
{
    static const ProjectDocument document = bench::matrixLayout(2000, 1000, 1, 10000);
    return document;
}

const ProjectDocument& bigTemplateLayout()
{
    static const ProjectDocument document = [] {
        // Works on a copy, so bigLayout keeps its own sampling profile for the other benchmarks.
        ProjectDocument d = bigLayout();
        auto mapping = std::make_shared<TemplateMapping>();
        mapping->pixelWidth = 2000;
        mapping->pixelHeight = 1125;
        mapping->positions.reserve(2000000);
        for (const LightGraph& graph : *d.graphs) {
            for (const LightPoint& p : graph.points)
                mapping->positions.push_back(
                    TemplateMapping::Position{p.lampId, p.x, p.y, p.x + 0.5, p.y * 1.125 + 0.25});
        }
        d.samplingProfile.enabled = true;
        // The area starts half a pitch before the first lamp and ends half a pitch after the last:
        // -0.5 to 1999.5 across and -0.5 to 999.5 down.
        d.samplingProfile.left = -0.5;
        d.samplingProfile.top = -0.5;
        d.samplingProfile.width = 2000;
        d.samplingProfile.height = 1000;
        d.samplingProfile.templateMapping = mapping;
        return d;
    }();
    return document;
}

void buildMap(benchmark::State& state, const ProjectDocument& document)
{
    for (auto _ : state) {
        QString error;
        const LampSamplingMap map =
            buildLampSamplingMap(document, QSize(1920, 1080), LampSamplingMode::DesignCoordinates, &error);
        // A complete map has one sample pixel for each of the 2,000,000 lamps; a shorter one would
        // make the build look faster than it is.
        if (!error.isEmpty() || map.samplePixels.size() != 2000000)
            state.SkipWithError("map not built");
        benchmark::DoNotOptimize(map.samplePixels.data());
    }
}

void BM_BuildMapLampBounds(benchmark::State& state)
{
    buildMap(state, bigLayout());
}
BENCHMARK(BM_BuildMapLampBounds)->Unit(benchmark::kMillisecond);

void BM_BuildMapTemplate(benchmark::State& state)
{
    buildMap(state, bigTemplateLayout());
}
BENCHMARK(BM_BuildMapTemplate)->Unit(benchmark::kMillisecond);

void BM_CopyLampPositions(benchmark::State& state)
{
    const ProjectDocument& document = bigLayout();
    for (auto _ : state) {
        std::vector<QPointF> positions;
        positions.reserve(2000000);
        for (const LightGraph& graph : *document.graphs) {
            for (const LightPoint& p : graph.points)
                positions.emplace_back(p.x, p.y);
        }
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(BM_CopyLampPositions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
