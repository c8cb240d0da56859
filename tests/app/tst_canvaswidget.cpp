// Public interface of the design canvas that needs no drawing: the document copy, fit, selection,
// display modes, frame colours and their signals.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvasfixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

// Drives a LightCanvasWidget through its public calls and reads back zoom, pan, selected ids,
// scene lamps and emitted signals, without showing the widget or grabbing a picture. The tests
// build their own canvas and documents, so no state passes from one to the next. Order inside a
// test matters: size, document and display mode are set before a fit, and a signal spy attached
// after setDocument leaves out the selection signal which that call emits. Expected numbers rest
// on the mapping screen = world * zoom + pan.
Q_DECLARE_METATYPE(std::vector<orvane::PointId>)

class TestCanvasWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startState();
    void keepsItsOwnCopyOfTheDocument();
    void fitToContent_data();
    void fitToContent();
    void fitIncludesReferenceImagesWhereShown_data();
    void fitIncludesReferenceImagesWhereShown();
    void setSelectionReveal_data();
    void setSelectionReveal();
    void clearSelectionSignalsOnlyWhenSomethingWasSelected();
    void displayModeClampsAndIgnoresRepeats();
    void frameColorsFollowLineLampCount();
    void offeredSceneIsTakenOnlyForItsDocument_data();
    void offeredSceneIsTakenOnlyForItsDocument();
    void aFarSmallerDocumentGetsAFreshScene();
};

void TestCanvasWidget::startState()
{
    LightCanvasWidget canvas;
    QCOMPARE(canvas.zoom(), 1.0);
    // The pan is where the world origin lies on screen. The reveal test computes its lamp
    // positions from this start value and zoom 1, so changing either default shifts its expected
    // numbers too.
    QCOMPARE(canvas.pan(), QPointF(40, 40));
    QCOMPARE(canvas.tool(), LightCanvasWidget::Tool::Select);
    QCOMPARE(canvas.displayMode(), CanvasDisplayMode::Design);
    QVERIFY(!canvas.drawingInput());
    QVERIFY(!canvas.hasDocument());
    QCOMPARE(canvas.focusPolicy(), Qt::WheelFocus);
    QVERIFY(canvas.hasMouseTracking());
    QCOMPARE(canvas.minimumSize(), QSize(480, 320));
    QCOMPARE(canvas.maximumPointDiameter(), 96.0f);
}

// The document is destroyed before the canvas is used again, so a canvas that kept only the
// pointer would read freed memory in the selection and fit below.
void TestCanvasWidget::keepsItsOwnCopyOfTheDocument()
{
    LightCanvasWidget canvas;
    QSignalSpy selection(&canvas, &LightCanvasWidget::selectionChanged);
    {
        auto document = std::make_unique<ProjectDocument>();
        document->mutableGraphs().push_back(line(1, 3, 0, 0, 10, 1));
        canvas.setDocument(document.get());
        // The owner replaces its document: the canvas still shows and works on what it was given.
        document->mutableGraphs().clear();
        document.reset();
    }
    // setDocument reports a selection of 0 even though nothing was selected before;
    // clearSelection, by contrast, stays silent in that case.
    QCOMPARE(selection.count(), 1);
    QCOMPARE(selection.at(0).at(0).value<qsizetype>(), qsizetype(0));
    QCOMPARE(canvas.scene().lamps().size(), std::size_t(3));
    canvas.setSelection({2, 3}, false);
    QCOMPARE(canvas.selectedIds(), (std::vector<PointId>{2, 3}));
    // The fit is computed from the widget size, so the size comes first. The lamps span 20 units
    // from x 0 to 20, which leaves room to zoom in at 800 x 600.
    canvas.resize(800, 600);
    canvas.fitToContent();
    QVERIFY(canvas.zoom() > 1);

    // A new document drops the selection and emits 0; null shows nothing.
    canvas.setDocument(nullptr);
    QVERIFY(!canvas.hasDocument());
    QVERIFY(canvas.scene().lamps().empty());
    QCOMPARE(selection.last().at(0).value<qsizetype>(), qsizetype(0));
    QVERIFY(canvas.selectedIds().empty());
}

void TestCanvasWidget::fitToContent_data()
{
    QTest::addColumn<bool>("withLamp");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pan");
    // An empty document gives the same view a new canvas starts with, so there is no content size
    // to divide by.
    QTest::newRow("empty project") << false << 1.0 << QPointF(40, 40);
    // min(472 / 10, 672 / 10) = 47.2 with the lamp at (100, 50) in the centre.
    QTest::newRow("one lamp of radius 5") << true << 47.2 << QPointF(400 - 100 * 47.2, 300 - 50 * 47.2);
}

