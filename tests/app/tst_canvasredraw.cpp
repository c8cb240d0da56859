// The canvas's kept picture under a software OpenGL: after an edit it draws again only where the
// edit changed the scene, and a repaint that nothing asked for draws nothing; each comes out exactly
// as a whole picture.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvashalo_support.h"
#include "tst_canvaspictures_support.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

enum class Edit { Nothing, Move, Recolour, Delete, Copy, MoveUndone, DeleteUndone, CopyUndone, Select, Drag };

// The edited document and, for an undo, the document after it.
std::vector<ProjectDocument> editsOf(const ProjectDocument& original, Edit edit, std::size_t line)
{
    ProjectDocument edited = original;
    LightGraph& graph = edited.mutableGraph(line);
    const std::size_t middle = graph.points.size() / 2;
    const auto moveOne = [&] {
        graph.points[middle].x += 14;
        graph.points[middle].y -= 9;
    };
    const auto deleteOne = [&] {
        const PointId gone = graph.points[middle].id;
        graph.points.erase(graph.points.begin() + std::ptrdiff_t(middle));
        std::erase_if(graph.edges, [&](const LightEdge& e) { return e.from == gone || e.to == gone; });
    };
    const auto copyOne = [&] {
        LightPoint copy = graph.points[middle];
        copy.id = 9000;
        copy.lampId = 0;
        copy.x += 5;
        copy.y += 7;
        copy.color = {255, 255, 0, 255, 0};
        graph.points.push_back(copy);
        graph.edges.push_back(LightEdge{graph.points[middle].id, copy.id, {0, 255, 255, 255, 0}});
    };
    switch (edit) {
    case Edit::Nothing:
    case Edit::Select:
    case Edit::Drag:
        return {original};
    case Edit::Move:
        moveOne();
        return {edited};
    case Edit::Recolour:
        graph.points[middle].color = {0, 0, 255, 255, 0};
        graph.edges.front().color = {255, 0, 255, 255, 0};
        return {edited};
    case Edit::Delete:
        deleteOne();
        return {edited};
    case Edit::Copy:
        copyOne();
        return {edited};
    case Edit::MoveUndone:
        moveOne();
        return {edited, original};
    case Edit::DeleteUndone:
        deleteOne();
        return {edited, original};
    case Edit::CopyUndone:
        copyOne();
        return {edited, original};
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(LightCanvasWidget::SceneDraw)

class TestCanvasRedraw : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { m_canvas.reset(); }
    void editRedrawsLikeAWholePicture_data();
    void editRedrawsLikeAWholePicture();
    void oneLampSelectionOnWiringLikeAWholePicture_data();
    void oneLampSelectionOnWiringLikeAWholePicture();
    void viewChangeDrawsWhole();
    void rubberBandIsPaintedOverThePicture_data();
    void rubberBandIsPaintedOverThePicture();
    void focusAndActivationAskNoRepaint_data();
    void focusAndActivationAskNoRepaint();
    void clickOnEmptyCanvasDrawsOnlyWhatItChanges_data();
    void clickOnEmptyCanvasDrawsOnlyWhatItChanges();

private:
    bool show(const ProjectDocument& document);
    // Counts the pictures that reach the screen in `frames` from now on, once the canvas has shown
    // the last one asked for and the window system has nothing more to show; false when it never
    // settles.
    bool countFramesWhenSettled(int& frames);
    std::unique_ptr<LightCanvasWidget> m_canvas;
};

bool TestCanvasRedraw::show(const ProjectDocument& document)
{
    return showFitted(m_canvas, document);
}

bool TestCanvasRedraw::countFramesWhenSettled(int& frames)
{
    frames = 0;
    connect(m_canvas.get(), &LightCanvasWidget::frameSwapped, this, [&frames] { ++frames; });
    m_canvas->update();
    if (!QTest::qWaitFor([&frames] { return frames > 0; }))
        return false;
    // A late expose draws a frame too.
    for (int quiet = 0; quiet < 20 && frames > 0; ++quiet) {
        frames = 0;
        QTest::qWait(200);
    }
    return frames == 0;
}

void TestCanvasRedraw::editRedrawsLikeAWholePicture_data()
{
    QTest::addColumn<bool>("crowded");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<LightCanvasWidget::SceneDraw>("expected");
    using Draw = LightCanvasWidget::SceneDraw;
    QTest::newRow("nothing changed") << false << Edit::Nothing << Draw::Kept;
    QTest::newRow("move") << false << Edit::Move << Draw::Partial;
    QTest::newRow("recolour") << false << Edit::Recolour << Draw::Partial;
    QTest::newRow("delete") << false << Edit::Delete << Draw::Partial;
    QTest::newRow("copy") << false << Edit::Copy << Draw::Partial;
    QTest::newRow("move undone") << false << Edit::MoveUndone << Draw::Partial;
    QTest::newRow("delete undone") << false << Edit::DeleteUndone << Draw::Partial;
    QTest::newRow("copy undone") << false << Edit::CopyUndone << Draw::Partial;
    QTest::newRow("select") << false << Edit::Select << Draw::Partial;
    QTest::newRow("drag") << false << Edit::Drag << Draw::Partial;
    QTest::newRow("crowd, nothing changed") << true << Edit::Nothing << Draw::Kept;
    QTest::newRow("crowd, move") << true << Edit::Move << Draw::Partial;
    QTest::newRow("crowd, delete") << true << Edit::Delete << Draw::Partial;
    QTest::newRow("crowd, copy") << true << Edit::Copy << Draw::Partial;
    QTest::newRow("crowd, move undone") << true << Edit::MoveUndone << Draw::Partial;
    QTest::newRow("crowd, copy undone") << true << Edit::CopyUndone << Draw::Partial;
    QTest::newRow("crowd, select") << true << Edit::Select << Draw::Partial;
}

// Each edited document is handed over and painted in turn, as the owner does; the last picture
// must equal the whole picture the same canvas then draws of the same view.
void TestCanvasRedraw::editRedrawsLikeAWholePicture()
{
    QFETCH(bool, crowded);
    QFETCH(Edit, edit);
    QFETCH(LightCanvasWidget::SceneDraw, expected);
    using Draw = LightCanvasWidget::SceneDraw;
    const ProjectDocument original = crowded ? crowdedLayout() : sparseLayout();
    QVERIFY(show(original));
    const qreal zoom = m_canvas->zoom();
    const QPointF pan = m_canvas->pan();
    const std::size_t line = crowded ? 21 : 1;
    QImage edited;
    for (const ProjectDocument& document : editsOf(original, edit, line)) {
        m_canvas->setDocument(&document);
        m_canvas->update(); // what a dialog or a focus change asks for
        edited = m_canvas->grabFramebuffer();
        QCOMPARE(m_canvas->lastSceneDraw(), edit == Edit::Select || edit == Edit::Drag ? Draw::Kept : expected);
    }
    // The middle lamp of the edited line, selected (its halo reaches past it) or dragged by the mouse.
    const LightPoint& middle = original.graphs->at(line).points[original.graphs->at(line).points.size() / 2];
    const QPoint at = (QPointF(middle.x, middle.y) * zoom + pan).toPoint();
    if (edit == Edit::Select || edit == Edit::Drag)
        m_canvas->setSelection({middle.lampId}, false);
    if (edit == Edit::Drag) {
        m_canvas->grabFramebuffer();
        QTest::mousePress(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(m_canvas.get(), at + QPoint(30, 20));
    }
    if (edit == Edit::Select || edit == Edit::Drag) {
        edited = m_canvas->grabFramebuffer();
        QCOMPARE(m_canvas->lastSceneDraw(), expected);
    }
    QCOMPARE(m_canvas->zoom(), zoom);
    QCOMPARE(m_canvas->pan(), pan);
    m_canvas->redrawScene();
    const QImage whole = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    QVERIFY(!whole.isNull());
    QCOMPARE(difference(edited, whole), QString());
    if (edit == Edit::Drag)
        QTest::mouseRelease(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 20));
}

void TestCanvasRedraw::oneLampSelectionOnWiringLikeAWholePicture_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("gap");
    QTest::addColumn<double>("shift");
    QTest::addColumn<int>("lamp"); // line * 10 + index in the line
    QTest::addColumn<bool>("deselect");
    const struct {
        double degrees;
        double gap;
        double shift;
        int lamp;
    } cases[] = {{0, 2.3, 0, 54},      {0.7, 3.1, 0.37, 45},  {2, 1.9, 0.11, 66},     {4.5, 2.7, 0.5, 73},
                 {11, 3.6, 0.23, 34},  {27, 2.2, 0, 55},      {45, 2.9, 0.61, 65},    {63, 1.7, 0.4, 52},
                 {86, 3.3, 0.83, 67},  {89.3, 2.5, 0.29, 44}, {90, 2.1, 0.5, 63},     {93, 3.8, 0.15, 56},
                 {135, 2.6, 0.77, 45}, {176, 3.4, 0.9, 72},   {179.2, 2.0, 0.05, 51}, {-1.5, 2.8, 0.45, 64},
                 {-33, 3.0, 0.69, 58}};
    for (const auto& c : cases) {
        for (const bool deselect : {false, true}) {
            QTest::addRow("%s lamp %d, lines at %g degrees %g apart, shifted %g", deselect ? "deselect" : "select",
                          c.lamp, c.degrees, c.gap, c.shift)
                << c.degrees << c.gap << c.shift << c.lamp << deselect;
        }
    }
}

