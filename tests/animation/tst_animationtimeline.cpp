// The layer timeline's geometry, row list, waveform cache and painting rules.
#include "AnimationFixtures.h"
#include "animation/AnimationTimelineWidget.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Colours the painting tests expect at sampled pixels. They are compared through near or countNear
// with a tolerance, so antialiasing and blending don't fail a test, but a changed paint colour has
// to be changed here too.
const QColor Background(47, 55, 67);
const QColor SelectedRow(57, 73, 89);
const QColor BarFill(82, 108, 130);
const QColor AudioOn(159, 214, 193);
const QColor PointMarker(237, 193, 113);
const QColor Playhead(175, 218, 235);
const QColor KeyFill(0xa1, 0xd0, 0xe2);

// A shown timeline whose viewport is exactly width x height (no frame, no scroll bars).
std::unique_ptr<AnimationTimelineWidget> timelineOf(int width, int height)
{
    auto timeline = std::make_unique<AnimationTimelineWidget>();
    // A frame or a visible scroll bar would take space from the viewport. Without them the
    // viewport has the widget's own size, which lets tests use literal pixel positions and work
    // out scroll maxima from the width and height they asked for.
    timeline->setFrameShape(QFrame::NoFrame);
    timeline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeline->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeline->resize(width, height);
    timeline->show();
    // A helper that returns a value can't fail the test itself, so a window that never appears
    // gives null. Callers check the pointer with QVERIFY before using it.
    if (!QTest::qWaitForWindowExposed(timeline.get()))
        return nullptr;
    return timeline;
}

// Paints the viewport rather than the whole widget, so image coordinates are the same ones that
// xAtTime and rowTop return and need no offset.
QImage viewportImage(AnimationTimelineWidget& timeline)
{
    return rendered(*timeline.viewport());
}

// Pixels of the rectangle tinted towards the marker colour (red well above blue), whatever the
// antialiasing: the timeline's own colours are all bluish.
int warmPixels(const QImage& image, const QRect& area)
{
    // The margin of 20 separates the two groups of colours: a marker pixel of (237, 193, 113)
    // counts because 237 > 133, while the background (47, 55, 67) doesn't, because 47 is below 87.
    int warm = 0;
    // Clipping keeps image.pixel within the image when an area reaches past its edge. An area
    // wholly outside becomes empty, and the count is then 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            warm += qRed(image.pixel(x, y)) > qBlue(image.pixel(x, y)) + 20 ? 1 : 0;
    return warm;
}

std::vector<float> constantPeaks(std::size_t count, float value)
{
    // The parentheses matter: they pick the constructor taking a count and a value, while braces
    // would ask for a list of two elements.
    return std::vector<float>(count, value);
}

} // namespace

