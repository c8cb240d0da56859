// The region selector driven by mouse and keys: the initial selection, drawing, moving and resizing with
// their clamps, which handle wins, accepting and rejecting, the read-out's place and the display watch;
// and the marker's ring around a region.
#include "recording/ui/RecordingRegionIndicator.h"
#include "recording/ui/RecordingRegionSelector.h"

#include "recording/DesktopCompositor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace orvane;

namespace {

QScreen* display()
{
    return QGuiApplication::primaryScreen();
}

// Presses at `from`, moves through the halfway point to `to` and releases there.
void drag(QWidget* widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    // The halfway stop gives the selector a move during the drag as well as the final one. A clamp
    // must therefore hold across repeated moves: dragging the left handle from 100 to 900 passes
    // 500, which is already beyond the limit of 284.
    QTest::mouseMove(widget, (from + to) / 2);
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

// The selector covers the whole primary display, so the points and rectangles in these tests are
// widget coordinates counted from the display's top-left corner, wherever that display lies on the
// desktop.
class TestRecordingRegionSelector : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialSelectionIsCutAndChecked_data()
    {
        QTest::addColumn<QRect>("initial");
        QTest::addColumn<QRect>("expected");
        // The rectangle is cut to the display before its size is judged. From x -50 with width 80,
        // columns 0 to 29 remain, which is 30 wide and enough; 15 wide is below the minimum of 16
        // and leaves no selection.
        QTest::newRow("inside") << QRect(100, 100, 300, 200) << QRect(100, 100, 300, 200);
        QTest::newRow("too narrow") << QRect(100, 100, 15, 300) << QRect();
        QTest::newRow("partly off the display") << QRect(-50, 100, 80, 80) << QRect(0, 100, 30, 80);
        QTest::newRow("off the display") << QRect(-100, 0, 90, 90) << QRect();
    }
    void initialSelectionIsCutAndChecked()
    {
        QFETCH(QRect, initial);
        QFETCH(QRect, expected);
        RecordingRegionSelector selector(display(), initial);
        QCOMPARE(selector.geometry(), display()->geometry());
        // A dropped selection is the null QRect, whose isValid() is false. That is why the same
        // expected value also tells whether confirm is enabled.
        QCOMPARE(selector.selection(), expected);
        QCOMPARE(selector.findChild<QPushButton*>(QStringLiteral("RecordingRegionConfirm"))->isEnabled(),
                 expected.isValid());
    }

    void buttonsFollowTheSelection()
    {
        RecordingRegionSelector selector(display(), QRect(100, 100, 300, 200));
        auto* confirm = selector.findChild<QPushButton*>(QStringLiteral("RecordingRegionConfirm"));
        QCOMPARE(confirm->geometry(), QRect(100, 312, 104, 32)); // 13 below the last row, 299
        // Near the bottom the buttons go above the selection.
        RecordingRegionSelector low(display(), QRect(100, display()->size().height() - 40, 300, 40));
        auto* lowConfirm = low.findChild<QPushButton*>(QStringLiteral("RecordingRegionConfirm"));
        // There is no room below a region that ends at the bottom edge. Its top is at height - 40;
        // a 32 high button and the same 12 free rows as below a selection put the button at height
        // - 84.
        QCOMPARE(lowConfirm->geometry(), QRect(100, display()->size().height() - 84, 104, 32));
        // Nothing selected: centred near the top, confirm disabled.
        RecordingRegionSelector empty(display(), QRect());
        auto* emptyConfirm = empty.findChild<QPushButton*>(QStringLiteral("RecordingRegionConfirm"));
        // Starting 105 left of the middle centres a row of buttons 210 wide, of which confirm
        // takes the first 104.
        QCOMPARE(emptyConfirm->geometry(), QRect(display()->size().width() / 2 - 105, 60, 104, 32));
        QVERIFY(!emptyConfirm->isEnabled());
    }

    void dragsDrawMoveAndResize_data()
    {
        QTest::addColumn<QRect>("initial");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("expected"); // width/height -1 stand for "up to the display's edge"
        const QRect region(100, 100, 200, 100);
        // Both end points belong to the selection: columns 300 to 500 are 201 and rows 300 to 400
        // are 101. Dragging up and to the left gives a normal rectangle all the same.
        QTest::newRow("draw") << QRect() << QPoint(500, 400) << QPoint(300, 300) << QRect(300, 300, 201, 101);
        // The end point is held at 0, so columns and rows 0 to 10 remain.
        QTest::newRow("draw past the edge") << QRect() << QPoint(10, 10) << QPoint(-40, -40) << QRect(0, 0, 11, 11);
        // The press lies outside the old region, which is replaced and not extended: 600 to 640
        // and 600 to 630 give 41 × 31.
        QTest::newRow("press outside starts afresh")
            << region << QPoint(600, 600) << QPoint(640, 630) << QRect(600, 600, 41, 31);
        // The press is inside and away from the handles, so the region shifts by the drag's (30,
        // -10) and keeps its size.
        QTest::newRow("move") << region << QPoint(200, 150) << QPoint(230, 140) << QRect(130, 90, 200, 100);
        // The right edge depends on the display, so x -1 is a marker here: the test replaces it
        // with the selector's width minus 200.
        QTest::newRow("move against the right edge")
            << region << QPoint(200, 150) << QPoint(5000, 150) << QRect(-1, 100, 200, 100);
        QTest::newRow("move against the top left")
            << region << QPoint(200, 150) << QPoint(-900, -900) << QRect(0, 0, 200, 100);
        // The opposite edge stays put while a handle is dragged. The region ends before column
        // 300, so a width of 16 puts its left side at 284.
        QTest::newRow("left handle stops at 16 wide")
            << region << QPoint(100, 150) << QPoint(900, 150) << QRect(284, 100, 16, 100);
        // The left side stops at 0 while the right one stays, which makes the region 300 wide.
        QTest::newRow("left handle stops at the display's edge")
            << region << QPoint(100, 150) << QPoint(-500, 150) << QRect(0, 100, 300, 100);
        // The handle sits at x + width and y + height, one pixel past the last row and column.
        // Moving it by (20, 30) grows the size by just that.
        QTest::newRow("bottom-right handle")
            << region << QPoint(300, 200) << QPoint(320, 230) << QRect(100, 100, 220, 130);
        // The bottom stays before row 200, so a height of 16 puts the top at 184.
        QTest::newRow("top handle stops at 16 high")
            << region << QPoint(200, 100) << QPoint(200, 900) << QRect(100, 184, 200, 16);
        // On so small a region the top-left corner, the top and the left handle are all within
        // reach of the press. Both sides growing by 10 shows that the corner was taken.
        QTest::newRow("corner wins on a 16 × 16 selection")
            << QRect(100, 100, 16, 16) << QPoint(100, 100) << QPoint(90, 90) << QRect(90, 90, 26, 26);
    }
    void dragsDrawMoveAndResize()
    {
        QFETCH(QRect, initial);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, expected);
        RecordingRegionSelector selector(display(), initial);
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        drag(&selector, from, to);
        // Resolves the marker of the right edge row, now that the selector's width is known.
        if (expected.x() < 0)
            expected.moveLeft(selector.width() - expected.width());
        QCOMPARE(selector.selection(), expected);
    }

