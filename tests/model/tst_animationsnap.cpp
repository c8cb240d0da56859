// Snap times of a composition: markers, layer markers and beat grids within a range.
#include "model/AnimationComposition.h"

#include <QtTest>

using namespace orvane;

// Lets QTest carry whole compositions as a data column; like the other meta-type declarations, it
// must stand at global scope.
Q_DECLARE_METATYPE(orvane::AnimationComposition)

namespace {

AnimationMarker marker(const std::string& id, std::int64_t timeUs)
{
    AnimationMarker m;
    m.id = id;
    m.timeUs = timeUs;
    return m;
}

// 120 bpm in quarters: a beat every 500,000 us over [0, 10 s), layer placed at 1 s.
AnimationLayer gridLayer(const std::string& id)
{
    // Rows start from this valid layer and change only the fields they are about. The BeatGrid
    // values are positional, so they depend on the order in which the struct declares its members.
    AnimationLayer layer;
    layer.id = id;
    layer.kind = AnimationLayerKind::Audio;
    layer.startUs = 1'000'000;
    layer.durationUs = 10'000'000;
    layer.beatGrid = BeatGrid{120.0, 0, 0, 10'000'000, 4, 4, true, false, {}};
    return layer;
}

AnimationComposition withLayers(std::vector<AnimationLayer> layers, std::vector<AnimationMarker> markers = {})
{
    AnimationComposition c;
    c.id = "c";
    c.layers = std::move(layers);
    c.markers = std::move(markers);
    return c;
}

} // namespace

