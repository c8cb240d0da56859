// The composite fingerprint of a timeline of 200 effects × 500 frames held in one frame file
// store, against a plain SHA-256 of a prebuilt text of the same length: building the text from
// ids, durations and storage identities should cost little beside the digest itself.
#include "interconnect/InterconnectDocumentService.h"
#include "model/EffectRecord.h"
#include "model/FrameReadCache.h"
#include "storage/FrameFileStore.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr int kEffects = 200;
constexpr int kFramesPerEffect = 500;

const std::vector<EffectRecord>& timeline()
{
    static const std::vector<EffectRecord> effects = [] {
        auto store = FrameFileStore::create(std::make_shared<FrameReadCache>(), FrameBlockSettings{});
        std::vector<EffectRecord> list(kEffects);
        std::uint64_t frameId = 1;
        for (int e = 0; e < kEffects; ++e) {
            list[e].id = std::uint64_t(e + 1);
            for (int f = 0; f < kFramesPerEffect; ++f) {
                AnimationFrame frame;
                frame.id = frameId++;
                frame.durationMs = 40;
                frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(4, Color{}));
                list[e].frames.push_back(store->appendFrame(frame));
            }
        }
        store->finishWriting();
        return list;
    }();
    return effects;
}

// A text of the length the fingerprint hashes, made once.
QByteArray baselineText()
{
    QByteArray text;
    std::uint64_t frameId = 1;
    for (int e = 0; e < kEffects; ++e) {
        text += QByteArray::number(e + 1) + ':' + QByteArray::number(kFramesPerEffect) + ';';
        for (int f = 0; f < kFramesPerEffect; ++f, ++frameId)
            text += QByteArray::number(frameId) + ":40:" + QByteArray::number(quint64(0x7f12345678a0ULL)) + ':' +
                    QByteArray::number(frameId + 1) + ';';
    }
    return text;
}

void BM_CompositeFingerprint(benchmark::State& state)
{
    const std::vector<EffectRecord>& effects = timeline();
    for (auto _ : state)
        benchmark::DoNotOptimize(InterconnectDocumentService::compositeFingerprint(effects));
    state.SetItemsProcessed(state.iterations() * kEffects * kFramesPerEffect);
}
BENCHMARK(BM_CompositeFingerprint)->Unit(benchmark::kMillisecond);

void BM_Sha256OfSameLengthBaseline(benchmark::State& state)
{
    const QByteArray text = baselineText();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(text, QCryptographicHash::Sha256));
    state.SetItemsProcessed(state.iterations() * kEffects * kFramesPerEffect);
}
BENCHMARK(BM_Sha256OfSameLengthBaseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
