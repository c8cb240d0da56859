// The frame ruler: keep-in-view, zoom about the pointer, seeking by mouse, Shift+wheel scrolling, painting.
#include "app/timeline/FrameTimelineWidget.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace orvane;

namespace {

// Sends mouse and wheel input to a FrameTimelineWidget and checks its view, its signals and the
// pixels it paints. init() builds a new window for each test and cleanup() deletes it, so a test
// starts at 6 px per frame with a ruler 600 px wide, which shows 100 frames. The numbers expected
// below rest on that size and zoom. Wheel events are delivered directly through sendEvent(), so
// their effect can be checked as soon as the call returns; an angle delta of 120 is one notch.
void sendWheel(QWidget* widget, QPointF at, QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestFrameTimeline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void constructionAndLabelStep();
    void setFrames_data();
    void setFrames();
    void zoomAtKeepsAnchoredFrame();
    void zoomLimitsStillEmit();
    void shiftWheelScrolls_data();
    void shiftWheelScrolls();
    void wheelZoomsAndIgnoresHorizontal();
    void clickAndDragSeek();
    void noFramesIgnoresMouse();
    void paintsCellsAndCursor();

private:
    QWidget* m_window = nullptr;
    // init() sets no object name, so this finds the ruler by the name the widget gives itself, and
    // returns null if that name changes.
    FrameTimelineWidget* ruler() const { return m_window->findChild<FrameTimelineWidget*>("WorkbenchTimelineRuler"); }
};

void TestFrameTimeline::init()
{
    m_window = new QWidget;
    auto* widget = new FrameTimelineWidget(m_window);
    widget->setGeometry(0, 0, 600, 88);
    m_window->resize(600, 88);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // A widget has keyboard focus only in an active window, and clickAndDragSeek() checks
    // hasFocus().
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TestFrameTimeline::cleanup()
{
    // The ruler is a child of the window and is deleted with it.
    delete m_window;
    m_window = nullptr;
}

void TestFrameTimeline::constructionAndLabelStep()
{
    FrameTimelineWidget* widget = ruler();
    QVERIFY(widget);
    QCOMPARE(widget->sizeHint(), QSize(600, 88));
    QCOMPARE(widget->minimumHeight(), 88);
    QCOMPARE(widget->focusPolicy(), Qt::WheelFocus);
    QCOMPARE(widget->toolTip(), QStringLiteral("滚轮缩放时间轴；Shift + 滚轮平移；拖动定位帧"));
    QCOMPARE(widget->pixelsPerFrame(), 6.0);
    QCOMPARE(widget->visibleFrames(), 100); // floor(599 / 6) + 1
    QCOMPARE(widget->labelStep(), 10);      // ceil(55 / 6)
    // The factor multiplies the current zoom: 6 * (0.2 / 6) = 0.2 px per frame, and 55 / 0.2 gives
    // the label step of 275.
    widget->zoomAt(0, 0.2 / 6.0);
    QCOMPARE(widget->pixelsPerFrame(), 0.2);
    QCOMPARE(widget->labelStep(), 275);
}

void TestFrameTimeline::setFrames_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<int>("expectedCurrent");
    QTest::addColumn<int>("expectedFirst");
    QTest::newRow("negative count is empty") << -3 << 5 << 0 << 0 << 0;
    // The current frame is limited to the last one, 99; the 100 frames just fit, so the view stays
    // at 0.
    QTest::newRow("current beyond the end") << 100 << 250 << 100 << 99 << 0;
    // With 100 frames visible, centring gives 250 - 50 = 200.
    QTest::newRow("current out of view is centred") << 500 << 250 << 500 << 250 << 200;
    // Centring would give 480 - 50 = 430, but the last full view starts at 500 - 100 = 400.
    QTest::newRow("near the end stops at max first") << 500 << 480 << 500 << 480 << 400;
    QTest::newRow("negative current") << 10 << -4 << 10 << 0 << 0;
}

void TestFrameTimeline::setFrames()
{
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, expectedCount);
    QFETCH(int, expectedCurrent);
    QFETCH(int, expectedFirst);
    FrameTimelineWidget* widget = ruler();
    // Setting the frames from outside must not come back as a seek request, so the spy has to stay
    // empty.
    QSignalSpy requested(widget, &FrameTimelineWidget::frameRequested);
    widget->setFrames(count, current);
    QCOMPARE(widget->frameCount(), expectedCount);
    QCOMPARE(widget->currentFrame(), expectedCurrent);
    QCOMPARE(widget->firstFrame(), expectedFirst);
    QCOMPARE(requested.count(), 0);
}