// The fit leaves 64 pixels free on each side: 800 x 600 becomes 672 x 472. A lamp of radius 5 is
// 10 units wide, and the height limits the zoom to 47.2. The pan then puts the lamp in the centre:
// 400 - 4720 = -4320 and 300 - 2360 = -2060.
void TestCanvasWidget::fitToContent()
{
    QFETCH(bool, withLamp);
    QFETCH(double, zoom);
    QFETCH(QPointF, pan);
    LightCanvasWidget canvas;
    canvas.resize(800, 600);
    ProjectDocument document;
    if (withLamp)
        document.mutableGraphs().push_back(line(1, 1, 100, 50, 1, 1, "lamps-default", {}, 5));
    canvas.setDocument(&document);
    canvas.fitToContent();
    QCOMPARE(canvas.zoom(), zoom);
    QCOMPARE(canvas.pan(), pan);
}

void TestCanvasWidget::fitIncludesReferenceImagesWhereShown_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("showInAnimation");
    QTest::addColumn<bool>("imageCounts");
    QTest::newRow("design") << CanvasDisplayMode::Design << false << true;
    QTest::newRow("composite without images") << CanvasDisplayMode::Composite << false << false;
    QTest::newRow("composite with images") << CanvasDisplayMode::Composite << true << true;
    // The image stays out here although the animation setting is on: that setting matters in the
    // composite mode only.
    QTest::newRow("lamps only") << CanvasDisplayMode::LampsOnly << true << false;
}

void TestCanvasWidget::fitIncludesReferenceImagesWhereShown()
{
    QFETCH(int, mode);
    QFETCH(bool, showInAnimation);
    QFETCH(bool, imageCounts);
    ProjectDocument document;
    // Radius 0 keeps the line's bounds at exactly x 0 to 100 and y 0, so the expected zoom needs
    // no allowance for lamp size.
    document.mutableGraphs().push_back(line(1, 2, 0, 0, 100, 1, "lamps-default", {}, 0));
    LayerSettings& layers = document.mutableLayerSettings();
    layers.showImagesInAnimation = showInAnimation;
    DesignLayer image;
    image.id = "image-1";
    image.kind = DesignLayer::ReferenceImageKind;
    image.pixelWidth = 100;
    image.pixelHeight = 50;
    image.scale = 2;
    image.x = 1000;
    image.y = 0;
    image.rotation = 90; // 200 x 100 turned about its centre (1100, 50): x 1050..1150, y -50..150
    layers.layers.push_back(image);
    LightCanvasWidget canvas;
    // Less the 64 pixel margins this leaves a round 1000 x 200 to fit into.
    canvas.resize(1128, 328);
    canvas.setDocument(&document);
    // The mode decides whether the image counts, so it is set before the fit.
    canvas.setDisplayMode(mode);
    canvas.fitToContent();
    // With the image the content spans x 0 to 1150 and y -50 to 150; the width decides, 1000 /
    // 1150 being less than 200 / 200. Without it only the flat line of 100 units is left and the
    // zoom is 1000 / 100 = 10.
    if (imageCounts) {
        QCOMPARE(canvas.zoom(), std::min(200.0 / 200.0, 1000.0 / 1150.0));
    } else {
        QCOMPARE(canvas.zoom(), std::min(200.0 / 1.0, 1000.0 / 100.0));
    }
}

void TestCanvasWidget::setSelectionReveal_data()
{
    QTest::addColumn<double>("lampX");
    QTest::addColumn<bool>("recentred");
    QTest::newRow("10 pixels from the right edge") << 790.0 << true;
    QTest::newRow("30 pixels inside every edge") << 770.0 << false;
}

