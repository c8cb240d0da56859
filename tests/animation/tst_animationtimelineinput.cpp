// Editing on the layer timeline: drags, trims, keys, markers, snapping, reorder, wheel, keys, drops.
#include "AnimationFixtures.h"
#include "animation/AnimationTimelineWidget.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

// Lets Qt::KeyboardModifiers be used as a test table column. wheelZoomsOrChangesTheRowHeight
// stores its modifiers that way, and addColumn and QFETCH need a type the meta-type system knows.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// A shown timeline whose viewport is exactly 900 x 400 (no frame, no scroll bars) with snapping off.
std::unique_ptr<AnimationTimelineWidget> timelineWith(const AnimationComposition& composition,
                                                      std::vector<AnimationAsset> assets = {})
{
    // The caller owns the widget through the pointer; it has no parent, so it is destroyed when
    // the test returns, even with a drag still open.
    auto timeline = std::make_unique<AnimationTimelineWidget>();
    timeline->setFrameShape(QFrame::NoFrame);
    timeline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeline->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeline->resize(900, 400);
    timeline->show();
    // Geometry and event handling count on a window that is really shown. A null result means it
    // never appeared, which is why the tests check the pointer with QVERIFY before using it.
    if (!QTest::qWaitForWindowExposed(timeline.get()))
        return nullptr;
    // With snapping off, a drag lands exactly where its pixel distance says: 80 px is one second
    // at the starting zoom. Tests about snapping turn it on again after this call.
    timeline->setSnapEnabled(false);
    timeline->setAssets(std::move(assets));
    // Starts with no selected layer and the playhead at time 0. Tests that need another state call
    // setSelection or press on a row afterwards.
    timeline->setComposition(composition, "", 0);
    return timeline;
}