// One lamp selected, or selected and then deselected, on a wired design in the program's
// multisampled format: each time only the part around the lamp is drawn again, and the picture
// must equal the whole one pixel for pixel, also where wiring lines cross the part's edges.
void TestCanvasRedraw::oneLampSelectionOnWiringLikeAWholePicture()
{
    QFETCH(double, degrees);
    QFETCH(double, gap);
    QFETCH(double, shift);
    QFETCH(int, lamp);
    QFETCH(bool, deselect);
    const ProjectDocument document = wiredLinesAt(degrees, gap, shift);
    QVERIFY(show(document));
    QVERIFY(m_canvas->scene().lineVertices().size() >= 2 * 12 * 9);
    const PointId id = document.graphs->at(std::size_t(lamp / 10)).points.at(std::size_t(lamp % 10)).lampId;
    m_canvas->setSelection({id}, false);
    QImage edited = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Partial);
    if (deselect) {
        m_canvas->setSelection({}, false);
        edited = m_canvas->grabFramebuffer();
        QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Partial);
    }
    m_canvas->redrawScene();
    const QImage whole = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    QCOMPARE(difference(edited, whole), QString());
}

// A pan draws the whole picture again, and the kept one afterwards is the new view's.
void TestCanvasRedraw::viewChangeDrawsWhole()
{
    QVERIFY(show(sparseLayout()));
    QTest::mousePress(m_canvas.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(300, 200));
    QTest::mouseMove(m_canvas.get(), QPoint(340, 230));
    const QImage panned = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    QTest::mouseRelease(m_canvas.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(340, 230));
    m_canvas->update();
    QCOMPARE(difference(m_canvas->grabFramebuffer(), panned), QString());
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Kept);
}