// Qt Test runs the private slots one by one and calls a slot once per row of its _data partner.
// Every test that needs a timeline builds its own, so no state passes between tests. Those about
// stored values, signals or the waveform cache use a bare widget that is never shown; those that
// depend on viewport size, mouse clicks or painted pixels get a shown one from timelineOf and read
// positions back through xAtTime and rowTop.
class TestAnimationTimeline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Checks the state before any composition is set. Time 0 lies at x 190, so the position used
    // for the last check, 190 + 80 * 20, stands for 20 s at 80 px/s. That is well past the
    // ten-second end and must be held just below it.
    void startsWithAnEmptyTenSecondComposition()
    {
        AnimationTimelineWidget timeline;
        QCOMPARE(timeline.objectName(), QStringLiteral("AnimationLayerTimeline"));
        // At least the ruler and three tracks stay in view, whatever shares the column.
        QVERIFY(timeline.minimumHeight() >= AnimationTimelineWidget::RulerHeight + 3 * timeline.rowHeight());
        QCOMPARE(timeline.focusPolicy(), Qt::StrongFocus);
        QVERIFY(timeline.acceptDrops());
        // In a scroll area the viewport receives the drag events, so the flag on the outer widget
        // alone would not be enough.
        QVERIFY(timeline.viewport()->acceptDrops());
        QCOMPARE(timeline.rowHeight(), 56);
        QCOMPARE(timeline.pixelsPerSecond(), 80.0);
        QVERIFY(timeline.snapEnabled());
        QVERIFY(timeline.visibleRows().empty());
        // Ten seconds: the last time under the pointer is one microsecond before the end.
        QCOMPARE(timeline.timeAtX(190 + 80 * 20), qint64(9'999'999));
    }

    void coordinatesFollowZoomAndScroll()
    {
        auto timeline = timelineOf(600, 300);
        QVERIFY(timeline);
        // Sixty seconds at 80 px/s is 4800 px, far wider than the 600 px viewport. The horizontal
        // bar therefore has a range, and the scroll to 40 below isn't clamped back to 0.
        timeline->setComposition(compositionOf({}, "c", 60'000'000), "", 0);
        // Time 0 is at x 190, so one second lies at 190 + 80 = 270. The scroll value is in pixels
        // and is subtracted: after scrolling by 40 the same time is at 230.
        QCOMPARE(timeline->xAtTime(1'000'000), 270.0);
        QCOMPARE(timeline->timeAtX(270), qint64(1'000'000));
        QCOMPARE(timeline->timeAtX(100), qint64(0)); // left of the timeline area: clamped to 0
        timeline->horizontalScrollBar()->setValue(40);
        QCOMPARE(timeline->xAtTime(1'000'000), 230.0);
        // Half a microsecond is rounded away from zero.
        timeline->setPixelsPerSecond(2000);
        // Back to scroll 0, whatever the zoom change left in the bar, so that time 0 is at x 190
        // again for the next check.
        timeline->horizontalScrollBar()->setValue(0);
        QCOMPARE(timeline->timeAtX(190.001), qint64(1)); // 0.5 us
    }

    void scrollRangesFollowZoomAndRows_data()
    {
        // The expected maximum is the composition's ten seconds in pixels, less the 1000 px
        // viewport, plus 200. The first row lands exactly on 0, the edge between fitting and
        // scrolling.
        QTest::addColumn<double>("pixelsPerSecond");
        QTest::addColumn<int>("horizontalMaximum");
        QTest::newRow("80 px/s fits") << 80.0 << 0;        // 800 - 1000 + 200
        QTest::newRow("120 px/s scrolls") << 120.0 << 400; // 1200 - 1000 + 200
    }
    void scrollRangesFollowZoomAndRows()
    {
        QFETCH(double, pixelsPerSecond);
        QFETCH(int, horizontalMaximum);
        auto timeline = timelineOf(1000, 300);
        QVERIFY(timeline);
        // The expected maxima and the page step are derived from a width of 1000, so this is
        // settled before they are compared.
        QCOMPARE(timeline->viewport()->width(), 1000);
        std::vector<AnimationLayer> layers;
        for (int i = 0; i < 6; ++i)
            layers.push_back(animationLayer("l" + std::to_string(i), AnimationLayerKind::Solid, 0, 1'000'000));
        timeline->setComposition(compositionOf(layers), "", 0);
        timeline->setPixelsPerSecond(pixelsPerSecond);
        QCOMPARE(timeline->horizontalScrollBar()->minimum(), 0);
        QCOMPARE(timeline->horizontalScrollBar()->maximum(), horizontalMaximum);
        // The page step covers just the time area: 1000 px less the 190 px to the left of time 0.
        QCOMPARE(timeline->horizontalScrollBar()->pageStep(), 810);
        // Six rows of 56 px and 50 px more make 386 px, so 86 px don't fit into the viewport's
        // 300.
        QCOMPARE(timeline->verticalScrollBar()->maximum(), 6 * 56 + 50 - 300);

        // With no rows the same sum is 50 - 300, which is negative; the maximum has to stop at 0.
        timeline->setComposition(compositionOf({}), "", 0);
        QCOMPARE(timeline->verticalScrollBar()->maximum(), 0);
    }

    void rowHeightIsClampedAndReportedOnChange_data()
    {
        // Row heights are held between 32 and 112. The last row asks for the default of 56, which
        // changes nothing and so must not emit the signal.
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("signals");
        QTest::newRow("below") << 20 << 32 << 1;
        QTest::newRow("above") << 200 << 112 << 1;
        QTest::newRow("inside") << 64 << 64 << 1;
        QTest::newRow("unchanged") << 56 << 56 << 0;
    }
    void rowHeightIsClampedAndReportedOnChange()
    {
        QFETCH(int, requested);
        QFETCH(int, stored);
        QFETCH(int, signals);
        AnimationTimelineWidget timeline;
        QSignalSpy changed(&timeline, &AnimationTimelineWidget::rowHeightChanged);
        timeline.setRowHeight(requested);
        QCOMPARE(timeline.rowHeight(), stored);
        QCOMPARE(changed.count(), signals);
        // Without a signal the spy is empty and at(0) would be out of range. When there is one, it
        // carries the clamped height, not the requested one: 200 is reported as 112.
        if (signals)
            QCOMPARE(changed.at(0).at(0).toInt(), stored);
    }

    void rowHeightKeepsTheScrollProportion()
    {
        auto timeline = timelineOf(600, 200);
        QVERIFY(timeline);
        std::vector<AnimationLayer> layers;
        // Twenty rows make the content tall enough that neither scroll position hits the maximum:
        // 300 is below 20 * 56 + 50 - 200 = 970, and 600 is below 20 * 112 + 50 - 200 = 2090. With
        // fewer rows, clamping could hide the proportion.
        for (int i = 0; i < 20; ++i)
            layers.push_back(animationLayer("l" + std::to_string(i), AnimationLayerKind::Solid, 0, 1'000'000));
        timeline->setComposition(compositionOf(layers), "", 0);
        timeline->verticalScrollBar()->setValue(300);
        timeline->setRowHeight(112);
        QCOMPARE(timeline->verticalScrollBar()->value(), 300 * 112 / 56);
    }

    void zoomIgnoresNonFiniteValuesAndClamps_data()
    {
        // Zoom is held between 5 and 5000 px/s. NaN needs handling of its own because its
        // comparisons are false, so std::clamp would let it through. Infinity is ignored as well,
        // rather than being clamped to 5000.
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("signals");
        QTest::newRow("NaN") << qQNaN() << 80.0 << 0;
        QTest::newRow("infinity") << qInf() << 80.0 << 0;
        QTest::newRow("too small") << 1.0 << 5.0 << 1;
        QTest::newRow("too large") << 9000.0 << 5000.0 << 1;
        QTest::newRow("inside") << 123.5 << 123.5 << 1;
    }
    void zoomIgnoresNonFiniteValuesAndClamps()
    {
        QFETCH(double, requested);
        QFETCH(double, stored);
        QFETCH(int, signals);
        AnimationTimelineWidget timeline;
        QSignalSpy changed(&timeline, &AnimationTimelineWidget::pixelsPerSecondChanged);
        timeline.setPixelsPerSecond(requested);
        QCOMPARE(timeline.pixelsPerSecond(), stored);
        QCOMPARE(changed.count(), signals);
    }

    void rowListRunsFromTheLastLayerAndSkipsAudioProperties()
    {
        auto timeline = timelineOf(800, 300);
        QVERIFY(timeline);
        // The audio layer is last in the composition and therefore expected as the top row, with
        // layer index 1 in row 0.
        const AnimationComposition composition =
            compositionOf({animationLayer("bottom", AnimationLayerKind::Solid, 0, 1'000'000),
                           audioLayer("music", "song", 0, 1'000'000)});
        timeline->setAssets({audioAsset("song", 5'000'000)});
        timeline->setComposition(composition, "", 0);
        std::vector<TimelineRow> rows = timeline->visibleRows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].layerIndex, std::int64_t(1));
        QCOMPARE(rows[1].layerIndex, std::int64_t(0));

        // The expander of the audio row (top) does nothing; the solid layer opens six property rows.
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, timeline->rowTop(0) + 20));
        QCOMPARE(timeline->visibleRows().size(), std::size_t(2));
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, timeline->rowTop(1) + 20));
        // The vector is a copy taken before the clicks, so the rows have to be fetched again to
        // show the expansion.
        rows = timeline->visibleRows();
        QCOMPARE(rows.size(), std::size_t(8));
        for (int p = 0; p < 6; ++p) {
            QCOMPARE(rows[std::size_t(2 + p)].layerIndex, std::int64_t(0));
            QCOMPARE(rows[std::size_t(2 + p)].property, p);
        }
        // Property rows are as tall as layer rows and count towards the scroll range: 8 * 56 + 50
        // - 300 = 198.
        QCOMPARE(timeline->verticalScrollBar()->maximum(), 8 * 56 + 50 - 300);
    }

    void waveformsOutsideTheLimitsAreIgnored_data()
    {
        QTest::addColumn<std::vector<float>>("peaks");
        QTest::addColumn<bool>("cached");
        std::vector<float> overOne = constantPeaks(100, 0.5f);
        // This literal rounds to the smallest float above 1, so the upper limit has no tolerance.
        // The bad values sit in the middle, at the start and at the end of their vectors, so a
        // check that looked at only some of the values would be caught.
        overOne[40] = 1.0000001f;
        std::vector<float> notANumber = constantPeaks(100, 0.5f);
        notANumber[0] = std::nanf("");
        std::vector<float> negative = constantPeaks(100, 0.5f);
        negative[99] = -0.001f;
        std::vector<float> negativeZero = constantPeaks(100, 0.5f);
        // Negative zero compares equal to 0, so it is within the limits although its sign bit is
        // set.
        negativeZero[3] = -0.0f;
        QTest::newRow("above one") << overOne << false;
        QTest::newRow("NaN") << notANumber << false;
        QTest::newRow("negative") << negative << false;
        QTest::newRow("negative zero") << negativeZero << true;
        // Peaks come one per millisecond: an hour has 3,600,000 of them, plus one for the end
        // point. That is the longest waveform accepted.
        QTest::newRow("one hour") << constantPeaks(3'600'001, 1.0f) << true;
        QTest::newRow("one value more") << constantPeaks(3'600'002, 1.0f) << false;
        // An empty waveform is stored too, so a non-null cache entry doesn't promise any values.
        QTest::newRow("empty") << std::vector<float>() << true;
    }
    void waveformsOutsideTheLimitsAreIgnored()
    {
        QFETCH(std::vector<float>, peaks);
        QFETCH(bool, cached);
        AnimationTimelineWidget timeline;
        timeline.setWaveform(QStringLiteral("song"), peaks);
        QCOMPARE(timeline.cachedWaveform("song") != nullptr, cached);
    }

    void waveformPyramidHalvesByPairMaxima()
    {
        // One value more than 1024 makes the count odd on two levels in a row: 1025 values become
        // 513, then 257. Halving stops there, and the 512 values further down aren't halved at
        // all.
        std::vector<float> peaks(1025, 0.0f);
        peaks[1] = 0.25f;
        peaks[1024] = 0.75f; // the odd last value is paired with itself
        const WaveformPyramid pyramid = buildWaveformPyramid(peaks);
        QCOMPARE(pyramid.size(), std::size_t(3));
        QCOMPARE(pyramid[0].size(), std::size_t(1025));
        QCOMPARE(pyramid[1].size(), std::size_t(513));
        QCOMPARE(pyramid[2].size(), std::size_t(257));
        // The pair (0, 0.25) keeps its maximum, so a short peak survives in the coarser levels
        // instead of being averaged away.
        QCOMPARE(pyramid[1][0], 0.25f);
        QCOMPARE(pyramid[1][512], 0.75f);
        QCOMPARE(pyramid[2][256], 0.75f);
        QCOMPARE(buildWaveformPyramid(std::vector<float>(512, 0.1f)).size(), std::size_t(1));
        // At 80 px/s each pixel pair spans 25 ms: level trunc(log2(25)) = 4, limited to the levels there are.
        QCOMPARE(waveformLevelForZoom(pyramid, 80), std::size_t(2));
        // 100,000 values give more than five levels, so here the computed level 4 is used without
        // being limited.
        QCOMPARE(waveformLevelForZoom(buildWaveformPyramid(std::vector<float>(100'000)), 80), std::size_t(4));
        // At 5000 px/s a pixel pair spans 0.4 ms, whose logarithm is negative; the level is held
        // at 0, the full-resolution peaks.
        QCOMPARE(waveformLevelForZoom(pyramid, 5000), std::size_t(0));
    }

    void waveformCacheStaysWithinItsBudget()
    {
        AnimationTimelineWidget timeline;
        // Three million values make a pyramid of about 24 MB: a second one, counted twice, pushes
        // the first out; a small third one fits beside the second.
        timeline.setWaveform(QStringLiteral("a"), constantPeaks(3'000'000, 0.5f));
        QVERIFY(timeline.cachedWaveform("a"));
        timeline.setWaveform(QStringLiteral("b"), constantPeaks(3'000'000, 0.5f));
        QVERIFY(!timeline.cachedWaveform("a"));
        QVERIFY(timeline.cachedWaveform("b"));
        // With its coarser levels this one stays below 20,000 floats, about 80 KB, so it must not
        // push anything out.
        timeline.setWaveform(QStringLiteral("c"), constantPeaks(10'000, 0.5f));
        QVERIFY(timeline.cachedWaveform("b"));
        QVERIFY(timeline.cachedWaveform("c"));
    }

    void assetChangesDropCachedWaveforms_data()
    {
        // The number selects a case in the switch of the test. Size, modification time and path
        // identify the source a waveform was made from, so a change in one of them drops it; the
        // display name has no part in that.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("unchanged") << 0 << true;
        QTest::newRow("size") << 1 << false;
        QTest::newRow("time") << 2 << false;
        QTest::newRow("path") << 3 << false;
        QTest::newRow("removed") << 4 << false;
        QTest::newRow("name only") << 5 << true;
    }
    void assetChangesDropCachedWaveforms()
    {
        QFETCH(int, change);
        QFETCH(bool, kept);
        AnimationTimelineWidget timeline;
        const AnimationAsset original = audioAsset("song", 5'000'000);
        timeline.setAssets({original});
        // The waveform is stored while the original asset is in place, so that the second
        // setAssets call has an earlier state to compare with.
        timeline.setWaveform(QStringLiteral("song"), constantPeaks(5000, 0.5f));
        AnimationAsset next = original;
        std::vector<AnimationAsset> assets{next};
        switch (change) {
        case 1:
            assets[0].sourceBytes += 1;
            break;
        case 2:
            assets[0].sourceModifiedMs += 1;
            break;
        case 3:
            assets[0].path = "/music/other.wav";
            break;
        case 4:
            // With the asset gone from the list, its waveform has to go as well.
            assets.clear();
            break;
        case 5:
            assets[0].name = "renamed";
            break;
        default:
            break;
        }
        timeline.setAssets(assets);
        QCOMPARE(timeline.cachedWaveform("song") != nullptr, kept);
    }

    void rulerTickStepFollowsZoom_data()
    {
        // The rows sit on both sides of the limits: just below 20 px/s the ticks are 10 s apart,
        // from exactly 20 they are 5 s apart, and at 60 there is one for each second.
        QTest::addColumn<double>("pixelsPerSecond");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("tick");
        QTest::newRow("19.9: 10 s") << 19.9 << 10.0 << true;
        QTest::newRow("19.9: no 5 s") << 19.9 << 5.0 << false;
        QTest::newRow("20: 5 s") << 20.0 << 5.0 << true;
        QTest::newRow("20: no 1 s") << 20.0 << 1.0 << false;
        QTest::newRow("60: 1 s") << 60.0 << 1.0 << true;
    }
    void rulerTickStepFollowsZoom()
    {
        QFETCH(double, pixelsPerSecond);
        QFETCH(double, seconds);
        QFETCH(bool, tick);
        auto timeline = timelineOf(900, 300);
        QVERIFY(timeline);
        timeline->setComposition(compositionOf({}, "c", 20'000'000), "", 0);
        timeline->setPixelsPerSecond(pixelsPerSecond);
        timeline->setSelection("", 19'999'999); // the playhead out of the way
        const QImage image = viewportImage(*timeline);
        // A tick can fall between two pixels: 5 s at 19.9 px/s is x 289.5. Antialiasing then
        // spreads the line over two columns, so x and x + 1 are both examined. Height 200 is in
        // the empty track area, where the tick lines continue below the ruler.
        const int x = int(std::floor(timeline->xAtTime(qint64(seconds * 1'000'000))));
        const bool line = !near(image.pixel(x, 200), Background, 2) || !near(image.pixel(x + 1, 200), Background, 2);
        QCOMPARE(line, tick);
    }

    void rowsShowSelectionBarWaveformAndPlayhead()
    {
        auto timeline = timelineOf(900, 300);
        QVERIFY(timeline);
        AnimationLayer music = audioLayer("music", "song", 1'000'000, 4'000'000);
        music.name.clear();
        timeline->setAssets({audioAsset("song", 8'000'000)});
        // The solid layer comes last and so takes row 0, with the music in row 1. The playhead at
        // 7 s is at x 750, clear of both bars.
        timeline->setComposition(
            compositionOf({music, animationLayer("solid", AnimationLayerKind::Solid, 0, 1'000'000)}), "solid",
            7'000'000);
        // 8000 peaks cover the eight seconds of the asset at one per millisecond.
        timeline->setWaveform(QStringLiteral("song"), constantPeaks(8000, 0.8f));
        const QImage image = viewportImage(*timeline);
        const int solidTop = timeline->rowTop(0);
        const int musicTop = timeline->rowTop(1);
        // The selected layer's row is tinted across its header; the other row is not.
        QVERIFY(near(image.pixel(150, solidTop + 2), SelectedRow, 2));
        QVERIFY(near(image.pixel(150, musicTop + 2), Background, 2));
        // The solid layer's bar from 0 to 1 s, the music bar from 1 s to 5 s with a waveform at its centre.
        QVERIFY(near(image.pixel(230, solidTop + 10), BarFill, 2));
        // Waveform lines every 2 px blend with the bar between them.
        QVERIFY(countNear(image, QRect(300, musicTop + 20, 100, 16), AudioOn, 60) > 100);
        // A peak of 0.8 doesn't fill the row's height, so near the bar's top edge only the plain
        // fill may show.
        QCOMPARE(countNear(image, QRect(300, musicTop + 6, 100, 4), AudioOn, 60), 0);
        QVERIFY(near(image.pixel(300, musicTop + 6), BarFill, 2));
        QVERIFY(near(image.pixel(630, musicTop + 20), Background, 2)); // after the bar's end at x 590
        // The playhead's triangle at 7 s.
        QVERIFY(near(image.pixel(int(timeline->xAtTime(7'000'000)), 1), Playhead, 10));
    }

    void markerLabelsNeedTallRows_data()
    {
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<bool>("label");
        QTest::newRow("40 px") << 40 << false;
        QTest::newRow("48 px") << 48 << true;
    }
    void markerLabelsNeedTallRows()
    {
        QFETCH(int, rowHeight);
        QFETCH(bool, label);
        auto timeline = timelineOf(900, 300);
        QVERIFY(timeline);
        AnimationLayer music = audioLayer("music", "song", 0, 8'000'000);
        music.name.clear();
        // The layer's marker is at x 350 and the composition's at x 510, so neither can add warm
        // pixels to an area measured for the other.
        music.markers = {marker("m", 2'000'000)};
        music.markers[0].name = "WWWWWW";
        AnimationComposition composition = compositionOf({music});
        composition.markers = {marker("c", 4'000'000)};
        composition.markers[0].name = "WWWWWW";
        timeline->setAssets({audioAsset("song", 8'000'000)});
        // At 9 s the playhead would be at x 910, outside the 900 px viewport.
        timeline->setComposition(composition, "", 9'000'000);
        timeline->setRowHeight(rowHeight);
        const QImage image = viewportImage(*timeline);
        const int x = int(timeline->xAtTime(2'000'000));
        const int top = timeline->rowTop(0);
        // The strip starts 6 px right of the marker, so that its own line isn't counted as label
        // text.
        QCOMPARE(warmPixels(image, QRect(x + 6, top + rowHeight - 18, 76, 16)) > 0, label);
        // The composition marker in the ruler is drawn without a label.
        const int c = int(timeline->xAtTime(4'000'000));
        // Finding the marker itself first gives the zero count after it a meaning: the marker is
        // painted, and only its label is absent.
        QVERIFY(warmPixels(image, QRect(c - 5, 29, 11, 10)) > 0);
        QCOMPARE(warmPixels(image, QRect(c + 6, 30, 76, 19)), 0);
    }

    void beatLinesAreThinnedToSixPixels_data()
    {
        // At 120 bpm a beat lasts 0.5 s. At 5 px/s that is 2.5 px; two beats make 5 px, still
        // under six, so every third beat is drawn, 7.5 px apart.
        QTest::addColumn<double>("pixelsPerSecond");
        QTest::addColumn<double>("spacing");
        QTest::newRow("every beat at 40 px") << 80.0 << 40.0;
        QTest::newRow("every third beat at 2.5 px a beat") << 5.0 << 7.5;
    }
    void beatLinesAreThinnedToSixPixels()
    {
        QFETCH(double, pixelsPerSecond);
        QFETCH(double, spacing);
        auto timeline = timelineOf(900, 300);
        QVERIFY(timeline);
        // No assets are set and no waveform is given, so beat lines are what interrupts the bar's
        // fill. At 5 px/s the 200 s bar is 1000 px long and still covers the whole scan from x 200
        // to 880.
        AnimationLayer music = audioLayer("music", "none", 0, 200'000'000);
        music.name.clear();
        BeatGrid grid;
        grid.bpm = 120;       // a beat every 500 ms
        grid.beatsPerBar = 1; // every line solid
        grid.endUs = 200'000'000;
        music.beatGrid = grid;
        timeline->setComposition(compositionOf({music}, "c", 300'000'000), "", 299'000'000);
        timeline->setPixelsPerSecond(pixelsPerSecond);
        const QImage image = viewportImage(*timeline);
        const int y = timeline->rowTop(0) + 40;
        std::vector<int> starts;
        for (int x = 200; x < 880; ++x) {
            const bool line = !near(image.pixel(x, y), BarFill, 4);
            // Records only the first column of a line, so one that antialiasing spreads over two
            // columns counts once. Column 200 has no scanned neighbour and is taken as a start if
            // it is already tinted.
            if (line && (x == 200 || near(image.pixel(x - 1, y), BarFill, 4)))
                starts.push_back(x);
        }
        // Without this check, an image with no lines would skip the loop below and pass.
        QVERIFY(starts.size() > 10);
        // Starts are whole pixels, so a spacing of 7.5 shows up as gaps of 7 and 8; one pixel of
        // tolerance allows for that.
        for (std::size_t i = 1; i < starts.size(); ++i)
            QVERIFY2(std::abs((starts[i] - starts[i - 1]) - spacing) <= 1.0,
                     qPrintable(QStringLiteral("%1 -> %2").arg(starts[i - 1]).arg(starts[i])));
    }

    void keysAreDiamondsOnTheirPropertyRow()
    {
        // The row examined has its centre at least 5 * 56 + 28 = 308 px down, so the 300 px height
        // of the other painting tests would not show it.
        auto timeline = timelineOf(900, 400);
        QVERIFY(timeline);
        AnimationLayer box = animationLayer("box", AnimationLayerKind::Rectangle, 1'000'000, 3'000'000);
        // Key times count from the layer's start, not from the composition's. The layer starts at
        // 1 s, so these keys are at 0.5 s and 1 s, x 230 and 270.
        box.property(4).keys = {{-500'000, 1.0, AnimationInterpolation::Linear},
                                {0, 0.0, AnimationInterpolation::Linear}};
        timeline->setComposition(compositionOf({box}), "", 9'000'000);
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, timeline->rowTop(0) + 20));
        // The layer itself is row 0 and its property p is row 1 + p, so property 4 is row 5. Half
        // of the 56 px row height gives its centre line.
        const int cy = timeline->rowTop(5) + 28; // rotation, the fifth property row
        const QImage image = viewportImage(*timeline);
        // A key at the layer start sits on the bar's start; a key before the layer is drawn too.
        QVERIFY(near(image.pixel(int(timeline->xAtTime(1'000'000)), cy), KeyFill, 8));
        QVERIFY(near(image.pixel(int(timeline->xAtTime(500'000)), cy), KeyFill, 8));
        // Ten pixels to the right the diamond has ended and the row shows through. It has the
        // selection tint although the composition was set with no layer selected, so the click on
        // the expander also selected the layer.
        QVERIFY(near(image.pixel(int(timeline->xAtTime(1'000'000)) + 10, cy), SelectedRow, 2));
    }
};

// The class with Q_OBJECT is defined in a source file rather than a header, so its generated moc
// code has to be included here, after the definition.
ORVANE_TEST_MAIN(TestAnimationTimeline)
#include "tst_animationtimeline.moc"
