// Pointer and keyboard handling of the design canvas: tools, picking, click and box selection,
// drags with snap and constraint, drawing gestures, wheel zoom, keys and the status text.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvasfixtures.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

// Feeds hand-made mouse, wheel and key events straight to a LightCanvasWidget that is never shown,
// and checks what it signals, selects, moves and displays. Each test starts from the fresh 800 by
// 600 canvas that init makes, loads a small document where it needs one, and sends its gestures
// through the helpers below. World points become screen pixels through a fixed offset, which holds
// only while zoom and pan keep their starting values; a test that zooms first works out its points
// from the canvas itself. Signal spies are made after the setup calls, so their counts cover just
// the steps that follow.
Q_DECLARE_METATYPE(std::vector<orvane::PointId>)

namespace {

// The canvas starts at zoom 1 and pan (40, 40) and is never shown here, so no fit moves it:
// screen = world + (40, 40).
QPoint at(double x, double y)
{
    // The conversion cuts fractions off instead of rounding: world (12.5, -3) gives screen (52,
    // 37), which the canvas reads back as world (12, -3). Use whole units where the exact point
    // matters.
    return QPoint(int(x + 40), int(y + 40));
}

// In Qt's terms button is the one that caused the event and buttons are those down once it has
// happened, so callers must keep the two consistent. sendEvent delivers at once, so the canvas has
// handled the event when this returns and the checks can follow directly.
void mouse(QWidget* widget, QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, p, b, b, m);
}

// A move is caused by no button, so the held one appears only in the buttons state; a canvas that
// looks at the held buttons would otherwise see a plain hover.
void moveHeld(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseMove, p, Qt::NoButton, b, m);
}

// The released button is no longer among those held, hence the empty buttons state.
void release(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
}

// The delta goes in as the angle, in eighths of a degree, so 120 is one notch of a usual wheel;
// the pixel delta stays null. The point matters, as the zoom is taken about it.
void wheel(QWidget* widget, QPoint point, int delta)
{
    QWheelEvent event(QPointF(point), widget->mapToGlobal(QPointF(point)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each row of a
// _data function, so no selection, tool or zoom carries over from one case to the next.
class TestCanvasInteraction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void toolCursors_data();
    void toolCursors();
    void clickSelectionWithModifiers();
    void shiftClickOnEmptyCanvasKeepsSelectionAndAddsByBox();
    void boxSelectClickWithoutMovementEmpties();
    void compositeClickNeverDragsOrBoxes();
    void dragRequestsMoveOfWholeSelection();
    void dragWithinThreePixelsSendsNothing();
    void dragSnap_data();
    void dragSnap();
    void dragConstraint_data();
    void dragConstraint();
    void rightPressCancelsDrag();
    void drawingInputGestures();
    void middleButtonPans();
    void wheelZoomsAboutPointer();
    void deleteKey();
    void drawingInputKeys();
    void statusText();

private:
    // Looks the canvas up by the object name that init gives it; the name must be the same in both
    // places, or every test gets a null pointer.
    LightCanvasWidget* canvas() const { return m_window->findChild<LightCanvasWidget*>("canvasWidget"); }
    void showDocument(const ProjectDocument& document) { canvas()->setDocument(&document); }
    // Three lamps at (0, 0), (100, 0), (200, 0) on the default layer, ids 1..3.
    ProjectDocument threeLamps() const;
    // Owns the canvas as its parent. The pointer from canvas() is good only until cleanup resets
    // this.
    std::unique_ptr<QWidget> m_window;
};

void TestCanvasInteraction::initTestCase()
{
    // The spies must be able to store the id list that moveSelectedRequested carries, so its type
    // is registered before any test runs.
    qRegisterMetaType<std::vector<PointId>>();
}

void TestCanvasInteraction::init()
{
    m_window = std::make_unique<QWidget>();
    auto* widget = new LightCanvasWidget(m_window.get());
    widget->setObjectName(QStringLiteral("canvasWidget"));
    widget->resize(800, 600);
}

void TestCanvasInteraction::cleanup()
{
    m_window.reset();
}

ProjectDocument TestCanvasInteraction::threeLamps() const
{
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 3, 0, 0, 100, 1));
    return document;
}