void TestFrameTimeline::zoomAtKeepsAnchoredFrame()
{
    FrameTimelineWidget* widget = ruler();
    widget->setFrames(1000, 500);
    QCOMPARE(widget->firstFrame(), 450);
    QSignalSpy zoomed(widget, &FrameTimelineWidget::zoomChanged);
    // Frame under x = 300 is 450 + 50 = 500; at 12 px/frame it must still be under x = 300.
    widget->zoomAt(300, 2.0);
    QCOMPARE(widget->pixelsPerFrame(), 12.0);
    // 300 / 12 is 25 frames, so the view has to start at 475 to keep frame 500 under the pointer.
    QCOMPARE(widget->firstFrame() + int(300 / 12.0), 500);
    QCOMPARE(zoomed.count(), 1);
    QCOMPARE(zoomed.at(0).at(0).toDouble(), 12.0);
    // Non-positive or non-finite factors are ignored.
    widget->zoomAt(300, 0);
    widget->zoomAt(300, std::numeric_limits<double>::infinity());
    QCOMPARE(zoomed.count(), 1);
}

void TestFrameTimeline::zoomLimitsStillEmit()
{
    FrameTimelineWidget* widget = ruler();
    QSignalSpy zoomed(widget, &FrameTimelineWidget::zoomChanged);
    // 6 * 100 is far above the upper limit, so the zoom stops at 32.
    widget->zoomAt(0, 100);
    QCOMPARE(widget->pixelsPerFrame(), 32.0);
    widget->zoomIn();
    // zoomIn() cannot go beyond 32, yet it emits zoomChanged again with the same value.
    QCOMPARE(zoomed.count(), 2);
    QCOMPARE(zoomed.last().at(0).toDouble(), 32.0);
    widget->zoomOut();
    QCOMPARE(widget->pixelsPerFrame(), 32.0 / 1.3);
}

void TestFrameTimeline::shiftWheelScrolls_data()
{
    QTest::addColumn<int>("notches"); // positive: up
    QTest::addColumn<int>("expectedFirst");
    // At this zoom one notch moves the view by 20 frames: 200 becomes 180 going up and 220 going
    // down.
    QTest::newRow("one up") << 1 << 180;
    QTest::newRow("one down") << -1 << 220;
    // Three notches would reach 260 and leave current frame 250 out of view on the left, so
    // scrolling stops at 250.
    QTest::newRow("three down stop at the current frame") << -3 << 250;
}

void TestFrameTimeline::shiftWheelScrolls()
{
    QFETCH(int, notches);
    QFETCH(int, expectedFirst);
    FrameTimelineWidget* widget = ruler();
    widget->setFrames(500, 250);
    QCOMPARE(widget->firstFrame(), 200);
    QSignalSpy zoomed(widget, &FrameTimelineWidget::zoomChanged);
    for (int i = 0; i < std::abs(notches); ++i)
        sendWheel(widget, QPointF(300, 40), QPoint(0, notches > 0 ? 120 : -120), Qt::ShiftModifier);
    QCOMPARE(widget->firstFrame(), expectedFirst);
    // Scrolling moves the view only; the current frame and the zoom stay as they were.
    QCOMPARE(widget->currentFrame(), 250);
    QCOMPARE(zoomed.count(), 0);
}

void TestFrameTimeline::wheelZoomsAndIgnoresHorizontal()
{
    FrameTimelineWidget* widget = ruler();
    widget->setFrames(100, 0);
    QSignalSpy zoomed(widget, &FrameTimelineWidget::zoomChanged);
    // The delta is purely horizontal, with y = 0, and must not change the zoom.
    sendWheel(widget, QPointF(300, 40), QPoint(120, 0));
    QCOMPARE(zoomed.count(), 0);
    sendWheel(widget, QPointF(300, 40), QPoint(0, 120));
    QCOMPARE(zoomed.count(), 1);
    QCOMPARE(widget->pixelsPerFrame(), 6.0 * 1.3);
}

