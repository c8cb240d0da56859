// The animation canvas: view fit, picture and lamp overlay, selection drawing, hit tests, move, resize
// and rotate gestures, wheel zoom, keys and drops.
#include "AnimationFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "support/DocumentBuilders.h"

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <memory>
#include <numbers>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Colour expected around the canvas where neither canvas nor picture is drawn. Pixel checks
// compare against it with a tolerance of 2 so that small rendering differences do not fail a test.
const QColor Surround(0x2e, 0x35, 0x40);

// A 400 x 300 canvas in a 432 x 332 widget: canvas point (x, y) is widget pixel (x + 16, y + 16).
std::unique_ptr<AnimationCanvasWidget> canvasWith(ProjectDocument document, std::string selected = {},
                                                  std::int64_t timeUs = 2'000'000, QSize size = QSize(432, 332))
{
    // Returns null when the window is not exposed in time, so callers check the pointer with
    // QVERIFY before they use it. Sizing and showing come before the content, which means the fit
    // is tested on a widget that already has its final size.
    auto canvas = std::make_unique<AnimationCanvasWidget>();
    canvas->resize(size);
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get()))
        return nullptr;
    // The last two arguments are the document revision and whether that revision is valid.
    // Starting at revision 1 matters to tests that call setContent again: the same valid revision
    // would be ignored, so they pass 2 or higher to replace the document.
    canvas->setContent(std::move(document), "comp", std::move(selected), timeUs, 1, true);
    return canvas;
}

QPointF widgetPoint(double x, double y)
{
    // Holds only for the default 432 x 332 widget at zoom 1 without panning: (432 - 400) / 2 = 16
    // and (332 - 300) / 2 = 16. Tests with another size, zoom or pan must not use it.
    return QPointF(x + 16, y + 16);
}

void sendMouse(QWidget& widget, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = {})
{
    // sendEvent delivers the event before it returns, so signal spies and rendered pixels can be
    // checked on the next line without running the event loop. The real mouse cursor plays no
    // part.
    QMouseEvent event(type, pos, widget.mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

void press(QWidget& widget, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
}

void moveTo(QWidget& widget, QPointF pos, Qt::KeyboardModifiers modifiers = {})
{
    // Qt reports no causing button for a move; the button being held appears only in the buttons
    // mask. A drag handler that looks at event.buttons() therefore sees the left button as down.
    sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, modifiers);
}

void release(QWidget& widget, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    // The released button is already absent from the buttons mask, as in a real Qt release event.
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

// The edited layer of a press at `from`, a move to `to` and a release; none when nothing was edited.
std::optional<AnimationLayer> gesture(AnimationCanvasWidget& canvas, QPointF from, QPointF to)
{
    // The spy is created inside the helper, so edits from earlier gestures on the same canvas are
    // not counted.
    QSignalSpy edited(&canvas, &AnimationCanvasWidget::layerEdited);
    press(canvas, from);
    moveTo(canvas, to);
    release(canvas, to);
    if (edited.isEmpty())
        return std::nullopt;
    // The signal carries the layer by value in a QVariant, so the result stays usable after the
    // spy is gone.
    return edited.last().at(0).value<AnimationLayer>();
}

double value(const AnimationLayer& layer, AnimationPropertyIndex property)
{
    // Samples at the 2 s that canvasWith uses as its default time. For a property without keys
    // this gives the base value.
    return layer.property(property).valueAt(2'000'000);
}

bool closeTo(double actual, double expected)
{
    // The tolerance is relative above 1 and absolute below it. An expected 1,000,000 may be off by
    // 0.001, while an expected 0.01 may be off by 1e-9. One check thus serves both the smallest
    // and the largest box sizes.
    if (std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected)))
        return true;
    qWarning("%.12g differs from %.12g", actual, expected);
    return false;
}