void TestCanvasInteraction::toolCursors_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("cursor");
    QTest::newRow("select") << int(LightCanvasWidget::Tool::Select) << int(Qt::ArrowCursor);
    QTest::newRow("pan") << int(LightCanvasWidget::Tool::Pan) << int(Qt::OpenHandCursor);
    QTest::newRow("box") << int(LightCanvasWidget::Tool::BoxSelect) << int(Qt::CrossCursor);
}

void TestCanvasInteraction::toolCursors()
{
    QFETCH(int, tool);
    QFETCH(int, cursor);
    LightCanvasWidget* c = canvas();
    c->setTool(LightCanvasWidget::Tool(tool));
    QCOMPARE(int(c->cursor().shape()), cursor);
    // The pan tool has a second cursor while its button is down, so its row also checks that the
    // closed hand appears at the press and gives way to the open one at the release.
    if (LightCanvasWidget::Tool(tool) == LightCanvasWidget::Tool::Pan) {
        press(c, at(50, 50));
        QCOMPARE(c->cursor().shape(), Qt::ClosedHandCursor);
        release(c, at(60, 50));
        QCOMPARE(int(c->cursor().shape()), cursor);
    }
}

// Walks one selection through a plain click, additions with Shift and Control, a removal and a
// click on nothing. The spy's first argument is the number of selected lamps after the change.
void TestCanvasInteraction::clickSelectionWithModifiers()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    QSignalSpy selection(c, &LightCanvasWidget::selectionChanged);
    press(c, at(2, 3)); // within 6 units of lamp 1
    release(c, at(2, 3));
    QCOMPARE(c->selectedIds(), std::vector<PointId>{1});
    press(c, at(100, 0), Qt::ShiftModifier);
    release(c, at(100, 0), Qt::ShiftModifier);
    press(c, at(200, 0), Qt::ControlModifier);
    release(c, at(200, 0), Qt::ControlModifier);
    QCOMPARE(c->selectedIds(), (std::vector<PointId>{1, 2, 3}));
    press(c, at(100, 0), Qt::ControlModifier); // Control-click on a selected lamp removes it
    release(c, at(100, 0), Qt::ControlModifier);
    QCOMPARE(c->selectedIds(), (std::vector<PointId>{1, 3}));
    QCOMPARE(selection.last().at(0).value<qsizetype>(), qsizetype(2));
    press(c, at(100, 7)); // just beyond the 6-pixel tolerance: empty canvas
    release(c, at(100, 7));
    QVERIFY(c->selectedIds().empty());
    // Four clicks on lamps emit once each, which makes 4; the click on empty canvas adds two more.
    QCOMPARE(selection.count(), 6); // the empty click emits, and so does the box it starts
}

// With Shift held, a press on empty canvas keeps lamp 1 selected, and the box from (150, -20) to
// (250, 20) encloses only lamp 3, so the result is both.
void TestCanvasInteraction::shiftClickOnEmptyCanvasKeepsSelectionAndAddsByBox()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    c->setSelection({1}, false);
    QSignalSpy selection(c, &LightCanvasWidget::selectionChanged);
    press(c, at(150, -20), Qt::ShiftModifier);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(selection.last().at(0).value<qsizetype>(), qsizetype(1)); // unchanged count, still emitted
    moveHeld(c, at(250, 20), Qt::ShiftModifier);
    release(c, at(250, 20), Qt::ShiftModifier);
    QCOMPARE(c->selectedIds(), (std::vector<PointId>{1, 3}));
    // Without modifiers a box replaces the selection.
    press(c, at(50, -20));
    moveHeld(c, at(150, 20));
    release(c, at(150, 20));
    QCOMPARE(c->selectedIds(), std::vector<PointId>{2});
}

void TestCanvasInteraction::boxSelectClickWithoutMovementEmpties()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    c->setSelection({1, 2}, false);
    c->setTool(LightCanvasWidget::Tool::BoxSelect);
    QSignalSpy selection(c, &LightCanvasWidget::selectionChanged);
    // The press lies right on lamp 1, which the select tool would pick. Under the box tool it only
    // starts a box, and the release with no movement then clears the selection.
    press(c, at(0, 0));
    QCOMPARE(selection.count(), 0); // the press does not touch the selection
    release(c, at(0, 0));
    QCOMPARE(selection.count(), 1);
    QVERIFY(c->selectedIds().empty());
}

