// Directional generation against storing the same frames, computed beforehand, in a frame store.
#include "effects/DirectionalEffect.h"

#include "BenchDocuments.h"
#include "storage/FrameFileStore.h"

#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Compares generating directional effect frames with merely storing the same frames. makeCase
// builds a square lamp layout and a request, runs the generator once and keeps the resulting
// colours; cached holds the three finished cases. Both benchmarks pick a case by the same index,
// so equal arguments in the results table refer to equal data.
struct Case {
    ProjectDocument document;
    DirectionalEffectRequest request;
    std::vector<std::shared_ptr<const std::vector<Color>>> frames; // the same colours, computed once
};

// Channels wrap at 256 where the product exceeds a byte: for i = 63 they are 252, 3 and 819 mod
// 256 = 51.
std::vector<Color> palette64()
{
    std::vector<Color> colours;
    for (int i = 0; i < 64; ++i)
        colours.push_back(Color{std::uint8_t(i * 4), std::uint8_t(255 - i * 4), std::uint8_t(i * 13), 255, 0});
    return colours;
}

// The request's rows and columns equal the layout's side, so the grid has one cell per lamp. A
// side of 317 gives 100,489 lamps in lines of 1,000, the last line holding 489.
Case makeCase(int side, int frames, int direction)
{
    Case c{bench::matrixLayout(side, side, 10, 1000), {}, {}};
    c.request.direction = direction;
    c.request.palette = palette64();
    c.request.frameCount = frames;
    c.request.rows = side;
    c.request.columns = side;
    c.request.passes = {DirectionalEffectPass{ShiftDown, palette64(), 200, 0, side, side},
                        DirectionalEffectPass{ShiftLeft, palette64(), 300, 0, side, side}};
    const DirectionalEffectResult result = generateDirectionalEffect(c.document, c.request, nullptr);
    for (const AnimationFrame& frame : result.frames)
        c.frames.push_back(frame.colors.colors());
    return c;
}

const Case& cached(int which)
{
    // The first call builds all three cases, whichever is asked for, so callers fetch their case
    // before the timed loop. The index is not checked and must be 0 to 2. Cases 0 and 2 hold about
    // the same number of colours, 10,000,000 and 10,048,900, in differently shaped frames.
    static const Case cases[] = {makeCase(100, 1000, ShiftRight), makeCase(100, 1000, WholeColor),
                                 makeCase(317, 100, ShiftRight)};
    return cases[which];
}

void BM_GenerateDirectional(benchmark::State& state)
{
    const Case& c = cached(int(state.range(0)));
    for (auto _ : state) {
        const DirectionalEffectResult result = generateDirectionalEffect(c.document, c.request, nullptr);
        if (!result.message.isEmpty())
            state.SkipWithError(qPrintable(result.message));
        benchmark::DoNotOptimize(result.frames.data());
    }
}
// 0: 10,000 lamps x 1,000 frames shifting right; 1: the same as whole colour; 2: 100,489 lamps x 100 frames.
BENCHMARK(BM_GenerateDirectional)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_StorePrecomputedFrames(benchmark::State& state)
{
    const Case& c = cached(int(state.range(0)));
    for (auto _ : state) {
        // A new store per iteration keeps earlier frames from adding to the work measured.
        auto store = FrameFileStore::create(c.document.frameReadCache, FrameBlockSettings{});
        std::vector<AnimationFrame> frames;
        frames.reserve(c.frames.size());
        for (const auto& colours : c.frames) {
            AnimationFrame frame;
            frame.durationMs = 40;
            frame.colors = FrameColorRef(colours);
            frames.push_back(store->appendFrame(std::move(frame)));
        }
        // Finishing the store belongs to the timed part, so the cost of completing the writes is
        // counted too.
        store->finishWriting();
        benchmark::DoNotOptimize(frames.data());
    }
}
BENCHMARK(BM_StorePrecomputedFrames)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt's test mode points the writable data, config and cache locations at test folders. It has
    // to be on before a benchmark first asks for such a path, which is why it comes ahead of the
    // run.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