class TestAnimationSnap : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapTimes_data()
    {
        QTest::addColumn<AnimationComposition>("composition");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<quint64>("maxCount");
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<QList<qint64>>("expected");

        const AnimationComposition grid = withLayers({gridLayer("g")});
        // Beat 0 of the media appears at the layer's start, 1,000,000. The end of the queried
        // range is inclusive, so the beat at exactly 3,000,000 is returned.
        QTest::newRow("beats of a placed layer")
            << grid << qint64(0) << qint64(3'000'000) << quint64(100) << QString()
            << QList<qint64>{1'000'000, 1'500'000, 2'000'000, 2'500'000, 3'000'000};
        // A range whose start lies after its end gives an empty result; the bounds are not
        // swapped.
        QTest::newRow("reversed range") << grid << qint64(3'000'000) << qint64(0) << quint64(100) << QString()
                                        << QList<qint64>{};
        QTest::newRow("max count 0") << grid << qint64(0) << qint64(3'000'000) << quint64(0) << QString()
                                     << QList<qint64>{};
        // The limit keeps the earliest beats in the range, here the first two.
        QTest::newRow("max count limits beats")
            << grid << qint64(0) << qint64(3'000'000) << quint64(2) << QString() << QList<qint64>{1'000'000, 1'500'000};
        QTest::newRow("excluded layer gives nothing")
            << grid << qint64(0) << qint64(3'000'000) << quint64(100) << QString("g") << QList<qint64>{};

        AnimationLayer disabled = gridLayer("d");
        disabled.beatGrid->enabled = false;
        // The marker time is media time: 250,000 plus the layer start 1,000,000 gives 1,250,000.
        // Switching off the grid removes its beats, but not the layer's markers.
        disabled.markers = {marker("m", 250'000)};
        QTest::newRow("disabled grid, marker still counts") << withLayers({disabled}) << qint64(0) << qint64(20'000'000)
                                                            << quint64(100) << QString() << QList<qint64>{1'250'000};

        AnimationLayer slow = gridLayer("s");
        // The grid stays enabled, so the tempo alone must suppress the beats; 19 is refused rather
        // than raised to an accepted value.
        slow.beatGrid->bpm = 19.0;
        QTest::newRow("bpm out of range gives no beats")
            << withLayers({slow}) << qint64(0) << qint64(20'000'000) << quint64(100) << QString() << QList<qint64>{};

        // Trimmed layer: media 2 s..3 s shown from composition 0; grid in eighths (250 ms) from 2.1 s.
        AnimationLayer trimmed = gridLayer("t");
        trimmed.startUs = 0;
        // Composition time is startUs + media time - sourceOffsetUs, so media 2,350,000 shows at
        // 350,000.
        trimmed.sourceOffsetUs = 2'000'000;
        trimmed.durationUs = 1'000'000;
        trimmed.beatGrid->beatUnit = 8;
        trimmed.beatGrid->originUs = 100'000;
        // Beats fall at 100,000 + n * 250,000. The one at 2,100,000 is inside the visible media
        // but before firstUs, so it is dropped. 2,350,000, 2,600,000 and 2,850,000 remain;
        // 3,100,000 is past the trimmed end.
        trimmed.beatGrid->firstUs = 2'300'000;
        // These probe the visible media span, which includes its start but not its end. "before"
        // maps to -1, which the range from -10 would admit, so only the trim removes it. "end"
        // maps to 1,000,000 and is dropped too.
        trimmed.markers = {marker("before", 1'999'999), marker("first", 2'000'000), marker("end", 3'000'000)};
        QTest::newRow("trim maps media to composition time")
            << withLayers({trimmed}) << qint64(-10) << qint64(5'000'000) << quint64(100) << QString()
            << QList<qint64>{0, 350'000, 600'000, 850'000};

        AnimationLayer shortGrid = gridLayer("e");
        shortGrid.beatGrid->endUs = 1'000'000; // beats at 0 and 500 ms only: the end is exclusive
        QTest::newRow("grid end is exclusive") << withLayers({shortGrid}) << qint64(0) << qint64(20'000'000)
                                               << quint64(100) << QString() << QList<qint64>{1'000'000, 1'500'000};

        // Composition markers come first and duplicates collapse after counting.
        const AnimationComposition dup = withLayers({gridLayer("g")}, {marker("x", 1'500'000), marker("y", 1'500'000)});
        // Two markers and one beat all fall on 1,500,000, yet the time is returned once.
        QTest::newRow("duplicates appear once") << dup << qint64(0) << qint64(2'000'000) << quint64(100) << QString()
                                                << QList<qint64>{1'000'000, 1'500'000, 2'000'000};
        // The two markers use up two of the three places, leaving one for the beat at 1,000,000.
        // Merging and sorting then give two times, so a result can be shorter than the limit even
        // when more beats exist.
        QTest::newRow("max count counts duplicates")
            << dup << qint64(0) << qint64(2'000'000) << quint64(3) << QString() << QList<qint64>{1'000'000, 1'500'000};
        // Both range bounds are inclusive: 0 and 10 stay, while -1 and 11 go.
        QTest::newRow("markers outside the range")
            << withLayers({}, {marker("a", -1), marker("b", 0), marker("c", 10), marker("d", 11)}) << qint64(0)
            << qint64(10) << quint64(100) << QString() << QList<qint64>{0, 10};

        // Beats at half-beat lengths round away from zero: 60e6/144 = 416,666.67 us.
        AnimationLayer odd = gridLayer("o");
        odd.startUs = 0;
        odd.beatGrid->bpm = 144.0;
        // Each beat is rounded from its exact multiple: 2 * 416,666.67 gives 833,333. Adding up
        // rounded steps would give 833,334 and drift further with every beat.
        QTest::newRow("beat times rounded") << withLayers({odd}) << qint64(0) << qint64(1'300'000) << quint64(100)
                                            << QString() << QList<qint64>{0, 416'667, 833'333, 1'250'000};

        AnimationLayer extreme = gridLayer("x");
        extreme.startUs = 0;
        // The distance between these two bounds does not fit in 64 signed bits, so a plain to -
        // from would overflow. The limit of 3 keeps the expected list short.
        QTest::newRow("extreme range does not overflow")
            << withLayers({extreme}) << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max()
            << quint64(3) << QString() << QList<qint64>{0, 500'000, 1'000'000};
    }

    void snapTimes()
    {
        QFETCH(AnimationComposition, composition);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(quint64, maxCount);
        QFETCH(QString, excluded);
        QFETCH(QList<qint64>, expected);
        // The comparison is element by element, so it also requires ascending order. Copying
        // through iterators works even where std::int64_t and qint64 are different types of the
        // same width.
        const std::vector<std::int64_t> times = composition.snapTimes(from, to, maxCount, excluded.toStdString());
        QCOMPARE(QList<qint64>(times.begin(), times.end()), expected);
    }
};

ORVANE_TEST_APPLESS_MAIN(TestAnimationSnap)
#include "tst_animationsnap.moc"