// In the composite display lamps can still be clicked, those on the layers named locked and hidden
// included, but a held move neither drags them nor opens a box.
void TestCanvasInteraction::compositeClickNeverDragsOrBoxes()
{
    ProjectDocument document = threeLamps();
    document.mutableLayerSettings().layers.push_back(lampLayer("locked", true, true));
    document.mutableLayerSettings().layers.push_back(lampLayer("hidden", false));
    document.mutableGraphs().push_back(line(2, 1, 0, 100, 1, 10, "locked"));
    document.mutableGraphs().push_back(line(3, 1, 100, 100, 1, 11, "hidden"));
    LightCanvasWidget* c = canvas();
    showDocument(document);
    c->setDisplayMode(CanvasDisplayMode::Composite);
    QSignalSpy moves(c, &LightCanvasWidget::moveSelectedRequested);
    press(c, at(0, 100));
    moveHeld(c, at(40, 140));
    release(c, at(40, 140));
    press(c, at(100, 100), Qt::ShiftModifier);
    release(c, at(100, 100), Qt::ShiftModifier);
    QCOMPARE(c->selectedIds(), (std::vector<PointId>{10, 11}));
    QCOMPARE(moves.count(), 0);
    // Index 3 is lamp 10, the first after the three of the base design. A drag would have taken it
    // from y 100 to 140.
    QCOMPARE(c->scene().lamps()[3].y, 100.0);
    // An empty click in Composite starts no box: moving then releasing leaves the selection empty.
    press(c, at(300, 300));
    moveHeld(c, at(-50, -50));
    release(c, at(-50, -50));
    // A box between (300, 300) and (-50, -50) would have enclosed all five lamps, so an empty
    // selection shows that none was opened.
    QVERIFY(c->selectedIds().empty());
}

// During a drag the canvas moves the lamps only in its own scene. The release puts them back and
// sends the ids with the total offset, leaving the edit of the document to whoever receives the
// signal.
void TestCanvasInteraction::dragRequestsMoveOfWholeSelection()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    c->setSelection({3, 1, 2}, false);
    QSignalSpy moves(c, &LightCanvasWidget::moveSelectedRequested);
    press(c, at(100, 0));
    QCOMPARE(c->cursor().shape(), Qt::SizeAllCursor);
    moveHeld(c, at(125, 10));
    QCOMPARE(c->scene().lamps()[0].x, 25.0); // all three follow
    QCOMPARE(c->scene().lamps()[2].y, 10.0);
    // The release lies 5 units beyond the last move, so the expected offset of 30 shows that the
    // release point counts, not the last move.
    release(c, at(130, 10));
    QCOMPARE(moves.count(), 1);
    // The ids were selected as 3, 1, 2 but are sent in ascending order.
    QCOMPARE(moves.at(0).at(0).value<std::vector<PointId>>(), (std::vector<PointId>{1, 2, 3}));
    QCOMPARE(moves.at(0).at(1).toDouble(), 30.0);
    QCOMPARE(moves.at(0).at(2).toDouble(), 10.0);
    QCOMPARE(c->cursor().shape(), Qt::ArrowCursor);
    // Back in their old places until the edited document arrives.
    QCOMPARE(c->scene().lamps()[0].x, 0.0);
    QCOMPARE(c->scene().lamps()[2].x, 200.0);
    QCOMPARE(c->selectedIds().size(), std::size_t(3));
}

// The limit is measured on the pointer's way, not on the snapped offset: the pointer goes 2 pixels
// while the lamps jump by 10 units on screen, and still no move is requested.
void TestCanvasInteraction::dragWithinThreePixelsSendsNothing()
{
    ProjectDocument document = threeLamps();
    document.canvas.snapToGrid = true;
    document.canvas.gridSpacing = 10;
    LightCanvasWidget* c = canvas();
    showDocument(document);
    QSignalSpy moves(c, &LightCanvasWidget::moveSelectedRequested);
    // Anchor (4, 0) snaps to (0, 0); the pointer at (6, 0) snaps to (10, 0): a snapped offset of 10.
    press(c, at(4, 0));
    moveHeld(c, at(6, 0));
    QCOMPARE(c->scene().lamps()[0].x, 10.0);
    release(c, at(6, 0));
    QCOMPARE(moves.count(), 0);
    QCOMPARE(c->scene().lamps()[0].x, 0.0);
}

