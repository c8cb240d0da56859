// Labels of 2,000,000 lamps made through the read's label pool against each made on its own: 64
// distinct characters on every lamp (nothing to share: the pool must cost about nothing), and two
// texts taking turns lamp by lamp after 65,536 one-off labels (the pool must share them). The
// counter "texts" is how many label texts the lamps hold in the end.
#include "model/LampLabelPool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

using namespace orvane;

namespace {

constexpr std::size_t LampCount = 2000000;
constexpr std::size_t OneOffs = 65536;

std::string numbered(std::size_t lamp)
{
    char text[80];
    std::snprintf(text, sizeof text, "lamp label %052zu", lamp);
    return text;
}

const std::vector<std::string>& distinctTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made(LampCount);
        for (std::size_t lamp = 0; lamp < LampCount; ++lamp)
            made[lamp] = numbered(lamp);
        return made;
    }();
    return texts;
}

const std::vector<std::string>& alternatingTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made(LampCount);
        for (std::size_t lamp = 0; lamp < LampCount; ++lamp)
            made[lamp] = lamp < OneOffs ? numbered(lamp) : std::string(64, lamp % 2 == 0 ? 'a' : 'b');
        return made;
    }();
    return texts;
}

template<typename Make>
void makeLabels(benchmark::State& state, const std::vector<std::string>& texts, Make&& make)
{
    std::vector<LampLabel> labels;
    labels.reserve(texts.size());
    for (auto _ : state) {
        state.PauseTiming();
        labels.clear();
        state.ResumeTiming();
        make(texts, labels);
        benchmark::DoNotOptimize(labels.data());
    }
    std::unordered_set<const std::string*> held;
    for (const LampLabel& label : labels)
        held.insert(&label.str());
    state.counters["texts"] = double(held.size());
    state.SetItemsProcessed(state.iterations() * std::int64_t(texts.size()));
}

void eachOnItsOwn(const std::vector<std::string>& texts, std::vector<LampLabel>& labels)
{
    for (const std::string& text : texts)
        labels.emplace_back(std::string(text));
}

void throughThePool(const std::vector<std::string>& texts, std::vector<LampLabel>& labels)
{
    LampLabelPool pool;
    for (const std::string& text : texts)
        labels.push_back(pool.label(text));
}

void BM_DistinctEachOnItsOwn(benchmark::State& state)
{
    makeLabels(state, distinctTexts(), eachOnItsOwn);
}
BENCHMARK(BM_DistinctEachOnItsOwn)->Unit(benchmark::kMillisecond);

void BM_DistinctThroughThePool(benchmark::State& state)
{
    makeLabels(state, distinctTexts(), throughThePool);
}
BENCHMARK(BM_DistinctThroughThePool)->Unit(benchmark::kMillisecond);

void BM_AlternatingEachOnItsOwn(benchmark::State& state)
{
    makeLabels(state, alternatingTexts(), eachOnItsOwn);
}
BENCHMARK(BM_AlternatingEachOnItsOwn)->Unit(benchmark::kMillisecond);

void BM_AlternatingThroughThePool(benchmark::State& state)
{
    makeLabels(state, alternatingTexts(), throughThePool);
}
BENCHMARK(BM_AlternatingThroughThePool)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