// Two 100 x 50 boxes centred on canvas (200, 150); "high" is drawn on top.
ProjectDocument overlapping(bool highVisible, bool lowSolo, bool highLocked)
{
    // Both boxes have the same geometry, so a click inside one is inside the other too and only
    // stacking, visibility, solo and lock can decide the hit. List order is drawing order: the
    // later layer lies on top.
    AnimationLayer low = boxLayer("low", 200, 150, 100, 50);
    low.solo = lowSolo;
    AnimationLayer high = boxLayer("high", 200, 150, 100, 50);
    high.visible = highVisible;
    high.locked = highLocked;
    return canvasDocument(compositionOf({low, high}));
}

} // namespace

// Each test builds its own canvas and drives it through synthetic events, reading results from
// signals, getters and rendered pixels. No canvas state passes from one test to the next.
class TestAnimationCanvas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAsAnEmptyStage()
    {
        // Constructed directly rather than through canvasWith, so these values are checked before
        // the widget is shown or given content.
        AnimationCanvasWidget canvas;
        QCOMPARE(canvas.objectName(), QStringLiteral("AnimationCanvas"));
        QCOMPARE(canvas.minimumSize(), QSize(200, 180));
        QCOMPARE(canvas.focusPolicy(), Qt::StrongFocus);
        QVERIFY(canvas.acceptDrops());
        QCOMPARE(canvas.zoom(), 1.0);
    }

    void canvasFitsWithASixteenPixelMargin_data()
    {
        // The probes sit a few pixels on either side of an edge. The left edge is at x 16, probed
        // at 12 and 20; the bottom edge is at 16 + 300 = 316, probed at 320 and 312.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("outside");
        QTest::addColumn<QPoint>("inside");
        QTest::newRow("exact fit, left margin") << QSize(432, 332) << QPoint(12, 100) << QPoint(20, 100);
        QTest::newRow("exact fit, bottom margin") << QSize(432, 332) << QPoint(100, 320) << QPoint(100, 312);
        // Twice as wide: the height decides, the canvas is centred (x 166..566).
        QTest::newRow("wide, centred") << QSize(732, 332) << QPoint(160, 100) << QPoint(172, 100);
    }
    void canvasFitsWithASixteenPixelMargin()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, outside);
        QFETCH(QPoint, inside);
        // The composition has no layers, so a black pixel can only be the canvas itself and a
        // surround-coloured one the margin.
        auto canvas = canvasWith(canvasDocument(compositionOf({})), {}, 0, size);
        QVERIFY(canvas);
        const QImage image = rendered(*canvas);
        QVERIFY(near(image.pixel(outside), Surround, 2));
        QVERIFY(near(image.pixel(inside), Qt::black, 2));
    }

    void picturesAreStretchedOrFitted()
    {
        auto canvas = canvasWith(canvasDocument(compositionOf({})), {}, 0);
        QVERIFY(canvas);
        // The picture is 2:1 while the canvas is 4:3. If the aspect were kept, it would be 400 x
        // 200 and cover widget rows 66 to 265, leaving row 300 black. Red at row 300 therefore
        // proves that it was stretched.
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(Qt::red);
        canvas->setFramePicture(picture);
        QImage image = rendered(*canvas);
        QVERIFY(near(image.pixel(20, 300), Qt::red, 2)); // stretched over the 4:3 canvas
        QVERIFY(near(image.pixel(8, 8), Surround, 2));
        // Outside mode keeps the aspect: 432 x 216 on black, 58 px above and below.
        canvas->setOutsidePictureMode(true);
        // The mode change must take effect on the picture already set. Row 60 is just inside the
        // picture, which spans rows 58 to 273; row 300 lies below it. The corner at (8, 8) turns
        // from surround colour to black because the picture area now takes the whole widget.
        image = rendered(*canvas);
        QVERIFY(near(image.pixel(8, 8), Qt::black, 2));
        QVERIFY(near(image.pixel(8, 60), Qt::red, 2));
        QVERIFY(near(image.pixel(200, 300), Qt::black, 2));
    }

    void lampOverlayFollowsModeAndTemplate_data()
    {
        // The two flags say whether the lamp's centre pixel and its rim are lit. Outlines light
        // the rim alone, centre marks the centre alone, and translucent lamps both.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("centre");
        QTest::addColumn<bool>("ring");
        QTest::newRow("hidden") << 0 << false << false;
        QTest::newRow("outlines") << 1 << false << true;
        QTest::newRow("centre marks") << 2 << true << false;
        QTest::newRow("translucent lamps") << 3 << true << true;
    }
    void lampOverlayFollowsModeAndTemplate()
    {
        QFETCH(int, mode);
        QFETCH(bool, centre);
        QFETCH(bool, ring);
        ProjectDocument document = canvasDocument(compositionOf({}));
        // Lamp 1 has a template position, (300, 200); lamp 2 has none and falls at its design place.
        document.mutableGraphs() = {lampLine(1, {lamp(1, 1, 100, 100, 10), lamp(2, 2, 50, 250, 10)})};
        // The mapping is copied, changed and put back as a new shared object, so a holder of the
        // old pointer keeps the old positions.
        auto mapping = std::make_shared<TemplateMapping>(*document.samplingProfile.templateMapping);
        mapping->positions = {{1, 100, 100, 300, 200}};
        document.samplingProfile.templateMapping = mapping;
        auto canvas = canvasWith(document, {}, 0);
        QVERIFY(canvas);
        canvas->setOverlay(mode, 1.0);
        const QImage image = rendered(*canvas);
        // Pixels within 30 of black count as dark, so faint antialiasing next to a mark is not
        // taken for the mark itself.
        const auto lit = [&](QPointF p) { return !near(image.pixel(p.toPoint()), Qt::black, 30); };
        for (const QPointF lampAt : {widgetPoint(300, 200), widgetPoint(50, 250)}) {
            QCOMPARE(lit(lampAt), centre);
            // The radius is 10, but the drawn rim can fall on the pixel at 10 or on the one at 9
            // after rounding, so either counts.
            QCOMPARE(lit(lampAt + QPointF(10, 0)) || lit(lampAt + QPointF(9, 0)), ring);
            // Six pixels out lies between the 3 px cross and the 10 px rim. Only a filled lamp,
            // mode 3, may light it.
            QVERIFY(!lit(lampAt + QPointF(6, 0)) || mode == 3); // crosses reach 3 px
        }
        QVERIFY(!lit(widgetPoint(100, 100))); // the design place of the templated lamp stays dark
    }

    // Without a picture the overlay cache carries the stage beneath it; the result must equal the
    // overlay blended over a black picture, in every mode and again after the picture goes away.
    void bareStageEqualsTheOverlayOverBlack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("opacity");
        QTest::newRow("outlines") << 1 << 1.0;
        QTest::newRow("centre marks, half opaque") << 2 << 0.5;
        QTest::newRow("translucent lamps") << 3 << 0.8;
    }
    void bareStageEqualsTheOverlayOverBlack()
    {
        QFETCH(int, mode);
        QFETCH(double, opacity);
        ProjectDocument document = canvasDocument(compositionOf({}));
        // The second lamp has a fractional radius, 12.5, so the comparison also covers rims that
        // do not fall on whole pixels.
        document.mutableGraphs() = {lampLine(1, {lamp(1, 1, 100, 100, 10), lamp(2, 2, 50, 250, 12.5)})};
        auto canvas = canvasWith(document, {}, 0);
        QVERIFY(canvas);
        canvas->setOverlay(mode, opacity);
        const QImage bare = rendered(*canvas);
        // An 8 x 6 picture has the canvas's 4:3 shape and is stretched over it, which gives a
        // black background through the picture path instead of the bare-stage path.
        QImage black(8, 6, QImage::Format_RGB32);
        black.fill(Qt::black);
        canvas->setFramePicture(black);
        const QImage overBlack = rendered(*canvas);
        // A null image removes the picture, which brings the canvas back to the bare-stage path.
        canvas->setFramePicture(QImage());
        const QImage bareAgain = rendered(*canvas);
        QCOMPARE(bare.size(), overBlack.size());
        // The largest difference over red, green and blue of all pixels decides. Up to 2 steps are
        // accepted, since blending in a different order can round differently.
        int worst = 0;
        for (int y = 0; y < bare.height(); ++y) {
            for (int x = 0; x < bare.width(); ++x) {
                const QRgb a = bare.pixel(x, y);
                const QRgb b = overBlack.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest channel difference %1").arg(worst)));
        // Here both images come from the same path, so they must match exactly. A leftover of the
        // picture in the cached overlay would show up as a difference.
        QCOMPARE(bareAgain, bare);
    }

    void sameValidRevisionKeepsTheStoredDocument()
    {
        auto canvas = canvasWith(canvasDocument(compositionOf({boxLayer("first", 100, 100, 50, 50)})));
        QVERIFY(canvas);
        QSignalSpy selected(canvas.get(), &AnimationCanvasWidget::layerSelected);
        const ProjectDocument second = canvasDocument(compositionOf({boxLayer("second", 300, 200, 50, 50)}));
        // A different document under revision 1 is not taken over: the click at (100, 100) still
        // finds "first". Callers must therefore raise the revision whenever the document changes,
        // or the canvas keeps showing and hit-testing the old one.
        canvas->setContent(second, "comp", "", 2'000'000, 1, true);
        press(*canvas, widgetPoint(100, 100));
        release(*canvas, widgetPoint(100, 100));
        QCOMPARE(selected.last().at(0).toString(), QStringLiteral("first"));
        // The same document under revision 2 is accepted, and the click at its box now finds
        // "second".
        canvas->setContent(second, "comp", "", 2'000'000, 2, true);
        press(*canvas, widgetPoint(300, 200));
        release(*canvas, widgetPoint(300, 200));
        QCOMPARE(selected.last().at(0).toString(), QStringLiteral("second"));
        // An invalid revision always takes the document.
        canvas->setContent(canvasDocument(compositionOf({})), "comp", "", 2'000'000, 2, false);
        press(*canvas, widgetPoint(300, 200));
        QCOMPARE(selected.last().at(0).toString(), QString());
    }

    void unmappableDocumentShowsWhy()
    {
        auto canvas = canvasWith(canvasDocument(compositionOf({})));
        QVERIFY(canvas);
        // A zero width leaves no usable pixel size to map onto.
        ProjectDocument broken = canvasDocument(compositionOf({}));
        broken.samplingProfile.width = 0;
        // Revision 7 differs from the stored 1, so the document is not skipped as unchanged and
        // its mapping is really attempted.
        canvas->setContent(broken, "comp", "", 0, 7, true);
        QCOMPARE(canvas->message(), QStringLiteral("Invalid animation canvas mapping."));
        QCOMPARE(canvas->mapping().pixelSize, QSize(400, 300)); // the previous mapping stays
    }

    void clickSelectsTheTopmostShownLayer_data()
    {
        QTest::addColumn<bool>("highVisible");
        QTest::addColumn<bool>("lowSolo");
        QTest::addColumn<QString>("expected");
        // Solo on the lower layer takes the upper one out of the picture although it is visible,
        // so the click must pass through to "low". Hit testing has to apply the same visible and
        // solo rules as drawing.
        QTest::newRow("upper wins") << true << false << "high";
        QTest::newRow("upper hidden") << false << false << "low";
        QTest::newRow("upper soloed out") << true << true << "low";
    }
    void clickSelectsTheTopmostShownLayer()
    {
        QFETCH(bool, highVisible);
        QFETCH(bool, lowSolo);
        QFETCH(QString, expected);
        auto canvas = canvasWith(overlapping(highVisible, lowSolo, false));
        QVERIFY(canvas);
        QSignalSpy selected(canvas.get(), &AnimationCanvasWidget::layerSelected);
        // The boxes span x 150 to 250 and y 125 to 175, so (240, 170) is inside both.
        press(*canvas, widgetPoint(240, 170));
        release(*canvas, widgetPoint(240, 170));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).toString(), expected);
        // Empty canvas clears the selection.
        press(*canvas, widgetPoint(20, 20));
        // The count rises on the press itself; no release has been sent yet.
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected.last().at(0).toString(), QString());
    }

    void lockedLayersAreSelectedButNotDragged()
    {
        auto canvas = canvasWith(overlapping(true, false, true));
        QVERIFY(canvas);
        QSignalSpy selected(canvas.get(), &AnimationCanvasWidget::layerSelected);
        QSignalSpy preview(canvas.get(), &AnimationCanvasWidget::layerPreview);
        // The press still selects the locked layer, but the move that follows yields neither a
        // preview nor an edit.
        QVERIFY(!gesture(*canvas, widgetPoint(200, 150), widgetPoint(230, 160)));
        QCOMPARE(selected.last().at(0).toString(), QStringLiteral("high"));
        QCOMPARE(preview.count(), 0);
        // Outline only: no knob line above the box.
        const QImage image = rendered(*canvas);
        // Row 112 lies between the box top at 125 and the rotation knob at 101, where the
        // connecting line would run.
        QVERIFY(near(image.pixel(widgetPoint(200, 112).toPoint()), Qt::black, 2));
        canvas->setContent(overlapping(true, false, false), "comp", "high", 2'000'000, 2, true);
        // The unlocked layer lights the same pixel, which shows that the dark result above comes
        // from the lock and not from a badly placed probe.
        QVERIFY(!near(rendered(*canvas).pixel(widgetPoint(200, 112).toPoint()), Qt::black, 30));
    }

    void hiddenLayerHandlesAreNotDrawnButStillGrab()
    {
        // Hiding differs from locking: it suppresses the drawn handles of a selected layer but
        // leaves them active.
        AnimationLayer hidden = boxLayer("box", 200, 150, 100, 50);
        hidden.visible = false;
        auto canvas = canvasWith(canvasDocument(compositionOf({hidden})), "box");
        QVERIFY(canvas);
        QVERIFY(near(rendered(*canvas).pixel(widgetPoint(200, 112).toPoint()), Qt::black, 2));
        // The bottom-right handle is at (250, 175). Pulling it 20 px right widens the box from 100
        // to 120.
        const std::optional<AnimationLayer> edited = gesture(*canvas, widgetPoint(250, 175), widgetPoint(270, 185));
        QVERIFY(edited);
        QCOMPARE(value(*edited, AnimationPropertyIndex::Width), 120.0);
    }

    void resizeKeepsTheOppositePoint_data()
    {
        // Handle 0 is the top-left corner, 3 the right edge and 4 the bottom-right corner. The
        // pointer column is the drag offset; the size and position columns are the results, with
        // position being the box centre.
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("lockAspect");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QPointF>("size");
        QTest::addColumn<QPointF>("position");
        const QSizeF box(100, 50);
        // The top-left corner stays at (150, 125). With a new size of 120 x 60 the centre becomes
        // (150 + 60, 125 + 30) = (210, 155).
        QTest::newRow("corner") << 4 << QPointF(20, 10) << false << box << QPointF(120, 60) << QPointF(210, 155);
        // The drag is projected onto the diagonal (100, 50): (30 * 100 + 0 * 50) / (100² + 50²) =
        // 0.24. Both sides grow by 1.24, giving 124 x 62, and the centre moves to (150 + 62, 125 +
        // 31).
        QTest::newRow("corner, aspect by the diagonal")
            << 4 << QPointF(30, 0) << true << box << QPointF(124, 62) << QPointF(212, 156);
        // An edge handle ignores movement along the edge, so the vertical 30 has no effect.
        QTest::newRow("edge") << 3 << QPointF(20, 30) << false << box << QPointF(120, 50) << QPointF(210, 150);
        // The width sets the factor 1.2 and the height follows to 60. It grows evenly up and down,
        // so the centre stays at y 150.
        QTest::newRow("edge with aspect")
            << 3 << QPointF(20, 30) << true << box << QPointF(120, 60) << QPointF(210, 150);
        QTest::newRow("top-left corner") << 0 << QPointF(-20, -10) << false << box << QPointF(120, 60)
                                         << QPointF(190, 145);
        // The box does not flip when the pointer crosses the fixed corner. Each side stops at 0.01
        // and the centre ends half of that, 0.005, from the corner.
        QTest::newRow("past the opposite corner")
            << 4 << QPointF(-150, -100) << false << box << QPointF(0.01, 0.01) << QPointF(150.005, 125.005);
        // With the aspect locked the shorter side stops at 0.01 and the other keeps the 2:1 ratio,
        // hence 0.02.
        QTest::newRow("past the opposite corner with aspect")
            << 4 << QPointF(-150, -100) << true << box << QPointF(0.02, 0.01) << QPointF(150.01, 125.005);
        // A width of 999,990 + 20 is cut to 1,000,000. The box really grows by 10, so its centre
        // moves by 5 and not by half the drag.
        QTest::newRow("beyond the largest side")
            << 3 << QPointF(20, 0) << false << QSizeF(999'990, 50) << QPointF(1'000'000, 50) << QPointF(200 + 5, 150);
        QTest::newRow("beyond the largest side with aspect")
            << 3 << QPointF(20, 0) << true << QSizeF(999'990, 50) << QPointF(1'000'000, 50 * 1'000'000 / 999'990.0)
            << QPointF(200 + 5, 150);
    }
    void resizeKeepsTheOppositePoint()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, pointer);
        QFETCH(bool, lockAspect);
        QFETCH(QSizeF, box);
        QFETCH(QPointF, size);
        QFETCH(QPointF, position);
        // The right-hand handles sit at canvas x 250 whatever the box width.
        AnimationLayer layer = boxLayer("box", 250 - box.width() / 2, 150, box.width(), box.height());
        layer.lockAspect = lockAspect;
        auto canvas = canvasWith(canvasDocument(compositionOf({layer})), "box");
        QVERIFY(canvas);
        // handlePosition returns an optional in widget pixels, and the layer has been passed as
        // selected so that it has a value. At scale 1 the table's canvas offsets can be added to
        // it directly.
        const QPointF grip = *canvas->handlePosition(handle);
        const std::optional<AnimationLayer> edited = gesture(*canvas, grip, grip + pointer);
        QVERIFY(edited);
        // Zero for the 100 wide box. For a width of 999,990 the layer starts at x 250 - 499,995 =
        // -499,745, so the table's 205 is shifted by -499,945 to the expected -499,740.
        const double shiftX = 250 - box.width() / 2 - 200; // the table's positions are for a 100 wide box
        QVERIFY(closeTo(value(*edited, AnimationPropertyIndex::Width), size.x()));
        QVERIFY(closeTo(value(*edited, AnimationPropertyIndex::Height), size.y()));
        QVERIFY(closeTo(value(*edited, AnimationPropertyIndex::X), position.x() + shiftX));
        QVERIFY(closeTo(value(*edited, AnimationPropertyIndex::Y), position.y()));
    }

    void shiftRotationSnapsOverSeveralTurns_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("expected");
        // The free drag keeps 820 degrees, two full turns and 100. With shift the total snaps to
        // the nearest multiple of 15: 55 * 15 = 825.
        QTest::newRow("free") << false << 820.0;
        QTest::newRow("shift") << true << 825.0;
    }
    void shiftRotationSnapsOverSeveralTurns()
    {
        QFETCH(bool, shift);
        QFETCH(double, expected);
        auto canvas = canvasWith(canvasDocument(compositionOf({boxLayer("box", 200, 150, 100, 50)})), "box");
        QVERIFY(canvas);
        const QPointF pivot = widgetPoint(200, 150);
        const QPointF knob = *canvas->knobPosition();
        // The knob sits 24 px above the box top at 125. Its distance of 49 px from the centre is
        // the radius used for the circular drag below.
        QCOMPARE(knob, widgetPoint(200, 101));
        QSignalSpy edited(canvas.get(), &AnimationCanvasWidget::layerEdited);
        press(*canvas, knob);
        // Clockwise on screen in 30 degree steps: two turns and 100 degrees.
        const double radius = 49;
        // The pointer's direction repeats after 360 degrees, so turns can only be counted by
        // adding up small steps. A single jump to 820 would look like 100. The steps go 30, 60, up
        // to 810, followed by a last one of 10.
        for (double turned = 30; turned <= 820; turned += (turned >= 810 ? 10 : 30)) {
            // Zero turn is straight up, which is -90 degrees here. As y grows downwards on screen,
            // increasing angles run clockwise.
            const double angle = (turned - 90) * std::numbers::pi / 180;
            moveTo(*canvas, pivot + QPointF(std::cos(angle) * radius, std::sin(angle) * radius),
                   shift ? Qt::ShiftModifier : Qt::NoModifier);
            if (turned >= 820)
                break;
        }
        // The release is sent at the starting position of the knob, yet the rotation of the last
        // move is kept and the whole drag gives one edit.
        release(*canvas, knob);
        QCOMPARE(edited.count(), 1);
        const double rotation = value(edited.last().at(0).value<AnimationLayer>(), AnimationPropertyIndex::Rotation);
        QVERIFY2(std::abs(rotation - expected) < 1e-6, qPrintable(QString::number(rotation)));
    }

    void gesturesKeyAnimatedPropertiesAtTheLocalTime()
    {
        AnimationLayer keyed = boxLayer("keyed", 200, 150, 100, 50);
        // The layer starts at 1 s, so with the canvas at 3 s the gesture happens at 2 s of the
        // layer's own time.
        keyed.startUs = 1'000'000;
        keyed.property(AnimationPropertyIndex::X).keys = {{0, 200, AnimationInterpolation::Linear},
                                                          {4'000'000, 200, AnimationInterpolation::Linear}};
        auto canvas = canvasWith(canvasDocument(compositionOf({keyed})), "keyed", 3'000'000);
        QVERIFY(canvas);
        const std::optional<AnimationLayer> edited = gesture(*canvas, widgetPoint(200, 150), widgetPoint(210, 145));
        QVERIFY(edited);
        const AnimatedProperty& x = edited->property(AnimationPropertyIndex::X);
        // The new key goes between the existing ones at 0 and 4 s. X was 200 at that moment, and
        // the drag of 10 px makes it 210.
        QCOMPARE(x.keys.size(), std::size_t(3));
        QCOMPARE(x.keys[1].timeUs, std::int64_t(2'000'000));
        QCOMPARE(x.keys[1].value, 210.0);
        QCOMPARE(x.value, 200.0); // the base value is left alone
        // Y has no keys: its base value moves.
        QCOMPARE(edited->property(AnimationPropertyIndex::Y).value, 145.0);
        QVERIFY(edited->property(AnimationPropertyIndex::Y).keys.empty());
    }

    void releaseWithoutChangeEditsNothing()
    {
        auto canvas = canvasWith(canvasDocument(compositionOf({boxLayer("box", 200, 150, 100, 50)})));
        QVERIFY(canvas);
        QSignalSpy preview(canvas.get(), &AnimationCanvasWidget::layerPreview);
        QVERIFY(!gesture(*canvas, widgetPoint(200, 150), widgetPoint(200, 150)));
        // A move of zero distance still counts as a move and sends a preview. The release then
        // compares the copy with the stored layer and sends no edit.
        QCOMPARE(preview.count(), 1); // the move was previewed, the copy equals the stored layer
    }

    void wheelZoomKeepsThePointUnderThePointer()
    {
        auto canvas = canvasWith(canvasDocument(compositionOf({})));
        QVERIFY(canvas);
        const QPointF pointer(100, 80);
        const auto wheel = [&](int delta) {
            // The delta is passed as the angle delta, with the pixel delta left empty, as from an
            // ordinary mouse wheel.
            QWheelEvent event(pointer, canvas->mapToGlobal(pointer), QPoint(), QPoint(0, delta), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas.get(), &event);
        };
        // This is the canvas point under the pointer. Zooming has to adjust the pan so that the
        // same point maps back to widget pixel (100, 80).
        const QPointF before = canvas->viewTransform().inverted().map(pointer);
        wheel(120);
        // The zoom factor is 1.0015 to the power of the wheel delta, so one notch of 120 zooms by
        // about 1.2.
        QCOMPARE(canvas->zoom(), std::pow(1.0015, 120));
        const QPointF after = canvas->viewTransform().inverted().map(pointer);
        QVERIFY(std::abs(after.x() - before.x()) < 1e-9 && std::abs(after.y() - before.y()) < 1e-9);
        for (int i = 0; i < 30; ++i)
            wheel(600);
        // One delta of 600 multiplies the zoom by about 2.46, so 30 of them go far beyond the
        // limit. The exact comparison works because the result is the limit itself, not a product.
        QCOMPARE(canvas->zoom(), 20.0);
        for (int i = 0; i < 30; ++i)
            wheel(-600);
        QCOMPARE(canvas->zoom(), 0.1);
        canvas->resetView();
        QCOMPARE(canvas->zoom(), 1.0);
        QCOMPARE(canvas->pan(), QPointF());
    }

    void middleButtonPans()
    {
        auto canvas = canvasWith(canvasDocument(compositionOf({})));
        QVERIFY(canvas);
        press(*canvas, QPointF(100, 100), Qt::MiddleButton);
        // The middle button is named as held here, which is why this test does not use moveTo with
        // its fixed left button.
        sendMouse(*canvas, QEvent::MouseMove, QPointF(130, 90), Qt::NoButton, Qt::MiddleButton);
        release(*canvas, QPointF(130, 90), Qt::MiddleButton);
        // Pan is measured in widget pixels: (130 - 100, 90 - 100).
        QCOMPARE(canvas->pan(), QPointF(30, -10));
    }

    void keysAndDrops()
    {
        auto canvas = canvasWith(canvasDocument(compositionOf({})));
        QVERIFY(canvas);
        QSignalSpy deletion(canvas.get(), &AnimationCanvasWidget::deleteSelectionRequested);
        // Nothing is selected, and both keys still send the request. The receiver has to deal with
        // an empty selection.
        QTest::keyClick(canvas.get(), Qt::Key_Delete);
        QTest::keyClick(canvas.get(), Qt::Key_Backspace);
        QCOMPARE(deletion.count(), 2);

        QSignalSpy dropped(canvas.get(), &AnimationCanvasWidget::filesDropped);
        const auto drop = [&](const QList<QUrl>& urls) {
            // The mime data is on the stack. That is enough because both events are delivered
            // before the lambda returns.
            QMimeData data;
            data.setUrls(urls);
            // An enter event comes before the drop, the order in which Qt delivers a real drag.
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(canvas.get(), &enter);
            QDropEvent event(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(canvas.get(), &event);
        };
        // A drop with nothing but remote URLs sends no signal at all, not one with an empty list.
        drop({QUrl(QStringLiteral("https://example.com/a.png"))});
        QCOMPARE(dropped.count(), 0);
        // In a mixed drop the remote URL is left out and the local one is passed on as a path. The
        // file is not created by the test, so the canvas reports paths without requiring them to
        // exist.
        drop({QUrl(QStringLiteral("https://example.com/a.png")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.mp4"))});
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.last().at(0).toStringList(), QStringList{QStringLiteral("/tmp/b.mp4")});
    }
};

// The macro supplies main. The moc include must follow because the Q_OBJECT class is declared in a
// source file.
ORVANE_TEST_MAIN(TestAnimationCanvas)
#include "tst_animationcanvas.moc"
