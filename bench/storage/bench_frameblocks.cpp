// Frame block codec against bare zstd on 8 MiB blocks of 4-channel gradient frames.
#include "GradientFrames.h"

#include "storage/FrameBlock.h"

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <memory>

using namespace orvane;

namespace {

// Times the frame block codec and plain zstd over one shared block of gradient frames, in both
// directions. The block is built on the first call to sampleBlock() and kept for the whole run, so
// its cost can fall only in a benchmark's setup and the timed loops see the same bytes. The
// encoding pair starts from the raw block, while the decoding pair first encodes it once and then
// unpacks that result. Rates count raw bytes, not compressed ones, so the figures can be compared
// directly.
const QByteArray& sampleBlock()
{
    static const QByteArray block = bench::gradientBlock(2000, 8388608);
    return block;
}

void BM_EncodeFrameBlock(benchmark::State& state)
{
    const QByteArray& raw = sampleBlock();
    const FrameBlockSettings settings;
    for (auto _ : state) {
        EncodedFrameBlock e = encodeFrameBlock(raw, settings);
        benchmark::DoNotOptimize(e.bytes.constData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * raw.size());
}

void BM_ZstdCompressLevel3(benchmark::State& state)
{
    const QByteArray& raw = sampleBlock();
    const std::size_t bound = ZSTD_compressBound(std::size_t(raw.size()));
    for (auto _ : state) {
        // The buffer is allocated inside the loop so that allocation counts here too. Plain new[]
        // leaves the chars uninitialised; make_unique would add the cost of zeroing them.
        std::unique_ptr<char[]> out(new char[bound]);
        const std::size_t n = ZSTD_compress(out.get(), bound, raw.constData(), std::size_t(raw.size()), 3);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * raw.size());
}

void BM_DecodeFrameBlock(benchmark::State& state)
{
    const QByteArray& raw = sampleBlock();
    const EncodedFrameBlock e = encodeFrameBlock(raw, FrameBlockSettings{});
    for (auto _ : state) {
        QByteArray out = decodeFrameBlock(e.bytes, e.codec, e.rawBytes);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * raw.size());
}

void BM_ZstdDecompress(benchmark::State& state)
{
    const QByteArray& raw = sampleBlock();
    // Using the codec's own output gives both decoding benchmarks the same compressed input.
    const EncodedFrameBlock e = encodeFrameBlock(raw, FrameBlockSettings{});
    for (auto _ : state) {
        std::unique_ptr<char[]> out(new char[std::size_t(raw.size())]);
        const std::size_t n =
            ZSTD_decompress(out.get(), std::size_t(raw.size()), e.bytes.constData(), std::size_t(e.bytes.size()));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * raw.size());
}

} // namespace

BENCHMARK(BM_EncodeFrameBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZstdCompressLevel3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFrameBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZstdDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
