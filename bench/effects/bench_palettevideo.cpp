// Drawing one 1920 x 1080 palette video frame against allocating and filling such an image.
#include "effects/EffectDirection.h"
#include "effects/PaletteVideoRecipe.h"

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Renders one frame from the middle of a 300-frame recipe, shifting right or up, and sets it
// beside creating and filling an image of the same size. The 64 x 36 grid divides 1920 x 1080 into
// square cells of 30 pixels.
PaletteVideoRecipe recipe(int direction)
{
    PaletteVideoRecipe r;
    r.name = QStringLiteral("bench");
    r.direction = direction;
    for (int i = 0; i < 16; ++i)
        r.palette.push_back(Color{std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i * 7), 255, 0});
    r.columns = 64;
    r.rows = 36;
    r.frameCount = 300;
    r.width = 1920;
    r.height = 1080;
    r.bounds = QRectF(0, 0, 64, 36);
    return r;
}

void BM_RenderPaletteVideoFrame(benchmark::State& state)
{
    const PaletteVideoRecipe r = recipe(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderPaletteVideoFrame(r, 150, QSize()));
}
BENCHMARK(BM_RenderPaletteVideoFrame)->Arg(ShiftRight)->Arg(ShiftUp)->Unit(benchmark::kMicrosecond);

void BM_AllocateAndFillRgb888(benchmark::State& state)
{
    for (auto _ : state) {
        // The image is created inside the loop so that allocation is timed together with the fill,
        // which writes 1920 x 1080 x 3 = 6,220,800 bytes of pixels.
        QImage image(1920, 1080, QImage::Format_RGB888);
        image.fill(QColor(10, 20, 30));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_AllocateAndFillRgb888)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