void TestFrameTimeline::clickAndDragSeek()
{
    FrameTimelineWidget* widget = ruler();
    // Frame 90 is already visible in 0..99, so the view does not move; 140 lies past its end and
    // is centred, 140 - 50 = 90.
    widget->setFrames(1000, 90);
    widget->setFrames(1000, 140); // view 90..189
    QCOMPARE(widget->firstFrame(), 90);
    // A frame to the left of the view is not centred but placed at the left edge: the view becomes
    // 40..139, where centring would have ended at 0.
    widget->setFrames(1000, 40);
    QCOMPARE(widget->firstFrame(), 40);
    QSignalSpy requested(widget, &FrameTimelineWidget::frameRequested);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(0, 40));
    QCOMPARE(requested.count(), 2); // press and release each seek
    QCOMPARE(requested.last().at(0).toInt(), 40);
    QVERIFY(widget->hasFocus());

    requested.clear();
    // 61 / 6 is 10 whole frames from the left edge, so the press seeks to 40 + 10 = 50. The button
    // stays down, which keeps the drag going for the next steps.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(61, 40));
    QCOMPARE(requested.last().at(0).toInt(), 50);
    // While dragging, setFrames does not move the current frame.
    widget->setFrames(1000, 7);
    QCOMPARE(widget->currentFrame(), 50);
    // A drag move names no button as its cause but reports the left one as held, and x = 5000 lies
    // far outside the widget.
    QMouseEvent move(QEvent::MouseMove, QPointF(5000, 40), widget->mapToGlobal(QPointF(5000, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    // Unlimited, x = 5000 would mean frame 40 + 833 = 873; the seek stops at 40 + 99 = 139.
    QCOMPARE(requested.last().at(0).toInt(), 139); // last visible frame
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5000, 40));
    QCOMPARE(requested.last().at(0).toInt(), 139);
    // The 7 passed to setFrames() during the drag does not take effect after the release either.
    QCOMPARE(widget->currentFrame(), 139);
}

void TestFrameTimeline::noFramesIgnoresMouse()
{
    FrameTimelineWidget* widget = ruler();
    widget->setFrames(-3, 0);
    QSignalSpy requested(widget, &FrameTimelineWidget::frameRequested);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
    // A direct call has to stay silent too, not just the mouse path.
    widget->seekToX(100);
    QCOMPARE(requested.count(), 0);
    const QImage image = widget->grab().toImage();
    QCOMPARE(image.pixelColor(590, 5), QColor(0x3e, 0x44, 0x52));
}

void TestFrameTimeline::paintsCellsAndCursor()
{
    FrameTimelineWidget* widget = ruler();
    // Frame 20 is in view, so the ruler starts at frame 0 and the cursor stands at 20 * 6 = 120.
    widget->setFrames(300, 20);
    // Pixel positions match widget coordinates at a device pixel ratio of 1, which the checks
    // below assume.
    const QImage image = widget->grab().toImage();
    const QColor cell(0x52, 0x59, 0x6d);
    const QColor background(0x3e, 0x44, 0x52);
    // 6 px per frame: frame 1's cell covers columns 6..10, column 11 is the gap.
    QCOMPARE(image.pixelColor(8, 50), cell);
    QCOMPARE(image.pixelColor(11, 50), background);
    // Tick of frame 10 (x = 60) in #8ca0bb.
    QCOMPARE(image.pixelColor(60, 25), QColor(0x8c, 0xa0, 0xbb));
    // The cursor at x = 120 in #8ebbdb, 2 px wide, down to row 68.
    QCOMPARE(image.pixelColor(120, 66), QColor(0x8e, 0xbb, 0xdb));

    // At 0.5 px per frame there is no room for gaps, so the cells merge into one band. The 300
    // frames would cover 150 px, but the band is expected across the full width, hence the checks
    // at x = 300 and x = 599.
    widget->zoomAt(0, 0.5 / 6.0);
    const QImage band = widget->grab().toImage();
    QCOMPARE(band.pixelColor(300, 50), cell);
    QCOMPARE(band.pixelColor(599, 62), cell);
}

ORVANE_TEST_MAIN(TestFrameTimeline)
#include "tst_frametimeline.moc"
