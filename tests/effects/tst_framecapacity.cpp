// Frame budget: colour total, per-effect and effect-count limits.
#include "effects/FrameCapacity.h"

#include "EffectTestSupport.h"

#include <QTest>

using namespace orvane;
using namespace orvane::effecttest;

namespace {

// Builds small project documents and compares the number of frames that may still be added with
// the expected one. The document gets its lamps from the points of a single graph, and its effects
// from a helper whose frames claim colours without storing them, so budgets of billions of colours
// cost little memory. An effect index of -1 asks about a new effect, other values about an
// existing one. The slots cover the limits one by one, and when a limit is broken the answer is 0
// and not an error.
ProjectDocument lampsInLine(std::uint64_t count)
{
    ProjectDocument document;
    LightGraph graph;
    graph.layerId = "lamps-default";
    graph.points.resize(count);
    document.mutableGraphs().push_back(std::move(graph));
    return document;
}

// An effect of `frames` frames whose source-backed colour references claim `colours` each.
EffectRecord effectOf(std::uint64_t frames, std::uint64_t colours)
{
    // Stands in for real colour data: reads return an empty result and the visitors report no
    // bytes. The budget has to come from the sizes of the references.
    struct NoSource : FrameSource {
        ColorRead read(std::uint64_t) const override { return {}; }
        void visitStoredBytes(const ByteVisitor&) const override {}
        void visitResidentBytes(const ByteVisitor&) const override {}
    };
    // One source serves the frames of all effects built here, so a row of 128 effects does not
    // create 128 sources.
    static const auto source = std::make_shared<NoSource>();
    EffectRecord effect;
    effect.frames.resize(frames);
    for (AnimationFrame& frame : effect.frames)
        frame.colors = FrameColorRef(source, 0, colours);
    return effect;
}

} // namespace

class TestFrameCapacity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capacity_data();
    void capacity();
    void colourSumOverflowGivesZero();
    void moreThan128EffectsGiveZero();
};

void TestFrameCapacity::capacity_data()
{
    QTest::addColumn<quint64>("lamps");
    QTest::addColumn<int>("effects"); // effects of `framesEach` frames of `lamps` colours
    QTest::addColumn<quint64>("framesEach");
    QTest::addColumn<int>("effectIndex");
    QTest::addColumn<quint64>("expected");

    // 2,000,000 lamps times 8000 frames is 16,000,000,000 colours, the budget for the whole
    // project.
    QTest::newRow("2,000,000 lamps, new effect") << quint64(2000000) << 0 << quint64(0) << -1 << quint64(8000);
    // The colour budget alone would allow 16,000,000 frames here, so the limit of 100,000 frames
    // per effect decides.
    QTest::newRow("1,000 lamps, new effect") << quint64(1000) << 0 << quint64(0) << -1 << quint64(100000);
    QTest::newRow("full effect") << quint64(1000) << 1 << quint64(100000) << 0 << quint64(0);
    QTest::newRow("effect one below full") << quint64(1000) << 1 << quint64(99999) << 0 << quint64(1);
    // 7000 of the 8000 frames in the colour budget are used, so 1000 remain, though the effect's
    // own limit would leave 93,000.
    QTest::newRow("existing effect under the colour budget")
        << quint64(2000000) << 1 << quint64(7000) << 0 << quint64(1000);
    QTest::newRow("128 effects, new effect") << quint64(10) << 128 << quint64(1) << -1 << quint64(0);
    // Index 127 is the last of the 128 effects. Growing it adds no effect, so 100,000 - 1 frames
    // remain, while a new effect is refused in the row above.
    QTest::newRow("128 effects, existing effect") << quint64(10) << 128 << quint64(1) << 127 << quint64(99999);
    // Two effects have the indexes 0 and 1, so 2 is one past the end.
    QTest::newRow("index past the effects") << quint64(10) << 2 << quint64(1) << 2 << quint64(0);
    QTest::newRow("no lamps") << quint64(0) << 0 << quint64(0) << -1 << quint64(0);
    // One lamp over the limit gives 0 at once. Dividing the budget by this count would still have
    // left 7999 frames.
    QTest::newRow("2,000,001 lamps") << quint64(2000001) << 0 << quint64(0) << -1 << quint64(0);
    QTest::newRow("budget used up") << quint64(2000000) << 1 << quint64(8000) << -1 << quint64(0);
}

void TestFrameCapacity::capacity()
{
    QFETCH(quint64, lamps);
    QFETCH(int, effects);
    QFETCH(quint64, framesEach);
    QFETCH(int, effectIndex);
    QFETCH(quint64, expected);
    ProjectDocument document = lampsInLine(lamps);
    for (int i = 0; i < effects; ++i)
        document.effects.push_back(effectOf(framesEach, lamps));
    QCOMPARE(remainingFrameCapacity(document, effectIndex), expected);
}

void TestFrameCapacity::colourSumOverflowGivesZero()
{
    ProjectDocument document = lampsInLine(10);
    // Each of the two frames claims 2^63 colours. The sum is 2^64, which wraps to 0 in 64 bits and
    // would look like an unused budget if the addition were not checked.
    document.effects.push_back(effectOf(2, UINT64_MAX / 2 + 1));
    QCOMPARE(remainingFrameCapacity(document, -1), quint64(0));
    QCOMPARE(remainingFrameCapacity(document, 0), quint64(0));
}

void TestFrameCapacity::moreThan128EffectsGiveZero()
{
    ProjectDocument document = lampsInLine(10);
    // Index 0 exists and holds a single frame, so its own limit would leave 99,999. The 0 comes
    // from the number of effects, one more than 128.
    for (int i = 0; i < 129; ++i)
        document.effects.push_back(effectOf(1, 10));
    QCOMPARE(remainingFrameCapacity(document, 0), quint64(0));
}

ORVANE_TEST_GUILESS_MAIN(TestFrameCapacity)
#include "tst_framecapacity.moc"
