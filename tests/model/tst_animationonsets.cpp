// Onset filtering: analysed onsets near the user's own times are dropped.
#include "model/AnimationOnsets.h"

#include <QtTest>

using namespace orvane;

namespace {

// The id is built from the time, so markers in one layer have distinct ids as long as their times
// differ.
AnimationMarker marker(std::int64_t timeUs, AnimationMarkerSource source, bool edited)
{
    AnimationMarker m;
    m.id = std::to_string(timeUs);
    m.timeUs = timeUs;
    m.source = source;
    m.edited = edited;
    return m;
}

} // namespace

class TestAnimationOnsets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filterNewOnsets_data()
    {
        // Row values are cast to qint64 because QTest checks each value's type against its column;
        // a plain int literal would not match.
        QTest::addColumn<qint64>("onsetTime");
        QTest::addColumn<bool>("kept");
        // Protected: manual marker at 1 s, edited analysis marker at 2 s, excluded onset at 3 s.
        // The plain analysis marker at 4 s protects nothing.
        QTest::newRow("far from everything") << qint64(500'000) << true;
        // The tolerance is inclusive on both sides: a distance of exactly 20,000 us drops the
        // onset, 20,001 us keeps it.
        QTest::newRow("20,000 us after a manual marker") << qint64(1'020'000) << false;
        QTest::newRow("20,000 us before a manual marker") << qint64(980'000) << false;
        QTest::newRow("20,001 us after a manual marker") << qint64(1'020'001) << true;
        QTest::newRow("20,001 us before a manual marker") << qint64(979'999) << true;
        QTest::newRow("on an edited analysis marker") << qint64(2'000'000) << false;
        QTest::newRow("near an excluded onset") << qint64(2'990'000) << false;
        QTest::newRow("on an unedited analysis marker") << qint64(4'000'000) << true;
        QTest::newRow("before every protected time") << qint64(0) << true;
        // This is 20,001 us past the last protected time, the excluded onset at 3,000,000.
        QTest::newRow("after every protected time") << qint64(3'020'001) << true;
    }

    void filterNewOnsets()
    {
        QFETCH(qint64, onsetTime);
        QFETCH(bool, kept);
        AnimationLayer layer;
        // Unsorted on purpose: the filter sorts the protected times itself.
        layer.excludedOnsets = {3'000'000};
        layer.markers = {marker(4'000'000, AnimationMarkerSource::Analysis, false),
                         marker(2'000'000, AnimationMarkerSource::Analysis, true),
                         marker(1'000'000, AnimationMarkerSource::Manual, false)};
        const MusicOnset onset{onsetTime, 0.75};
        // The orvane:: qualifier is required, since inside the class the plain name finds the test
        // slot and hides the free function.
        const std::vector<MusicOnset> result = orvane::filterNewOnsets({onset}, layer);
        // A failed QCOMPARE returns from the slot, so result[0] below is never read from an empty
        // vector.
        QCOMPARE(result.size(), std::size_t(kept ? 1 : 0));
        if (kept)
            QVERIFY(result[0] == onset);
    }

    void keepsInputOrderAndStrength()
    {
        AnimationLayer layer;
        layer.excludedOnsets = {100'000};
        // Only 100,005 goes, being 5 us from the excluded onset. The input is unsorted and holds
        // 900,000 twice: the filter must neither sort its output nor merge equal times.
        const std::vector<MusicOnset> onsets{{900'000, 0.1}, {100'005, 0.2}, {50'000, 0.9}, {900'000, 0.3}};
        const std::vector<MusicOnset> expected{{900'000, 0.1}, {50'000, 0.9}, {900'000, 0.3}};
        QVERIFY(orvane::filterNewOnsets(onsets, layer) == expected);
        // With no markers and no excluded onsets nothing is protected, so the input comes back
        // unchanged.
        QVERIFY(orvane::filterNewOnsets(onsets, AnimationLayer{}) == onsets);
    }
};

ORVANE_TEST_APPLESS_MAIN(TestAnimationOnsets)
#include "tst_animationonsets.moc"