// Builds one mouse event and delivers it straight to the viewport. sendEvent is synchronous, so
// the widget has finished reacting, signals included, when this returns. No real pointer moves,
// which lets a test use positions outside the viewport such as x = -5.
void sendMouse(AnimationTimelineWidget& timeline, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    // The widget is a scroll area, so mouse events arrive at its viewport and pos is in viewport
    // coordinates. Sending them to the timeline itself would skip that path.
    QWidget* viewport = timeline.viewport();
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// For a press Qt reports the button that changed and also lists it among the held ones, so both
// arguments are the left button.
void press(AnimationTimelineWidget& timeline, QPointF pos, Qt::KeyboardModifiers modifiers = {})
{
    sendMouse(timeline, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
}

void dragTo(AnimationTimelineWidget& timeline, QPointF pos)
{
    // A move changes no button, hence NoButton first, while the held set still has the left
    // button. That held button is what tells a drag from the move sent by hoverAt.
    sendMouse(timeline, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
}

void release(AnimationTimelineWidget& timeline, QPointF pos)
{
    // On release the held set describes the state after the event, so the left button is named as
    // the cause but is no longer held.
    sendMouse(timeline, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

void hoverAt(AnimationTimelineWidget& timeline, QPointF pos)
{
    sendMouse(timeline, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}

// Follows the order in which Qt delivers a double click: the second press arrives as a
// MouseButtonDblClick in place of a normal press. The handlers for a single click therefore run
// first, just as they do for a user.
void doubleClick(AnimationTimelineWidget& timeline, QPointF pos)
{
    press(timeline, pos);
    release(timeline, pos);
    sendMouse(timeline, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
    release(timeline, pos);
}

// Drags horizontally from `from` by dx pixels and releases; the last edited layer, if any.
std::optional<AnimationLayer> dragLayer(AnimationTimelineWidget& timeline, QPointF from, double dx)
{
    // The spy is created before the press, so an edit sent at any stage of the gesture is caught.
    // It watches layerEdited alone; marker edits have their own signal and would leave the result
    // empty.
    QSignalSpy edited(&timeline, &AnimationTimelineWidget::layerEdited);
    press(timeline, from);
    // The stop halfway checks that distances are measured from the press point. If each offset
    // were added to a layer that had already moved, the result would be off by 1.5 dx instead of
    // dx.
    dragTo(timeline, from + QPointF(dx / 2, 0));
    dragTo(timeline, from + QPointF(dx, 0));
    release(timeline, from + QPointF(dx, 0));
    if (edited.isEmpty())
        return std::nullopt;
    // The signal carries a whole edited copy of the layer, which is why callers can compare start,
    // duration, source offset and keys from one result.
    return edited.last().at(0).value<AnimationLayer>();
}

double rowCentre(const AnimationTimelineWidget& timeline, int row)
{
    // 28 is half of the starting row height of 56, so row 0 with its top at 50 gives 78. After a
    // row height change this would no longer be the middle.
    return timeline.rowTop(row) + 28;
}

// Key events go to the timeline itself rather than to its viewport. Direct delivery also means the
// tests do not depend on which window has the keyboard focus.
void sendKey(AnimationTimelineWidget& timeline, int key, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&timeline, &event);
}

void dropUrls(AnimationTimelineWidget& timeline, const QList<QUrl>& urls, QPoint pos)
{
    // The drag events hold a pointer to this object without owning it, so it has to stay alive
    // until both have been handled.
    QMimeData data;
    data.setUrls(urls);
    // A drop goes to the widget that accepted the drag's entry.
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(timeline.viewport(), &enter);
    // QVERIFY in a helper returns from the helper alone. On failure the test is marked as failed
    // and no drop is sent, but the calling test function goes on.
    QVERIFY(enter.isAccepted());
    QDropEvent event(pos, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(timeline.viewport(), &event);
}

// A five second layer with two keys on property 0. The keys differ in value and interpolation as
// well as time, so a test can tell which one survived. Key times count from the layer's start:
// moving startUs to one second puts the keys at one and two seconds of the composition.
AnimationLayer keyedLayer()
{
    AnimationLayer layer = animationLayer("box", AnimationLayerKind::Rectangle, 0, 5'000'000);
    layer.property(0).keys = {{0, 1.0, AnimationInterpolation::Linear}, {1'000'000, 2.0, AnimationInterpolation::Hold}};
    return layer;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills a table, and its partner
// runs once per row, reading it with QFETCH. Positions follow from the starting layout: time 0 is
// at x = 190 and a second is 80 px, so two seconds is x = 350. Rows begin at y = 50 and are 56 px
// high, with the last layer of the composition on top and an opened layer's property rows directly
// below it.
class TestAnimationTimelineInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A bar narrower than both grab zones could be read as a start trim or an end trim. The result
    // shows which edge was taken: the end stays at 1'100'000 while the start moves.
    void narrowBarStartsAStartTrimKeepingOneMillisecond()
    {
        auto timeline =
            timelineWith(compositionOf({animationLayer("img", AnimationLayerKind::Image, 1'000'000, 100'000)}));
        QVERIFY(timeline);
        // 8 px wide: 274 is within 6 px of both edges (270 and 278); the start edge wins.
        const std::optional<AnimationLayer> edited = dragLayer(*timeline, QPointF(274, rowCentre(*timeline, 0)), 8);
        QVERIFY(edited);
        // 8 px is 100 ms, which would put the start on the end at 1'100'000 and leave no length.
        // The trim stops 1'000 us earlier, at 1'099'000, so one millisecond remains.
        QCOMPARE(edited->startUs, std::int64_t(1'099'000));
        QCOMPARE(edited->durationUs, std::int64_t(1'000));
    }

    // The kind column holds raw enum values that the test casts to AnimationLayerKind. Reordering
    // that enum would silently change what the rows test.
    void startTrimStopsAtTheMediaSource_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("expectedStart");
        QTest::addColumn<qint64>("expectedOffset");
        // The start is asked to go back one second, but only 500'000 us of media lie before the
        // current offset. So it stops at 2'000'000 - 500'000 = 1'500'000, where the offset has
        // reached 0.
        QTest::newRow("video stops at its source start")
            << 0 << qint64(2'000'000) << qint64(500'000) << qint64(1'500'000) << qint64(0);
        QTest::newRow("audio stops at its source start")
            << 6 << qint64(2'000'000) << qint64(500'000) << qint64(1'500'000) << qint64(0);
        // This layer is held back by the timeline instead of by media: one second before 500'000
        // would be negative, so the start stops at 0.
        QTest::newRow("image stops at time 0") << 1 << qint64(500'000) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("text ignores the source offset")
            << 3 << qint64(2'000'000) << qint64(300'000) << qint64(1'000'000) << qint64(300'000);
    }
    // Presses on the start edge and pulls it one second to the left. For media layers the start
    // and the source offset must fall by the same amount, or the media would shift against the
    // composition.
    void startTrimStopsAtTheMediaSource()
    {
        QFETCH(int, kind);
        QFETCH(qint64, start);
        QFETCH(qint64, offset);
        QFETCH(qint64, expectedStart);
        QFETCH(qint64, expectedOffset);
        AnimationLayer layer = animationLayer("layer", AnimationLayerKind(kind), start, 3'000'000);
        layer.sourceOffsetUs = offset;
        layer.assetId = "song";
        auto timeline = timelineWith(compositionOf({layer}), {audioAsset("song", 9'000'000)});
        QVERIFY(timeline);
        // One second to the left.
        const std::optional<AnimationLayer> edited =
            dragLayer(*timeline, QPointF(timeline->xAtTime(start), rowCentre(*timeline, 0)), -80);
        QVERIFY(edited);
        QCOMPARE(edited->startUs, expectedStart);
        // The end of the bar must not move in a start trim, so the duration grows by whatever the
        // start lost. In the video row that is 3'000'000 + 500'000 = 3'500'000.
        QCOMPARE(edited->durationUs, 3'000'000 + start - expectedStart);
        QCOMPARE(edited->sourceOffsetUs, expectedOffset);
    }

    // Key times are relative to the layer's start, so a start trim has to shift them the other way
    // to keep them in place in the composition.
    void startTrimKeepsKeysAtTheirCompositionTimes()
    {
        AnimationLayer layer = keyedLayer();
        layer.startUs = 1'000'000;
        auto timeline = timelineWith(compositionOf({layer}));
        QVERIFY(timeline);
        const std::optional<AnimationLayer> edited =
            dragLayer(*timeline, QPointF(timeline->xAtTime(1'000'000), rowCentre(*timeline, 0)), 40);
        QVERIFY(edited);
        // 40 px is half a second, so the start goes from 1'000'000 to 1'500'000.
        QCOMPARE(edited->startUs, std::int64_t(1'500'000));
        // The first key stays at composition time 1'000'000, now half a second before the layer
        // begins. Negative key times are therefore valid and must not be clamped or dropped.
        QCOMPARE(edited->property(0).keys.at(0).timeUs, std::int64_t(-500'000));
        QCOMPARE(edited->property(0).keys.at(1).timeUs, std::int64_t(500'000));
    }

    // The limit is the media left after the offset, here 4'000'000 minus the offset, but never
    // less than 1'000 us. The layer starts out two seconds long in each row.
    void endTrimStopsAtTheEndOfTheMedia_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<double>("dx");
        QTest::addColumn<qint64>("expected");
        // 400 px asks for five more seconds, seven in all. With an offset of 1'000'000 there are
        // three seconds of media left, so the duration becomes 3'000'000.
        QTest::newRow("stops at the media's end") << qint64(1'000'000) << 400.0 << qint64(3'000'000);
        QTest::newRow("keeps one millisecond") << qint64(1'000'000) << -400.0 << qint64(1'000);
        // Half a millisecond of media after the offset: never shorter than the shortest layer.
        QTest::newRow("media nearly used up") << qint64(3'999'500) << 40.0 << qint64(1'000);
        // The media left is 4'000'000 - 5'000'000, a negative amount. The shortest length has to
        // win over the media limit here, or the duration would turn negative.
        QTest::newRow("offset past the media") << qint64(5'000'000) << 40.0 << qint64(1'000);
    }
    void endTrimStopsAtTheEndOfTheMedia()
    {
        QFETCH(qint64, offset);
        QFETCH(double, dx);
        QFETCH(qint64, expected);
        AnimationLayer layer = audioLayer("music", "song", 0, 2'000'000);
        layer.sourceOffsetUs = offset;
        auto timeline = timelineWith(compositionOf({layer}), {audioAsset("song", 4'000'000)});
        QVERIFY(timeline);
        const std::optional<AnimationLayer> edited =
            dragLayer(*timeline, QPointF(timeline->xAtTime(2'000'000), rowCentre(*timeline, 0)), dx);
        QVERIFY(edited);
        QCOMPARE(edited->durationUs, std::int64_t(expected));
    }

    // Two keys of one property cannot share a time. The key being dragged wins and the one it
    // lands on is removed, and both changes arrive in a single edit.
    void keyDraggedOntoAnotherReplacesIt()
    {
        auto timeline = timelineWith(compositionOf({keyedLayer()}));
        QVERIFY(timeline);
        // A click at x = 10 in a layer's row opens its property rows. The seven visible rows are
        // the layer and six properties, so row 1 is property 0, the one with keys.
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, int(rowCentre(*timeline, 0))));
        QCOMPARE(timeline->visibleRows().size(), std::size_t(7));
        QSignalSpy time(timeline.get(), &AnimationTimelineWidget::timeRequested);
        const QPointF key(timeline->xAtTime(1'000'000), rowCentre(*timeline, 1));
        press(*timeline, key);
        // Pressing a key asks at once for the playhead to go to the key's time, before any move or
        // release.
        QCOMPARE(time.count(), 1);
        QCOMPARE(time.last().at(0).toLongLong(), qint64(1'000'000));
        // Created after the press, so the count below covers what the drag and the release send.
        QSignalSpy edited(timeline.get(), &AnimationTimelineWidget::layerEdited);
        dragTo(*timeline, key - QPointF(80, 0));
        release(*timeline, key - QPointF(80, 0));
        QCOMPARE(edited.count(), 1);
        const std::vector<AnimationKey> keys = edited.last().at(0).value<AnimationLayer>().property(0).keys;
        QCOMPARE(keys.size(), std::size_t(1));
        QCOMPARE(keys[0].timeUs, std::int64_t(0));
        // The value 2.0 and the Hold interpolation belong to the key from 1'000'000, which shows
        // that the dragged key survived and not the one that was already at 0.
        QCOMPARE(keys[0].value, 2.0);
        QCOMPARE(keys[0].interpolation, AnimationInterpolation::Hold);
    }

    // A press on a bar prepares a drag but must not turn into an edit without a move; otherwise
    // plain selection would change the document. The selection signal is still sent, once.
    void pressWithoutMoveEditsNothing()
    {
        auto timeline = timelineWith(compositionOf({animationLayer("img", AnimationLayerKind::Image, 0, 5'000'000)}));
        QVERIFY(timeline);
        QSignalSpy edited(timeline.get(), &AnimationTimelineWidget::layerEdited);
        QSignalSpy selected(timeline.get(), &AnimationTimelineWidget::layerSelected);
        const QPointF bar(300, rowCentre(*timeline, 0));
        press(*timeline, bar);
        release(*timeline, bar);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).toString(), QStringLiteral("img"));
    }

    // The bar is dragged so that its start would land on 1'000'000, and the markers are placed
    // around that time. The reach is 100'000 us, with the limit itself included.
    void moveSnapsToMarkersOfOtherOwners_data()
    {
        QTest::addColumn<QList<qint64>>("compositionMarkers");
        QTest::addColumn<qint64>("ownMarker");
        QTest::addColumn<qint64>("expectedStart");
        // Exactly 100'000 us away, so the start is still pulled over. The next row is one
        // microsecond further and leaves the start at 1'000'000.
        QTest::newRow("marker 100 ms away") << QList<qint64>{1'100'000} << qint64(-1) << qint64(1'100'000);
        QTest::newRow("just out of reach") << QList<qint64>{1'100'001} << qint64(-1) << qint64(1'000'000);
        // Both markers are 100'000 us from the start. With equal distances the later time is
        // chosen, so the outcome does not depend on chance.
        QTest::newRow("tie goes to the later") << QList<qint64>{900'000, 1'100'000} << qint64(-1) << qint64(1'100'000);
        QTest::newRow("nearer earlier wins") << QList<qint64>{950'000, 1'100'000} << qint64(-1) << qint64(950'000);
        // A layer's own markers travel with it, so they are no fixed target. Counted at its old
        // place, this one would be 50'000 us from the new start and would pull it over.
        QTest::newRow("own marker ignored") << QList<qint64>{} << qint64(1'050'000) << qint64(1'000'000);
    }
    void moveSnapsToMarkersOfOtherOwners()
    {
        QFETCH(QList<qint64>, compositionMarkers);
        QFETCH(qint64, ownMarker);
        QFETCH(qint64, expectedStart);
        AnimationLayer layer = audioLayer("music", "song", 0, 1'000'000);
        // A negative value in the table stands for no marker on the layer.
        if (ownMarker >= 0)
            layer.markers = {marker("own", ownMarker)};
        AnimationComposition composition = compositionOf({layer});
        for (qint64 t : compositionMarkers)
            composition.markers.push_back(marker("c" + std::to_string(t), t));
        auto timeline = timelineWith(composition, {audioAsset("song", 9'000'000)});
        QVERIFY(timeline);
        timeline->setSnapEnabled(true);
        // From the middle of the bar, one second to the right at 80 px/s.
        const std::optional<AnimationLayer> edited = dragLayer(*timeline, QPointF(230, rowCentre(*timeline, 0)), 80);
        QVERIFY(edited);
        QCOMPARE(edited->startUs, expectedStart);
    }

    // The counterpart of the ignored own marker above. Dragging a key leaves its layer and the
    // layer's markers where they are, so they are valid targets for the key.
    void keysSnapToTheirOwnLayersMarkers()
    {
        AnimationLayer layer = keyedLayer();
        layer.kind = AnimationLayerKind::Video;
        layer.markers = {marker("own", 1'950'000)};
        auto timeline = timelineWith(compositionOf({layer}));
        QVERIFY(timeline);
        timeline->setSnapEnabled(true);
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, int(rowCentre(*timeline, 0))));
        QSignalSpy edited(timeline.get(), &AnimationTimelineWidget::layerEdited);
        dragLayer(*timeline, QPointF(timeline->xAtTime(1'000'000), rowCentre(*timeline, 1)), 80);
        // The drag sends two moves but one edit; edits are reported per gesture, not per mouse
        // move.
        QCOMPARE(edited.count(), 1);
        // 80 px takes the key from 1'000'000 to 2'000'000. The marker is 50'000 us before that and
        // within reach, so the key ends at 1'950'000.
        QCOMPARE(edited.last().at(0).value<AnimationLayer>().property(0).keys.back().timeUs, std::int64_t(1'950'000));
    }

    // Markers of one owner can be selected together, never those of two owners at once. Each click
    // builds on the selection left by the one before, so the order of the checks matters.
    void markerClicksBuildTheSelection()
    {
        AnimationLayer a = audioLayer("A", "song", 0, 5'000'000);
        a.markers = {marker("a1", 1'000'000), marker("a2", 2'000'000)};
        AnimationLayer b = audioLayer("B", "song", 0, 5'000'000);
        b.markers = {marker("b1", 3'000'000)};
        auto timeline = timelineWith(compositionOf({a, b}), {audioAsset("song", 9'000'000)});
        QVERIFY(timeline);
        QSignalSpy selection(timeline.get(), &AnimationTimelineWidget::markerSelectionChanged);
        QSignalSpy edited(timeline.get(), &AnimationTimelineWidget::markersEdited);
        // Markers are hit near the top of their row, 5 px down. The lower part of the bar belongs
        // to the layer itself, as the press 30 px down at the end shows.
        const double aTop = timeline->rowTop(1) + 5; // B is the top row
        const double bTop = timeline->rowTop(0) + 5;
        const auto click = [&](qint64 t, double y, Qt::KeyboardModifiers modifiers) {
            press(*timeline, QPointF(timeline->xAtTime(t), y), modifiers);
            release(*timeline, QPointF(timeline->xAtTime(t), y));
            // Reads the latest signal, which describes the selection after the click whether or
            // not this click changed it. At least one signal must have arrived before, so the
            // first click has to select something.
            return std::make_pair(selection.last().at(0).toString(), selection.last().at(1).toStringList());
        };
        using Selection = std::pair<QString, QStringList>;
        QCOMPARE(click(1'000'000, aTop, {}), Selection(QStringLiteral("A"), {QStringLiteral("a1")}));
        QCOMPARE(click(2'000'000, aTop, Qt::ControlModifier),
                 Selection(QStringLiteral("A"), {QStringLiteral("a1"), QStringLiteral("a2")}));
        // A plain click on a selected marker keeps the group (it is what a group drag starts with).
        QCOMPARE(click(1'000'000, aTop, {}),
                 Selection(QStringLiteral("A"), {QStringLiteral("a1"), QStringLiteral("a2")}));
        // Meta works like Ctrl and toggles: a1 was selected, so it is taken out and a2 remains.
        QCOMPARE(click(1'000'000, aTop, Qt::MetaModifier), Selection(QStringLiteral("A"), {QStringLiteral("a2")}));
        // Ctrl on a marker of another owner replaces the selection, because the signal has room
        // for one owner and its markers.
        QCOMPARE(click(3'000'000, bTop, Qt::ControlModifier), Selection(QStringLiteral("B"), {QStringLiteral("b1")}));
        QCOMPARE(edited.count(), 0); // clicks without moves edit nothing
        // A press away from every marker clears the selection.
        const int before = int(selection.count());
        // x = 600 is past the end of the five second bar at 590. The press is enough to clear the
        // selection; no release is needed.
        press(*timeline, QPointF(600, timeline->rowTop(0) + 30));
        QCOMPARE(selection.count(), before + 1);
        QCOMPARE(selection.last().at(0).toString(), QString());
        QVERIFY(selection.last().at(1).toStringList().isEmpty());
    }

    // Layer markers are limited to 0 up to the length of the asset, composition markers to the
    // composition's length. Where emitted is false the expected column is not read.
    void markerDragsStayWithinTheirOwner_data()
    {
        QTest::addColumn<bool>("composition");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("alreadyEdited");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<double>("dx");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("stops at 0") << false << false << false << qint64(500'000) << -80.0 << true << qint64(0);
        // 80 px would take the marker to 2'500'000, but the asset is two seconds long, so it stops
        // at 2'000'000.
        QTest::newRow("stops at the asset's end")
            << false << false << false << qint64(1'500'000) << 80.0 << true << qint64(2'000'000);
        QTest::newRow("moves") << false << false << false << qint64(500'000) << 8.0 << true << qint64(600'000);
        // A move event of zero distance still counts as handling the marker: an unedited marker is
        // reported with the same time and its edited flag set. In the next row the flag is already
        // set, nothing differs, and no signal is sent.
        QTest::newRow("zero move marks it edited")
            << false << false << false << qint64(500'000) << 0.0 << true << qint64(500'000);
        QTest::newRow("zero move of an edited marker")
            << false << false << true << qint64(500'000) << 0.0 << false << qint64(0);
        QTest::newRow("locked owner") << false << true << false << qint64(500'000) << 40.0 << false << qint64(0);
        // 160 px is two seconds, so 8'500'000 would become 10'500'000. The marker stops at the
        // composition's end, 10'000'000.
        QTest::newRow("composition stops at its end")
            << true << false << false << qint64(8'500'000) << 160.0 << true << qint64(10'000'000);
    }
    void markerDragsStayWithinTheirOwner()
    {
        QFETCH(bool, composition);
        QFETCH(bool, locked);
        QFETCH(bool, alreadyEdited);
        QFETCH(qint64, time);
        QFETCH(double, dx);
        QFETCH(bool, emitted);
        QFETCH(qint64, expected);
        AnimationMarker m = marker("m", time);
        m.edited = alreadyEdited;
        AnimationLayer layer = audioLayer("music", "song", 0, 2'000'000);
        layer.locked = locked;
        AnimationComposition comp = compositionOf({});
        if (composition)
            comp.markers = {m};
        else
            layer.markers = {m};
        comp.layers = {layer};
        auto timeline = timelineWith(comp, {audioAsset("song", 2'000'000)});
        QVERIFY(timeline);
        QSignalSpy selection(timeline.get(), &AnimationTimelineWidget::markerSelectionChanged);
        QSignalSpy edited(timeline.get(), &AnimationTimelineWidget::markersEdited);
        // Composition markers sit at y = 35, above the first row, which begins at 50.
        const QPointF at(timeline->xAtTime(time), composition ? 35 : timeline->rowTop(0) + 5);
        press(*timeline, at);
        // Locking an owner protects its markers from changes but not from selection, so this holds
        // in the locked row too.
        QCOMPARE(selection.count(), 1);
        dragTo(*timeline, at + QPointF(dx, 0));
        release(*timeline, at + QPointF(dx, 0));
        QCOMPARE(edited.count(), emitted ? 1 : 0);
        if (!emitted)
            return;
        // An empty owner id stands for the composition itself. The receiver needs it to know which
        // marker list to replace.
        QCOMPARE(edited.last().at(0).toString(), composition ? QString() : QStringLiteral("music"));
        const auto markers = edited.last().at(1).value<std::vector<AnimationMarker>>();
        QCOMPARE(markers.size(), std::size_t(1));
        QCOMPARE(markers[0].timeUs, std::int64_t(expected));
        QVERIFY(markers[0].edited);
    }

    // Escape has to end the drag state as well as the preview. The release that follows still
    // arrives and would otherwise commit the half second move.
    void escapeAbandonsAMarkerDrag()
    {
        AnimationLayer layer = audioLayer("music", "song", 0, 5'000'000);
        layer.markers = {marker("m", 1'000'000)};
        auto timeline = timelineWith(compositionOf({layer}), {audioAsset("song", 5'000'000)});
        QVERIFY(timeline);
        QSignalSpy edited(timeline.get(), &AnimationTimelineWidget::markersEdited);
        const QPointF at(timeline->xAtTime(1'000'000), timeline->rowTop(0) + 5);
        press(*timeline, at);
        dragTo(*timeline, at + QPointF(40, 0));
        sendKey(*timeline, Qt::Key_Escape);
        release(*timeline, at + QPointF(40, 0));
        QCOMPARE(edited.count(), 0);
    }

    // One key press deletes one kind of thing, taken from the most specific selection present.
    // Several can exist together: in the first row markers and a key are both selected, and only
    // the markers go.
    void deleteRemovesMarkersBeforeKeysBeforeLayers_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("signal");
        QTest::newRow("markers and a key") << "markers"
                                           << "markers";
        QTest::newRow("a key") << "key"
                               << "key";
        // A selected property row without a key must swallow the key press. Falling through to the
        // layer would delete far more than the user is pointing at.
        QTest::newRow("a property row without key") << "property"
                                                    << "";
        QTest::newRow("a layer") << "layer"
                                 << "layer";
    }
    void deleteRemovesMarkersBeforeKeysBeforeLayers()
    {
        QFETCH(QString, state);
        QFETCH(QString, signal);
        auto timeline = timelineWith(compositionOf({keyedLayer()}));
        QVERIFY(timeline);
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, int(rowCentre(*timeline, 0))));
        QSignalSpy markers(timeline.get(), &AnimationTimelineWidget::markerDeletionRequested);
        QSignalSpy key(timeline.get(), &AnimationTimelineWidget::keyDeletionRequested);
        QSignalSpy layer(timeline.get(), &AnimationTimelineWidget::deleteSelectionRequested);
        if (state == QLatin1String("layer")) {
            press(*timeline, QPointF(300, rowCentre(*timeline, 0)));
        } else if (state == QLatin1String("property")) {
            // x = 500 is about 3.9 seconds, well away from the keys at x = 190 and 270, so the row
            // is selected without a key.
            press(*timeline, QPointF(500, rowCentre(*timeline, 1)));
        } else {
            // The marker state also starts with the key, so both selections exist. The markers
            // have to be set after the press, since a press away from markers clears their
            // selection.
            press(*timeline, QPointF(timeline->xAtTime(1'000'000), rowCentre(*timeline, 1)));
            if (state == QLatin1String("markers"))
                timeline->setMarkerSelection(QString(), {QStringLiteral("z"), QStringLiteral("a")});
        }
        // Ends the press first, so that Delete arrives while no drag is open.
        release(*timeline, QPointF(0, 0));
        sendKey(*timeline, Qt::Key_Delete);
        QCOMPARE(markers.count(), signal == QLatin1String("markers") ? 1 : 0);
        QCOMPARE(key.count(), signal == QLatin1String("key") ? 1 : 0);
        QCOMPARE(layer.count(), signal == QLatin1String("layer") ? 1 : 0);
        // The ids were given as z, a and come back as a, z: the signal lists them in sorted order,
        // not in the order of selection.
        if (signal == QLatin1String("markers"))
            QCOMPARE(markers.last().at(1).toStringList(), QStringList({QStringLiteral("a"), QStringLiteral("z")}));
        if (signal == QLatin1String("key")) {
            QCOMPARE(key.last().at(0).toInt(), 0);
            QCOMPARE(key.last().at(1).toLongLong(), qint64(1'000'000));
        }
    }

    // The layer covers 1'000'000 up to but not including 5'000'000. A playhead exactly on the end
    // is therefore outside and adds no key.
    void captionDoubleClickAddsAKeyAtThePlayheadInsideTheLayer_data()
    {
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<bool>("added");
        QTest::newRow("inside") << qint64(2'500'000) << true;
        QTest::newRow("before the layer") << qint64(500'000) << false;
        QTest::newRow("at the layer's end") << qint64(5'000'000) << false;
    }
    void captionDoubleClickAddsAKeyAtThePlayheadInsideTheLayer()
    {
        QFETCH(qint64, playhead);
        QFETCH(bool, added);
        AnimationLayer layer = keyedLayer();
        layer.startUs = 1'000'000;
        layer.durationUs = 4'000'000;
        auto timeline = timelineWith(compositionOf({layer}));
        QVERIFY(timeline);
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, int(rowCentre(*timeline, 0))));
        timeline->setSelection("box", playhead);
        QSignalSpy addition(timeline.get(), &AnimationTimelineWidget::keyAdditionRequested);
        // x = 100 lies in the header left of time 0, so the pointer gives no time and the playhead
        // is used. Row 3 is the third property row, hence the property index 2 below.
        doubleClick(*timeline, QPointF(100, rowCentre(*timeline, 3)));
        QCOMPARE(addition.count(), added ? 1 : 0);
        if (added) {
            QCOMPARE(addition.last().at(0).toInt(), 2);
            // The time in the signal is the composition time of the playhead. It is not made
            // relative to the layer, which would give 1'500'000 here.
            QCOMPARE(addition.last().at(1).toLongLong(), playhead);
        }
    }

    // Two ways to ask for a marker: a double click takes the time under the pointer, while the M
    // key takes the playhead and the selected layer.
    void doubleClickAndMAddMarkers()
    {
        auto timeline =
            timelineWith(compositionOf({audioLayer("music", "song", 0, 5'000'000)}), {audioAsset("song", 5'000'000)});
        QVERIFY(timeline);
        QSignalSpy addition(timeline.get(), &AnimationTimelineWidget::markerAdditionRequested);
        // The time is not limited to the bar.
        doubleClick(*timeline, QPointF(700, rowCentre(*timeline, 0)));
        QCOMPARE(addition.count(), 1);
        QCOMPARE(addition.last().at(0).toString(), QStringLiteral("music"));
        QCOMPARE(addition.last().at(1).toLongLong(), timeline->timeAtX(700));
        timeline->setSelection("music", 1'234'000);
        // Shift does not stop the shortcut, but Ctrl does, as the unchanged count below shows.
        sendKey(*timeline, Qt::Key_M, Qt::ShiftModifier);
        QCOMPARE(addition.count(), 2);
        QCOMPARE(addition.last().at(1).toLongLong(), qint64(1'234'000));
        sendKey(*timeline, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(addition.count(), 2);
    }

    // Ctrl or Meta zooms in time, adding Shift changes the row height instead, and a plain wheel
    // leaves both alone.
    void wheelZoomsOrChangesTheRowHeight_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("pixelsPerSecond");
        QTest::addColumn<int>("rowHeight");
        // Zoom is exponential in the wheel angle: one notch of 120 gives 80 * 1.0015^120, about
        // 95.8 px per second. The same angle back gives the inverse factor, so zooming in and out
        // returns to the same scale.
        QTest::newRow("ctrl notch") << Qt::KeyboardModifiers(Qt::ControlModifier) << 120 << 80 * std::pow(1.0015, 120)
                                    << 56;
        QTest::newRow("meta back") << Qt::KeyboardModifiers(Qt::MetaModifier) << -120 << 80 * std::pow(1.0015, -120)
                                   << 56;
        QTest::newRow("ctrl shift") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << 120 << 80.0
                                    << 64;
        // The row height changes by a fixed 8 px and takes just the direction from the wheel. A
        // quarter notch of -30 still goes the full step from 56 to 48.
        QTest::newRow("ctrl shift back") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << -30
                                         << 80.0 << 48;
        QTest::newRow("plain scrolls") << Qt::KeyboardModifiers() << 120 << 80.0 << 56;
    }
    void wheelZoomsOrChangesTheRowHeight()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, delta);
        QFETCH(double, pixelsPerSecond);
        QFETCH(int, rowHeight);
        auto timeline = timelineWith(compositionOf({}));
        QVERIFY(timeline);
        const QPointF at(400, 200);
        // The pixel delta is left empty and the angle delta filled, as for an ordinary mouse
        // wheel.
        QWheelEvent event(at, timeline->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(timeline->viewport(), &event);
        QCOMPARE(timeline->pixelsPerSecond(), pixelsPerSecond);
        QCOMPARE(timeline->rowHeight(), rowHeight);
    }

    // Web addresses are filtered out while local files keep their order. A drop without a single
    // local file sends no signal, rather than an empty list.
    void dropsGiveOnlyLocalFiles_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("web only") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.mp4"))} << QStringList();
        QTest::newRow("mixed") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.mp4")),
                                              QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav")),
                                              QUrl::fromLocalFile(QStringLiteral("/tmp/c.png"))}
                               << QStringList{QStringLiteral("/tmp/b.wav"), QStringLiteral("/tmp/c.png")};
    }
    void dropsGiveOnlyLocalFiles()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, paths);
        auto timeline = timelineWith(compositionOf({}));
        QVERIFY(timeline);
        QSignalSpy dropped(timeline.get(), &AnimationTimelineWidget::filesDropped);
        // The drop position gives the insertion time: (350 - 190) / 80 is two seconds. The
        // composition has no layers, so no row is needed below the pointer.
        dropUrls(*timeline, urls, QPoint(350, 300));
        QCOMPARE(dropped.count(), paths.isEmpty() ? 0 : 1);
        if (!paths.isEmpty()) {
            QCOMPARE(dropped.last().at(0).toStringList(), paths);
            QCOMPARE(dropped.last().at(1).toLongLong(), qint64(2'000'000));
        }
    }

    // Rows run from top to bottom as L2, L1, L0, the reverse of the layer list, so a lower place
    // on screen means a smaller target index. -1 stands for no request.
    void reorderIsRequestedOnlyInsideTheRows_data()
    {
        QTest::addColumn<double>("releaseY");
        QTest::addColumn<int>("target");
        QTest::newRow("below every row") << 300.0 << 0;
        // y = 172 is in the upper half of L0's row, which spans 162 to 218. Dropping there puts L2
        // just above L0, giving the list L0, L2, L1 and so index 1.
        QTest::newRow("upper half of the bottom row") << 50.0 + 2 * 56 + 10 << 1;
        QTest::newRow("in the ruler") << 20.0 << -1;
    }
    void reorderIsRequestedOnlyInsideTheRows()
    {
        QFETCH(double, releaseY);
        QFETCH(int, target);
        auto timeline = timelineWith(compositionOf({animationLayer("L0", AnimationLayerKind::Solid, 0, 1'000'000),
                                                    animationLayer("L1", AnimationLayerKind::Solid, 0, 1'000'000),
                                                    animationLayer("L2", AnimationLayerKind::Solid, 0, 1'000'000)}));
        QVERIFY(timeline);
        QSignalSpy reorder(timeline.get(), &AnimationTimelineWidget::layerReorderRequested);
        const QPointF handle(150, rowCentre(*timeline, 0)); // L2, the top row
        press(*timeline, handle);
        // Goes 30 px too far first, so the last position must decide. In the ruler row this is y =
        // 50, the top of the first row, and moving back up to 20 has to drop that target again.
        dragTo(*timeline, QPointF(150, releaseY + 30));
        dragTo(*timeline, QPointF(150, releaseY));
        release(*timeline, QPointF(150, releaseY));
        QCOMPARE(reorder.count(), target < 0 ? 0 : 1);
        if (target >= 0) {
            QCOMPARE(reorder.last().at(0).toString(), QStringLiteral("L2"));
            QCOMPARE(reorder.last().at(1).toInt(), target);
        }
    }

    // A reorder remembers its place among the current rows. If the composition or the selection
    // changes under it, a later release could move the wrong layer, so the drag is given up.
    void newCompositionsCancelAReorder_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("requested");
        QTest::newRow("same composition") << 0 << true;
        QTest::newRow("new revision") << 1 << false;
        QTest::newRow("other composition") << 2 << false;
        QTest::newRow("other selected layer") << 3 << false;
    }
    void newCompositionsCancelAReorder()
    {
        QFETCH(int, change);
        QFETCH(bool, requested);
        AnimationComposition composition =
            compositionOf({animationLayer("L0", AnimationLayerKind::Solid, 0, 1'000'000),
                           animationLayer("L1", AnimationLayerKind::Solid, 0, 1'000'000)});
        auto timeline = timelineWith(composition);
        QVERIFY(timeline);
        QSignalSpy reorder(timeline.get(), &AnimationTimelineWidget::layerReorderRequested);
        press(*timeline, QPointF(150, rowCentre(*timeline, 0)));
        dragTo(*timeline, QPointF(150, 300));
        std::string selected = "L1"; // the press selected the top row's layer
        if (change == 1)
            composition.revision += 1;
        else if (change == 2)
            composition.id = "other";
        else if (change == 3)
            selected = "L0";
        // Arrives in the middle of the drag, between the last move and the release. With id,
        // revision and selected layer all unchanged the drag must live on, since a plain refresh
        // should not interrupt the user.
        timeline->setComposition(composition, selected, 0);
        release(*timeline, QPointF(150, 300));
        QCOMPARE(reorder.count(), requested ? 1 : 0);
    }

    // Thirty rows of 56 px need 1'680 px in a viewport 400 px high, so there is plenty to scroll.
    void reorderScrollsWhileThePointerIsAtTheBottom()
    {
        std::vector<AnimationLayer> layers;
        for (int i = 0; i < 30; ++i)
            layers.push_back(animationLayer("L" + std::to_string(i), AnimationLayerKind::Solid, 0, 1'000'000));
        auto timeline = timelineWith(compositionOf(layers));
        QVERIFY(timeline);
        press(*timeline, QPointF(150, rowCentre(*timeline, 0)));
        dragTo(*timeline, QPointF(150, 390));
        // One move to y = 390 has to be enough for at least three steps. The scrolling goes on
        // while the pointer rests, and QTRY_VERIFY keeps the event loop running meanwhile.
        QTRY_VERIFY(timeline->verticalScrollBar()->value() >= 3 * 28);
        // Steps are 28 px, half a row, so the position is a multiple of 28 whenever it is read.
        QCOMPARE(timeline->verticalScrollBar()->value() % 28, 0);
        // Left of the viewport the scrolling stops.
        dragTo(*timeline, QPointF(-5, 390));
        const int stopped = timeline->verticalScrollBar()->value();
        // Waits with the event loop running, so that a step still to come would have time to show
        // up.
        QTest::qWait(200);
        QCOMPARE(timeline->verticalScrollBar()->value(), stopped);
        release(*timeline, QPointF(-5, 390));
    }

    // The name in the tip is HTML-escaped, because the tip is rich text: the & of the marker's
    // name has to appear as an entity.
    void hoverExplainsMarkersAndTheSpeaker_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("markerTip");
        QTest::addColumn<QString>("speakerTip");
        QTest::newRow("Chinese") << false << QStringLiteral("<qt>Drop &amp; roll<br>原始音频时间：1.500000 秒</qt>")
                                 << QStringLiteral("<qt>静音轨道</qt>");
        QTest::newRow("English") << true << QStringLiteral("<qt>Drop &amp; roll<br>Source audio time: 1.500000 s</qt>")
                                 << QStringLiteral("<qt>Mute track</qt>");
    }
    void hoverExplainsMarkersAndTheSpeaker()
    {
        QFETCH(bool, english);
        QFETCH(QString, markerTip);
        QFETCH(QString, speakerTip);
        AnimationLayer layer = audioLayer("music", "song", 1'000'000, 5'000'000);
        layer.sourceOffsetUs = 500'000;
        // Marker times count in the source audio. The layer starts at 1'000'000 with an offset of
        // 500'000, so source time 1'500'000 is shown at 1'000'000 + 1'500'000 - 500'000 =
        // 2'000'000, where the pointer goes below.
        layer.markers = {marker("m", 1'500'000)};
        layer.markers[0].name = "Drop & roll";
        auto timeline = timelineWith(compositionOf({layer}), {audioAsset("song", 9'000'000)});
        QVERIFY(timeline);
        // Switching the language on a live widget must affect the next tip without setting the
        // composition again.
        timeline->applyLanguage(english);
        hoverAt(*timeline, QPointF(timeline->xAtTime(2'000'000), timeline->rowTop(0) + 10));
        QCOMPARE(timeline->viewport()->toolTip(), markerTip);
        hoverAt(*timeline, QPointF(95, rowCentre(*timeline, 0)));
        QCOMPARE(timeline->viewport()->toolTip(), speakerTip);
        QCOMPARE(timeline->viewport()->cursor().shape(), Qt::ArrowCursor);
        hoverAt(*timeline, QPointF(150, rowCentre(*timeline, 0)));
        // The tip of the speaker must be cleared when the pointer moves on to a place without one,
        // or it would be shown for the wrong thing.
        QCOMPARE(timeline->viewport()->toolTip(), QString());
        QCOMPARE(timeline->viewport()->cursor().shape(), Qt::OpenHandCursor);
    }

    // Each x hits one control of the layer header. A locked layer can still be unlocked and
    // soloed, but its speaker does nothing.
    void headerTogglesEditCopies_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("changed");
        QTest::newRow("eye") << 30 << false << "visible";
        QTest::newRow("lock") << 50 << true << "locked";
        QTest::newRow("solo of a locked layer") << 70 << true << "solo";
        QTest::newRow("speaker") << 95 << false << "audio";
        QTest::newRow("speaker of a locked layer") << 95 << true << "";
        QTest::newRow("gap") << 107 << false << "";
    }
    void headerTogglesEditCopies()
    {
        QFETCH(int, x);
        QFETCH(bool, locked);
        QFETCH(QString, changed);
        AnimationLayer layer = audioLayer("music", "song", 0, 5'000'000);
        layer.locked = locked;
        auto timeline = timelineWith(compositionOf({layer}), {audioAsset("song", 9'000'000)});
        QVERIFY(timeline);
        QSignalSpy edited(timeline.get(), &AnimationTimelineWidget::layerEdited);
        // The widget does not change its own layer here; it sends an edited copy and leaves the
        // update to the receiver.
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(x, int(rowCentre(*timeline, 0))));
        QCOMPARE(edited.count(), changed.isEmpty() ? 0 : 1);
        if (changed.isEmpty())
            return;
        const AnimationLayer copy = edited.last().at(0).value<AnimationLayer>();
        QCOMPARE(copy.visible, changed != QLatin1String("visible"));
        // Reads as: the lock flag is flipped if the lock was clicked, otherwise unchanged. For the
        // lock row that is true != true, so the layer becomes unlocked; for the solo row it stays
        // locked.
        QCOMPARE(copy.locked, locked != (changed == QLatin1String("locked")));
        // The four comparisons run for whichever control was clicked, so they also show that one
        // click changes no other flag.
        QCOMPARE(copy.solo, changed == QLatin1String("solo"));
        QCOMPARE(copy.audioEnabled, changed != QLatin1String("audio"));
    }

    // Compares pixels with the bar's fill colour, 10 px above the row's middle and allowing a
    // difference of 2 per comparison.
    void dragPreviewIsDrawnInPlaceOfTheLayer()
    {
        auto timeline = timelineWith(compositionOf({animationLayer("img", AnimationLayerKind::Image, 0, 1'000'000)}));
        QVERIFY(timeline);
        const QColor barFill(82, 108, 130);
        const QPointF from(230, rowCentre(*timeline, 0));
        press(*timeline, from);
        // The one second bar moves from x = 190 to 270 to x = 350 to 430. So x = 390 lies in the
        // middle of the preview and x = 230 in the place it left.
        dragTo(*timeline, from + QPointF(160, 0)); // two seconds later
        const QImage during = rendered(*timeline->viewport());
        QVERIFY(near(during.pixel(390, int(from.y()) - 10), barFill, 2));
        QVERIFY(!near(during.pixel(230, int(from.y()) - 10), barFill, 2));
        release(*timeline, from + QPointF(160, 0));
        // After the release the document's layer is drawn again until the editor installs the edit.
        const QImage after = rendered(*timeline->viewport());
        QVERIFY(near(after.pixel(230, int(from.y()) - 10), barFill, 2));
    }

    // The selected key is identified by its property and time, so it has to be looked up again
    // when a new composition arrives. If it is gone, the selection falls back to the property row.
    void selectedKeySurvivesOnlyWhileItExists_data()
    {
        QTest::addColumn<bool>("keyKept");
        QTest::newRow("key still there") << true;
        QTest::newRow("key removed") << false;
    }
    void selectedKeySurvivesOnlyWhileItExists()
    {
        QFETCH(bool, keyKept);
        AnimationComposition composition = compositionOf({keyedLayer()});
        auto timeline = timelineWith(composition);
        QVERIFY(timeline);
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, QPoint(10, int(rowCentre(*timeline, 0))));
        const QPointF key(timeline->xAtTime(1'000'000), rowCentre(*timeline, 1));
        press(*timeline, key);
        release(*timeline, key);
        // Removes the key at 1'000'000, the one just selected. The other key stays, so the
        // property is still animated and its row is still there.
        if (!keyKept)
            composition.layers[0].property(0).keys.pop_back();
        // A higher revision marks the composition as changed, which is how an edit made elsewhere
        // reaches the widget.
        composition.revision += 1;
        timeline->setComposition(composition, "box", 0);
        QSignalSpy keyDeletion(timeline.get(), &AnimationTimelineWidget::keyDeletionRequested);
        QSignalSpy layerDeletion(timeline.get(), &AnimationTimelineWidget::deleteSelectionRequested);
        // Backspace does the same as Delete. With the key gone it must request nothing: a selected
        // key that no longer exists must neither be deleted again nor turn into the deletion of
        // its layer.
        sendKey(*timeline, Qt::Key_Backspace);
        QCOMPARE(keyDeletion.count(), keyKept ? 1 : 0);
        QCOMPARE(layerDeletion.count(), 0); // a property row stays selected
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
// Without it the class has no meta-object code, and the test slots could not be found.
ORVANE_TEST_MAIN(TestAnimationTimelineInput)
#include "tst_animationtimelineinput.moc"