void TestCanvasRedraw::rubberBandIsPaintedOverThePicture_data()
{
    QTest::addColumn<bool>("overLamps");
    QTest::newRow("in an empty corner") << false;
    QTest::newRow("over every lamp") << true;
}

// The rubber band is painted over the picture as shown, not into it: dragging it asks no new picture
// of OpenGL, the screen shows it where it is, a whole picture drawn meanwhile has no band in it, and
// once released only the selection it made changes what the screen shows.
void TestCanvasRedraw::rubberBandIsPaintedOverThePicture()
{
    QFETCH(bool, overLamps);
    QVERIFY(show(wiredLinesAt(27, 2.2, 0.3)));
    int frames = 0;
    QVERIFY(countFramesWhenSettled(frames));
    const QImage picture = m_canvas->grabFramebuffer();
    QTest::qWait(50);
    const QImage shown = m_canvas->grab().toImage();
    const QPoint press = overLamps ? QPoint(1, 1) : QPoint(4, 4);
    const QPoint corner = overLamps ? QPoint(m_canvas->width() - 2, m_canvas->height() - 2) : QPoint(60, 40);
    frames = 0;
    QTest::mousePress(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, press);
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseMove(m_canvas.get(), press + (corner - press) * step / 4);
        QTest::qWait(20);
    }
    QCOMPARE(frames, 0);
    // On the screen: the band's translucent fill where it is, the picture elsewhere.
    const QImage banded = m_canvas->grab().toImage();
    const double dpr = m_canvas->devicePixelRatioF();
    const QPoint inside = (press + corner) / 2 * dpr;
    QVERIFY(banded.pixel(inside) != shown.pixel(inside));
    if (!overLamps) {
        const QPoint beyond = (corner + QPoint(40, 40)) * dpr;
        QCOMPARE(banded.pixel(beyond), shown.pixel(beyond));
    }
    // A whole picture drawn while the band shows is the picture without it.
    m_canvas->redrawScene();
    QCOMPARE(difference(m_canvas->grabFramebuffer(), picture), QString());
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);

    QTest::mouseRelease(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, corner);
    QTest::qWait(50);
    if (overLamps) {
        QCOMPARE(m_canvas->scene().selectedCount(), m_canvas->scene().lamps().size());
        QVERIFY(showsHaloColour(m_canvas->grab().toImage()));
    } else {
        QCOMPARE(m_canvas->scene().selectedCount(), std::size_t(0));
        QCOMPARE(difference(m_canvas->grab().toImage(), shown), QString());
    }
}