// Revealing moves the view only when the lamp is too near an edge. Both rows put the lamp at
// screen y 300, the middle of the height, so only the distance from the right edge of the 800
// pixel width differs.
void TestCanvasWidget::setSelectionReveal()
{
    QFETCH(double, lampX);
    QFETCH(bool, recentred);
    ProjectDocument document;
    LightGraph graph = line(1, 1, 0, 300, 1, 7);
    graph.points[0].x = lampX - 40; // screen x = world + 40 at zoom 1
    graph.points[0].y = 300 - 40;
    document.mutableGraphs().push_back(graph);
    LightCanvasWidget canvas;
    canvas.resize(800, 600);
    canvas.setDocument(&document);
    QSignalSpy selection(&canvas, &LightCanvasWidget::selectionChanged);
    // Id 99 is in no line. It is dropped, and the signal counts the one lamp really selected.
    canvas.setSelection({7, 99}, true);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(selection.at(0).at(0).value<qsizetype>(), qsizetype(1));
    // Recentring puts the lamp at (400, 300). For screen x 790 the lamp's world x is 750, so the
    // pan becomes (-350, 40); y was central already and does not change.
    if (recentred)
        QCOMPARE(canvas.pan(), QPointF(400 - (lampX - 40), 300 - 260));
    else
        QCOMPARE(canvas.pan(), QPointF(40, 40));
}

void TestCanvasWidget::clearSelectionSignalsOnlyWhenSomethingWasSelected()
{
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 2, 0, 0, 10, 1));
    LightCanvasWidget canvas;
    canvas.setDocument(&document);
    QSignalSpy selection(&canvas, &LightCanvasWidget::selectionChanged);
    canvas.clearSelection();
    QCOMPARE(selection.count(), 0);
    canvas.setSelection({1}, false);
    canvas.clearSelection();
    // One signal from setSelection and one from the second clearSelection; the first clear had
    // nothing to drop.
    QCOMPARE(selection.count(), 2);
    QCOMPARE(selection.last().at(0).value<qsizetype>(), qsizetype(0));
}

void TestCanvasWidget::displayModeClampsAndIgnoresRepeats()
{
    ProjectDocument document;
    document.mutableLayerSettings().layers.push_back(lampLayer("hidden", false));
    document.mutableGraphs().push_back(line(1, 2, 0, 0, 10, 1, "hidden"));
    LightCanvasWidget canvas;
    canvas.setDocument(&document);
    canvas.setSelection({1}, false);
    QSignalSpy selection(&canvas, &LightCanvasWidget::selectionChanged);
    // Setting the mode already shown must do nothing, so the count stays 0 until the real change
    // below.
    canvas.setDisplayMode(CanvasDisplayMode::Design);
    QCOMPARE(selection.count(), 0);
    canvas.setDisplayMode(5);
    QCOMPARE(canvas.displayMode(), CanvasDisplayMode::LampsOnly);
    QCOMPARE(selection.count(), 1);
    // The lamps-only mode shows the lamps of the hidden layer too, while the design mode leaves
    // them out of the scene, as the last check shows.
    QCOMPARE(canvas.scene().lamps().size(), std::size_t(2));
    canvas.setDisplayMode(-1);
    QCOMPARE(canvas.displayMode(), CanvasDisplayMode::Design);
    QVERIFY(canvas.scene().lamps().empty());
}

void TestCanvasWidget::frameColorsFollowLineLampCount()
{
    LightCanvasWidget canvas;
    canvas.setFrameColors(std::vector<Color>(2));
    QVERIFY(!canvas.scene().hasFrameColors()); // no document
    ProjectDocument document;
    document.mutableLayerSettings().layers.push_back(lampLayer("hidden", false));
    document.mutableGraphs().push_back(line(1, 2, 0, 0, 10, 1, "hidden"));
    document.mutableGraphs().push_back(line(2, 1, 0, 0, 10, 5));
    canvas.setDocument(&document);
    // One colour per lamp over all lines: 2 on the hidden layer and 1 on the other make 3.
    canvas.setFrameColors(std::vector<Color>(3, Color{9, 9, 9, 255, 0}));
    QVERIFY(canvas.scene().hasFrameColors()); // hidden layers count
    // A list of the wrong length removes the colours shown before instead of leaving them in
    // place.
    canvas.setFrameColors(std::vector<Color>(2));
    QVERIFY(!canvas.scene().hasFrameColors());
    canvas.setFrameColors(std::vector<Color>(3));
    canvas.clearFrameColors();
    QVERIFY(!canvas.scene().hasFrameColors());
    canvas.setFrameColors(std::vector<Color>(3));
    // A workspace switch keeps the frame shown; a new document drops it.
    canvas.setDisplayMode(CanvasDisplayMode::Composite);
    QVERIFY(canvas.scene().hasFrameColors());
    // Handing over the same object again counts as a new document.
    canvas.setDocument(&document);
    QVERIFY(!canvas.scene().hasFrameColors());
}