    // handleAt gives the index of the first handle within 8 px on both axes, or -1. The indices
    // seen here are 0 top left, 1 top, 3 right, 4 bottom right and 7 left; where two handles are
    // in reach, the lower index wins.
    void handleTestPicksInOrder()
    {
        RecordingRegionSelector selector(display(), QRect(100, 100, 16, 16));
        QCOMPARE(selector.handleAt(QPoint(100, 100)), 0); // the top handle at (108, 100) is as near
        QCOMPARE(selector.handleAt(QPoint(116, 116)), 3); // the right handle at (116, 108) comes first
        // One pixel further down, the right handle at (116, 108) is 9 rows away and out of reach,
        // which leaves the corner at (116, 116).
        QCOMPARE(selector.handleAt(QPoint(117, 117)), 4);
        // 9 columns from the right handle at x 116, one too many.
        QCOMPARE(selector.handleAt(QPoint(125, 108)), -1);
        RecordingRegionSelector larger(display(), QRect(100, 100, 200, 100));
        // Exactly 8 px above the top handle at (200, 100) still counts.
        QCOMPARE(larger.handleAt(QPoint(200, 92)), 1);
        QCOMPARE(larger.handleAt(QPoint(308, 150)), 3);
        // The bottom handle is at (200, 200), so this point is 9 px below it and misses.
        QCOMPARE(larger.handleAt(QPoint(200, 209)), -1);
        QCOMPARE(larger.handleAt(QPoint(92, 150)), 7);
    }

