// Cache hit in a frame read cache holding many entries, against a plain hash map lookup.
#include "model/FrameReadCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>

using namespace orvane;

namespace {

// Both benchmarks store one-colour lists under the indices 0 to entries - 1 of a single key, then
// look them up one at a time in shuffled order. The shuffle has a fixed seed, so for a given count
// both walk the same permutation, and it keeps the lookups from following the order of insertion.
// Filling and shuffling finish before the timed loop starts.
std::vector<std::uint64_t> shuffledIndices(std::size_t count)
{
    std::vector<std::uint64_t> indices(count);
    for (std::size_t i = 0; i < count; ++i)
        indices[i] = i;
    std::shuffle(indices.begin(), indices.end(), std::mt19937_64(42));
    return indices;
}

ColorRead oneLamp()
{
    return std::make_shared<const std::vector<Color>>(1);
}

void BM_FrameReadCacheHit(benchmark::State& state)
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    FrameReadCache cache;
    const auto key = std::make_shared<const std::uint8_t>(0);
    for (std::uint64_t i = 0; i < entries; ++i)
        cache.getFrame(key, i, 1, oneLamp);
    const std::vector<std::uint64_t> order = shuffledIndices(entries);
    std::size_t next = 0;
    for (auto _ : state) {
        ColorRead colors = cache.getFrame(key, order[next], 1, oneLamp);
        benchmark::DoNotOptimize(colors);
        next = next + 1 == entries ? 0 : next + 1;
    }
    // This also trips when the fill itself kept fewer than all entries, in which case some of the
    // timed lookups may have been loads.
    if (cache.entryCount() != entries)
        state.SkipWithError("a hit must not load or evict");
}

struct PlainKey {
    const void* key;
    std::uint64_t index;
    bool operator==(const PlainKey&) const = default;
};

struct PlainHash {
    std::size_t operator()(const PlainKey& k) const noexcept
    {
        std::size_t h = std::hash<const void*>{}(k.key);
        // Within a run each entry has the same k.key, so h is constant and the index alone tells
        // the hashes apart.
        return h ^ (std::hash<std::uint64_t>{}(k.index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

void BM_UnorderedMapLookup(benchmark::State& state)
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    const auto key = std::make_shared<const std::uint8_t>(0);
    std::unordered_map<PlainKey, ColorRead, PlainHash> map;
    for (std::uint64_t i = 0; i < entries; ++i)
        map.emplace(PlainKey{key.get(), i}, oneLamp());
    const std::vector<std::uint64_t> order = shuffledIndices(entries);
    std::size_t next = 0;
    for (auto _ : state) {
        // The result of find is used unchecked because order holds only indices that were inserted
        // above.
        ColorRead colors = map.find(PlainKey{key.get(), order[next]})->second;
        benchmark::DoNotOptimize(colors);
        next = next + 1 == entries ? 0 : next + 1;
    }
}

} // namespace

BENCHMARK(BM_FrameReadCacheHit)->Arg(1000)->Arg(250000);
BENCHMARK(BM_UnorderedMapLookup)->Arg(1000)->Arg(250000);

BENCHMARK_MAIN();