void TestCanvasWidget::offeredSceneIsTakenOnlyForItsDocument_data()
{
    QTest::addColumn<int>("buildMode");
    QTest::addColumn<int>("showMode");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("taken");
    QTest::newRow("its document") << CanvasDisplayMode::Design << CanvasDisplayMode::Design << false << true;
    QTest::newRow("its document, composite")
        << CanvasDisplayMode::Composite << CanvasDisplayMode::Composite << false << true;
    QTest::newRow("edited since the build") << CanvasDisplayMode::Design << CanvasDisplayMode::Design << true << false;
    QTest::newRow("mode changed since the build")
        << CanvasDisplayMode::Design << CanvasDisplayMode::Composite << false << false;
}

// A scene built ahead of time may replace the canvas's own rebuild only if neither the document
// nor the display mode has changed since. Whether it is taken or refused, the scene shown must
// equal one built from scratch.
void TestCanvasWidget::offeredSceneIsTakenOnlyForItsDocument()
{
    QFETCH(int, buildMode);
    QFETCH(int, showMode);
    QFETCH(bool, edited);
    QFETCH(bool, taken);
    LightCanvasWidget canvas;
    ProjectDocument before;
    before.mutableGraphs().push_back(line(1, 3, 0, 0, 10, 1));
    canvas.setDocument(&before);
    canvas.setDisplayMode(buildMode);

    const ProjectDocument loaded = linesOfEveryKind();
    // The builder is asked for while the canvas is in buildMode; the row that switches to another
    // mode afterwards expects the offer to be refused.
    canvas.offerScene(canvas.sceneBuilder()(loaded));
    // Offered and not yet taken: the canvas still shows what it showed.
    QCOMPARE(canvas.scene().lamps().size(), std::size_t(3));
    canvas.setDisplayMode(showMode);
    // A copy at another address still counts as the offered document as long as its contents are
    // not edited.
    ProjectDocument shown = loaded;
    if (edited)
        shown.mutableGraph(0).points[1].x += 3;
    canvas.setDocument(&shown);

    // Taken, the scene was not written again; either way no offer is left for a later document.
    QCOMPARE(!canvas.scene().lastUpdate().rebuilt, taken);
    QVERIFY(!canvas.withdrawOfferedScene());
    CanvasScene onCanvas = canvas.scene();
    CanvasScene fresh;
    // Built for showMode, the mode on the canvas now, so a scene wrongly taken from buildMode
    // would show up as a difference.
    fresh.rebuild(&shown, showMode);
    const QString difference = sceneDifference(onCanvas, fresh, 1);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The work area selects by identity right after a document arrives.
    canvas.setSelection({100, 402}, false);
    QCOMPARE(canvas.selectedIds(), (std::vector<PointId>{100, 402}));

    // An offer that no document takes is dropped with the next one.
    canvas.offerScene(canvas.sceneBuilder()(loaded));
    canvas.setDocument(nullptr);
    QVERIFY(!canvas.hasDocument());
    QVERIFY(canvas.scene().lamps().empty());
    QVERIFY(!canvas.withdrawOfferedScene());
}

// A new project after a large one: the scene's lists must not keep the large one's capacity (a few
// hundred megabytes after a million lamps). The display mode stays.
void TestCanvasWidget::aFarSmallerDocumentGetsAFreshScene()
{
    LightCanvasWidget canvas;
    canvas.setDisplayMode(CanvasDisplayMode::Composite);
    ProjectDocument large;
    large.mutableGraphs().push_back(line(1, 300000, 0, 0, 1, 1));
    canvas.setDocument(&large);
    QCOMPARE(canvas.scene().lamps().size(), std::size_t(300000));

    ProjectDocument small;
    small.mutableGraphs().push_back(line(1, 3, 0, 0, 10, 1));
    canvas.setDocument(&small);
    QCOMPARE(canvas.scene().lamps().size(), std::size_t(3));
    // Clearing a std::vector keeps its capacity, so a scene reused after 300000 lamps would fail
    // here; only new lists stay below 1000 for three lamps.
    QVERIFY2(canvas.scene().lamps().capacity() < 1000, qPrintable(QString::number(canvas.scene().lamps().capacity())));
    QCOMPARE(canvas.displayMode(), CanvasDisplayMode::Composite);
}

ORVANE_TEST_MAIN(TestCanvasWidget)
#include "tst_canvaswidget.moc"