    void enterAcceptsOnlyAUsableSelection()
    {
        RecordingRegionSelector selector(display(), QRect());
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        // Drawing may leave a selection below the minimum: 100 to 109 gives 10 × 10, which stays
        // visible as the selection but can't be accepted.
        drag(&selector, QPoint(100, 100), QPoint(109, 109));
        QCOMPARE(selector.selection().size(), QSize(10, 10));
        QTest::keyClick(&selector, Qt::Key_Return);
        QVERIFY(selector.isVisible());
        // A double click inside the selection is refused for the same reason as Return.
        QTest::mouseDClick(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(105, 105));
        QVERIFY(selector.isVisible());
        // Starts outside the small selection and so replaces it; 61 × 51 is large enough for the
        // keypad's Enter to accept.
        drag(&selector, QPoint(300, 300), QPoint(360, 350));
        QTest::keyClick(&selector, Qt::Key_Enter);
        QVERIFY(!selector.isVisible());
        QCOMPARE(selector.result(), int(QDialog::Accepted));
        QCOMPARE(selector.selection(), QRect(300, 300, 61, 51));
    }

    // The keys the hint names do what it says whichever button holds the focus (at first Cancel,
    // the only enabled one while nothing is selected).
    void keysActWhereverTheFocusIs_data()
    {
        QTest::addColumn<QRect>("initial");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result"); // -1: still open
        const QRect region(100, 100, 200, 100);
        // The empty name stands for the selector itself, with no button focused by the test.
        for (const char* focused : {"RecordingRegionCancel", "RecordingRegionConfirm", ""}) {
            QTest::addRow("Return, focus on %s", *focused ? focused : "the selector")
                << region << QString::fromLatin1(focused) << int(Qt::Key_Return) << int(QDialog::Accepted);
            QTest::addRow("Enter, focus on %s", *focused ? focused : "the selector")
                << region << QString::fromLatin1(focused) << int(Qt::Key_Enter) << int(QDialog::Accepted);
            QTest::addRow("Escape, focus on %s", *focused ? focused : "the selector")
                << region << QString::fromLatin1(focused) << int(Qt::Key_Escape) << int(QDialog::Rejected);
        }
        // Return must not press the focused Cancel button: without a region the selector simply
        // stays open.
        QTest::newRow("Return without a region, focus on cancel")
            << QRect() << QStringLiteral("RecordingRegionCancel") << int(Qt::Key_Return) << -1;
    }

    void keysActWhereverTheFocusIs()
    {
        QFETCH(QRect, initial);
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(int, result);
        RecordingRegionSelector selector(display(), initial);
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        QWidget* target = &selector;
        if (!focused.isEmpty()) {
            target = selector.findChild<QPushButton*>(focused);
            QVERIFY(target);
            target->setFocus();
        }
        // The key goes to the focused button and not to the selector, so a button that handled
        // Return in its own way would change the result.
        QTest::keyClick(target, Qt::Key(key));
        if (result < 0) {
            QVERIFY(selector.isVisible());
            return;
        }
        QVERIFY(!selector.isVisible());
        QCOMPARE(selector.result(), result);
        if (result == QDialog::Accepted)
            QCOMPARE(selector.selection(), initial);
    }

    void aChangedDisplayGeometryRejects()
    {
        RecordingRegionSelector selector(display(), QRect(100, 100, 200, 100));
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        // The same geometry changes nothing.
        QVERIFY(QMetaObject::invokeMethod(display(), "geometryChanged", Q_ARG(QRect, selector.geometry())));
        QVERIFY(selector.isVisible());
        // Only the signal is emitted; the real display keeps its geometry. The rejection therefore
        // follows from the rectangle in the signal and not from asking the display again.
        QVERIFY(QMetaObject::invokeMethod(display(), "geometryChanged", Q_ARG(QRect, QRect(0, 0, 800, 600))));
        QVERIFY(!selector.isVisible());
        QCOMPARE(selector.result(), int(QDialog::Rejected));
    }