// With snapping on, the offset is the snapped release point less the snapped press point. For the
// first row (37, 6) snaps to (40, 10), and less (10, -10) that is (30, 20). The lamp itself need
// not end on the grid.
void TestCanvasInteraction::dragSnap_data()
{
    QTest::addColumn<QPointF>("pressWorld");
    QTest::addColumn<QPointF>("releaseWorld");
    QTest::addColumn<QPointF>("offset");
    // Anchor (13, -14.9) snaps to (10, -10).
    QTest::newRow("anchor snaps") << QPointF(13, -14.9) << QPointF(37, 6) << QPointF(30, 20);
    QTest::newRow("negative offset") << QPointF(13, -14.9) << QPointF(-14, 26) << QPointF(-20, 40);
    // Both ends snap to (10, -10). The pointer travels about 30 pixels at this zoom, so it is the
    // zero offset and not the three-pixel limit that keeps the request from being sent.
    QTest::newRow("small move snaps back to zero") << QPointF(13, -14.9) << QPointF(14, -12) << QPointF(0, 0);
}

void TestCanvasInteraction::dragSnap()
{
    QFETCH(QPointF, pressWorld);
    QFETCH(QPointF, releaseWorld);
    QFETCH(QPointF, offset);
    ProjectDocument document;
    document.canvas.snapToGrid = true;
    document.canvas.gridSpacing = 10;
    document.mutableGraphs().push_back(line(1, 1, 13, -14.9, 1, 1, "lamps-default", {}, 5));
    LightCanvasWidget* c = canvas();
    c->setDocument(&document);
    c->setSelection({1}, false);
    QSignalSpy moves(c, &LightCanvasWidget::moveSelectedRequested);
    // Tenths of a unit need a zoom of about 10, taken about world (13, -15) at screen (53, 25).
    wheel(c, QPoint(53, 25), int(std::round(std::log(10.0) / std::log(1.0015))));
    // The delta rounds to 1536, and 1.0015 to that power is about 9.997, hence a tolerance instead
    // of an exact match.
    QVERIFY(std::abs(c->zoom() - 10) < 0.01);
    // Rounding to a whole pixel shifts a point by at most 0.05 units at this zoom. The anchor's y
    // of -14.9 therefore stays on its side of -15, the middle between two grid lines; at zoom 1 it
    // could not be hit that closely.
    const auto toScreen = [c](QPointF w) { return (w * c->zoom() + c->pan()).toPoint(); };
    press(c, toScreen(pressWorld));
    moveHeld(c, toScreen(releaseWorld));
    release(c, toScreen(releaseWorld));
    if (offset.isNull()) {
        QCOMPARE(moves.count(), 0);
        return;
    }
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0).at(1).toDouble(), offset.x());
    QCOMPARE(moves.at(0).at(2).toDouble(), offset.y());
}

// A constrained drag keeps the axis with the larger distance, signs ignored, and sets the other to
// zero: (5, -20) becomes (0, -20). When both are equal, x is kept.
void TestCanvasInteraction::dragConstraint_data()
{
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<bool>("orthogonalSetting");
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("shift, x larger") << QPointF(30, 10) << false << QPointF(30, 0);
    QTest::newRow("shift, tie keeps x") << QPointF(10, 10) << false << QPointF(10, 0);
    QTest::newRow("shift, y larger") << QPointF(5, -20) << false << QPointF(0, -20);
    QTest::newRow("orthogonal setting") << QPointF(-8, 25) << true << QPointF(0, 25);
}