void TestCanvasRedraw::focusAndActivationAskNoRepaint_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("focus out and in") << int(QEvent::FocusOut) << int(QEvent::FocusIn);
    QTest::newRow("window deactivated and activated") << int(QEvent::WindowDeactivate) << int(QEvent::WindowActivate);
}

// What a dialog appearing over the window, or the focus moving elsewhere, sends the canvas.
void TestCanvasRedraw::focusAndActivationAskNoRepaint()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QVERIFY(show(sparseLayout()));
    // A desktop palette that tells active windows from inactive ones, as most do.
    QPalette palette = m_canvas->palette();
    palette.setColor(QPalette::Inactive, QPalette::Window, QColor(90, 90, 90));
    palette.setColor(QPalette::Active, QPalette::Window, QColor(60, 60, 60));
    m_canvas->setPalette(palette);
    int frames = 0;
    connect(m_canvas.get(), &LightCanvasWidget::frameSwapped, this, [&frames] { ++frames; });
    m_canvas->update();
    QTRY_VERIFY(frames > 0);
    // Until the window system has nothing more to show (a late expose draws a frame too).
    for (int quiet = 0; quiet < 20 && frames > 0; ++quiet) {
        frames = 0;
        QTest::qWait(200);
    }
    QCOMPARE(frames, 0);
    for (const int type : {first, second}) {
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            QFocusEvent focus(QEvent::Type(type), Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(m_canvas.get(), &focus);
        } else {
            QEvent activation{QEvent::Type(type)};
            QApplication::sendEvent(m_canvas.get(), &activation);
        }
        QTest::qWait(100);
    }
    QCOMPARE(frames, 0);
}

void TestCanvasRedraw::clickOnEmptyCanvasDrawsOnlyWhatItChanges_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("pictures");
    // The press clears and draws; the release, with nothing left to clear, draws nothing more.
    QTest::newRow("with lamps selected") << true << 1;
    QTest::newRow("with nothing selected") << false << 0;
}

// Press and release each come with the paint between them, as a click on a busy canvas does.
void TestCanvasRedraw::clickOnEmptyCanvasDrawsOnlyWhatItChanges()
{
    QFETCH(bool, selected);
    QFETCH(int, pictures);
    QVERIFY(show(sparseLayout()));
    if (selected)
        m_canvas->setSelection({1, 2, 3}, false);
    int frames = 0;
    QVERIFY(countFramesWhenSettled(frames));
    QSignalSpy counts(m_canvas.get(), &LightCanvasWidget::selectionChanged);
    // The empty corner, away from every lamp and its reach.
    const QPoint empty(4, 4);
    QTest::mousePress(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, empty);
    QTest::qWait(200);
    QTest::mouseRelease(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, empty);
    QTest::qWait(200);
    QCOMPARE(m_canvas->scene().selectedCount(), std::size_t(0));
    QCOMPARE(frames, pictures);
    // The count is told all the same, by the press and by the box it started.
    QCOMPARE(counts.count(), 2);
    QCOMPARE(counts.last().at(0).value<qsizetype>(), qsizetype(0));
}

namespace {
int runTests(int argc, char** argv)
{
    // The program's own canvas format with its four samples: the kept picture must carry them.
    return runCanvasTests<TestCanvasRedraw>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasredraw.moc"