    void theReadoutStaysOnScreen_data()
    {
        QTest::addColumn<QRect>("initial");
        QTest::addColumn<QPoint>("origin");
        // The read-out normally sits 8 px above the region's top and 12 px in from its left. At y
        // 10 that would be y 2, too close to the edge, so it goes 22 px below the top, to 32; at y
        // 30 it fits above, at 22.
        QTest::newRow("near the top: inside") << QRect(40, 10, 100, 100) << QPoint(52, 32);
        QTest::newRow("lower: above") << QRect(40, 30, 100, 100) << QPoint(52, 22);
    }
    void theReadoutStaysOnScreen()
    {
        QFETCH(QRect, initial);
        QFETCH(QPoint, origin);
        RecordingRegionSelector selector(display(), initial);
        QCOMPARE(selector.readoutOrigin(), origin);
    }

    // Without a compositor the selector shows a still image of the display: the region inside the
    // selection as it is, the rest dimmed, never the selector's own dark fill.
    void aStillImageStandsInForTheDesktop()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the compositor question belongs to X11");
        if (desktopComposites())
            QSKIP("this display composes windows, so the desktop shows through");
        QWidget backdrop;
        backdrop.setWindowFlags(Qt::FramelessWindowHint);
        // Makes the widget paint its background in the palette's window colour, which gives the
        // still image a known plain red.
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, QColor(230, 40, 30));
        backdrop.setPalette(palette);
        backdrop.setGeometry(display()->geometry());
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        // Exposed does not yet mean painted on the display. The picture is taken from there, so
        // the red needs a moment to arrive.
        QTest::qWait(100);

        const QRect region(100, 120, 300, 200);
        RecordingRegionSelector selector(display(), region);
        // The image is there before the selector is shown, so the backdrop has to be up before the
        // selector is constructed; otherwise the picture would hold something else.
        QVERIFY(!selector.stillImage().isNull());
        // Compared in logical pixels, as the image may carry a device pixel ratio above 1.
        QCOMPARE(selector.stillImage().deviceIndependentSize().toSize(), display()->size());
        // grab() renders the widget into a pixmap without showing it, so what is checked is the
        // selector's own painting, alpha included.
        const QImage shown = selector.grab().toImage();
        const QColor inside = shown.pixelColor(region.center());
        QCOMPARE(inside.alpha(), 255);
        QCOMPARE(inside.rgb(), QColor(230, 40, 30).rgb());
        // Outside: the backdrop's red under the dimming, still far from the dark fill alone.
        const QColor outside = shown.pixelColor(QPoint(region.right() + 60, region.bottom() + 60));
        QCOMPARE(outside.alpha(), 255);
        QVERIFY2(outside.red() > 100 && outside.red() < 230, qPrintable(outside.name()));
        // The backdrop has red 230 against green 40. Dimming lowers both, but a red more than
        // twice the green shows that the picture is still underneath.
        QVERIFY2(outside.red() > 2 * outside.green(), qPrintable(outside.name()));
    }

    void theMarkerRingsTheRegion()
    {
        QWidget owner;
        RecordingRegionIndicator marker(&owner);
        // The marker has a parent yet must be a window of its own, as it lies anywhere on the
        // desktop and not inside its owner.
        QVERIFY(marker.isWindow());
        // Clicks have to go through to whatever is being recorded.
        QVERIFY(marker.windowFlags().testFlag(Qt::WindowTransparentForInput));
        marker.setRegion(QRect(100, 120, 200, 100));
        // The ring is 6 px wide and lies wholly outside the region: 100 - 6 = 94, 120 - 6 = 114,
        // and both sizes grow by 12.
        QCOMPARE(marker.geometry(), QRect(94, 114, 212, 112));
        const QRegion mask = marker.mask();
        // In the marker's own coordinates the region is the hole from (6, 6) to (205, 105). The
        // points test the ring's last pixel before the hole, its first one after it, and the two
        // opposite corners of the hole.
        QVERIFY(mask.contains(QPoint(0, 0)));
        QVERIFY(mask.contains(QPoint(5, 50)));
        QVERIFY(mask.contains(QPoint(206, 106)));
        QVERIFY(!mask.contains(QPoint(6, 6)));
        QVERIFY(!mask.contains(QPoint(205, 105)));
        marker.show();
        QVERIFY(marker.isVisible());
        // An empty region hides a marker that is showing, without a call to hide().
        marker.setRegion(QRect());
        QVERIFY(!marker.isVisible());
    }
};

ORVANE_TEST_MAIN(TestRecordingRegionSelector)
#include "tst_recordingregionselector.moc"