void TestCanvasInteraction::dragConstraint()
{
    QFETCH(QPointF, move);
    QFETCH(bool, orthogonalSetting);
    QFETCH(QPointF, offset);
    ProjectDocument document = threeLamps();
    document.canvas.orthogonal = orthogonalSetting;
    LightCanvasWidget* c = canvas();
    showDocument(document);
    QSignalSpy moves(c, &LightCanvasWidget::moveSelectedRequested);
    // The row for the document's orthogonal setting holds no key, so that the setting alone has to
    // constrain the drag.
    const Qt::KeyboardModifiers modifiers = orthogonalSetting ? Qt::NoModifier : Qt::ShiftModifier;
    // Nothing is selected beforehand: a plain press on lamp 2 both selects it and starts its drag.
    press(c, at(100, 0)); // Shift at the press would toggle instead of drag
    moveHeld(c, at(100 + move.x(), move.y()), modifiers);
    release(c, at(100 + move.x(), move.y()), modifiers);
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0).at(1).toDouble(), offset.x());
    QCOMPARE(moves.at(0).at(2).toDouble(), offset.y());
}

void TestCanvasInteraction::rightPressCancelsDrag()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    c->setDrawingInput(true);
    c->setDrawingInput(false);
    QSignalSpy moves(c, &LightCanvasWidget::moveSelectedRequested);
    QSignalSpy gestures(c, &LightCanvasWidget::worldGesture);
    press(c, at(0, 0));
    moveHeld(c, at(50, 0));
    QCOMPARE(c->scene().lamps()[0].x, 50.0);
    c->setDrawingInput(true); // even in drawing input a right press during a drag only cancels it
    // The left button is still down when the right one is pressed, so both are in the held state.
    mouse(c, QEvent::MouseButtonPress, at(50, 0), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    QCOMPARE(c->scene().lamps()[0].x, 0.0);
    QCOMPARE(c->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(gestures.count(), 0);
    c->setDrawingInput(false);
    // The left button comes up only after the cancel. This late release must not request a move
    // for the drag that was given up.
    release(c, at(50, 0));
    QCOMPARE(moves.count(), 0);
}

// In drawing input, pointer events go out as worldGesture with the world point, a phase number and
// the modifiers, and the selection stays untouched.
void TestCanvasInteraction::drawingInputGestures()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    c->setDrawingInput(true);
    QSignalSpy gestures(c, &LightCanvasWidget::worldGesture);
    QSignalSpy selection(c, &LightCanvasWidget::selectionChanged);
    const QPoint p = at(12.5, -3);
    press(c, p, Qt::ShiftModifier);
    moveHeld(c, at(20, -3));
    release(c, at(20, -3));
    mouse(c, QEvent::MouseButtonDblClick, at(20, -3), Qt::LeftButton, Qt::LeftButton);
    release(c, at(20, -3));
    mouse(c, QEvent::MouseButtonPress, at(30, 5), Qt::RightButton, Qt::RightButton);
    QList<int> phases;
    for (const auto& arguments : gestures)
        phases << arguments.at(1).toInt();
    // Six events make five gestures: press 0, move 1, release 2, double click 4 and right press 3.
    // The release that ends the double click sends nothing. Receivers get these as plain numbers,
    // so changing them changes what the signal means.
    QCOMPARE(phases, (QList<int>{0, 1, 2, 4, 3}));
    QCOMPARE(gestures.at(0).at(0).toPointF(), QPointF(12, -3));
    QCOMPARE(gestures.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    QCOMPARE(gestures.at(4).at(0).toPointF(), QPointF(30, 5));
    QCOMPARE(selection.count(), 0);
}

// The middle button pans whatever tool is set. Moving by (30, -20) pixels takes the pan from (40,
// 40) to (70, 20), and the release brings back the cursor of the box tool, which stays chosen.
void TestCanvasInteraction::middleButtonPans()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    c->setTool(LightCanvasWidget::Tool::BoxSelect);
    press(c, QPoint(100, 100), Qt::NoModifier, Qt::MiddleButton);
    QCOMPARE(c->cursor().shape(), Qt::ClosedHandCursor);
    moveHeld(c, QPoint(130, 80), Qt::NoModifier, Qt::MiddleButton);
    QCOMPARE(c->pan(), QPointF(70, 20));
    release(c, QPoint(130, 80), Qt::NoModifier, Qt::MiddleButton);
    QCOMPARE(c->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(c->tool(), LightCanvasWidget::Tool::BoxSelect);
}

// The world point under the pointer must stay there while the zoom changes, also once the zoom
// stands at its limit. No document is set, so the view has to work without one.
void TestCanvasInteraction::wheelZoomsAboutPointer()
{
    LightCanvasWidget* c = canvas();
    QSignalSpy status(c, &LightCanvasWidget::viewStatusChanged);
    const QPoint pointer(300, 200);
    const QPointF worldBefore = (QPointF(pointer) - c->pan()) / c->zoom();
    wheel(c, pointer, 120);
    QVERIFY(std::abs(c->zoom() - std::pow(1.0015, 120)) < 1e-12);
    QCOMPARE(status.count(), 1);
    // One notch multiplies the zoom by about 1.197. After 41 notches it would be near 1600, so it
    // is held at 500, and the 80 notches back would go far below 0.02, where it is held as well.
    for (int i = 0; i < 40; ++i)
        wheel(c, pointer, 120);
    QCOMPARE(c->zoom(), 500.0);
    const QPointF worldAfter = (QPointF(pointer) - c->pan()) / c->zoom();
    QVERIFY(std::abs(worldAfter.x() - worldBefore.x()) < 1e-9);
    QVERIFY(std::abs(worldAfter.y() - worldBefore.y()) < 1e-9);
    for (int i = 0; i < 80; ++i)
        wheel(c, pointer, -120);
    QCOMPARE(c->zoom(), 0.02);
}

// Nothing is selected here and the key is reported all the same, so a receiver has to cope with an
// empty selection.
void TestCanvasInteraction::deleteKey()
{
    const ProjectDocument document = threeLamps();
    LightCanvasWidget* c = canvas();
    showDocument(document);
    QSignalSpy keys(c, &LightCanvasWidget::canvasKeyPressed);
    QTest::keyPress(c, Qt::Key_Backspace);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(c, &repeat);
    // The held-down repeat counts as handled, so Qt does not pass it on to the parent widget.
    QVERIFY(repeat.isAccepted());
    QTest::keyPress(c, Qt::Key_Delete, Qt::KeypadModifier);
    QTest::keyPress(c, Qt::Key_Delete, Qt::ShiftModifier);
    // Only two of the four presses are reported, and both carry the code of Delete; Backspace
    // never appears as a code of its own.
    QCOMPARE(keys.count(), 2);
    QCOMPARE(keys.at(0).at(0).toInt(), int(Qt::Key_Delete));
    QCOMPARE(keys.at(1).at(0).toInt(), int(Qt::Key_Delete));
    // Not in Composite; Escape only in drawing input.
    c->setDisplayMode(CanvasDisplayMode::Composite);
    QTest::keyPress(c, Qt::Key_Delete);
    QTest::keyPress(c, Qt::Key_Escape);
    QCOMPARE(keys.count(), 2);
}

void TestCanvasInteraction::drawingInputKeys()
{
    LightCanvasWidget* c = canvas();
    c->setDrawingInput(true);
    QSignalSpy keys(c, &LightCanvasWidget::canvasKeyPressed);
    QTest::keyPress(c, Qt::Key_Escape);
    QTest::keyPress(c, Qt::Key_Return);
    QTest::keyPress(c, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyPress(c, Qt::Key_Delete);
    QTest::keyPress(c, Qt::Key_A);
    QList<int> codes;
    for (const auto& arguments : keys)
        codes << arguments.at(0).toInt();
    // Return and the keypad's Enter keep their separate codes, so a receiver must treat both as
    // confirmation if it wants either to work. The letter is not reported.
    QCOMPARE(codes, (QList<int>{Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete}));
}

void TestCanvasInteraction::statusText()
{
    LightCanvasWidget* c = canvas();
    QSignalSpy status(c, &LightCanvasWidget::viewStatusChanged);
    // World (12.5, -3.25) at zoom 1 lies at screen (52.5, 36.75).
    mouse(c, QEvent::MouseMove, QPoint(0, 0), Qt::NoButton, Qt::NoButton);
    // The event is built by hand because the mouse helper takes whole pixels only, and the quarter
    // unit in y is what shows that the text has two decimals.
    QMouseEvent move(QEvent::MouseMove, QPointF(52.5, 36.75), c->mapToGlobal(QPointF(52.5, 36.75)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(c, &move);
    // Each hover move emits the status once, with no button held and no document set.
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("X: 12.50  Y: -3.25  Zoom: 100.0%"));
}

ORVANE_TEST_MAIN(TestCanvasInteraction)
#include "tst_canvasinteraction.moc"
