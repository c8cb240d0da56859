// Scene rules of the design canvas, without OpenGL: labels, segments, colours, picking, selection, drags.
#include "app/canvas/CanvasGeometry.h"
#include "app/canvas/CanvasScene.h"
#include "tst_canvasfixtures.h"

#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// Joins one label per lamp in scene order. An empty label still leaves its commas, so ",," stands
// for three lamps without labels, and "C1-P1,2,3" for the three labels C1-P1, 2 and 3.
QString labelsOf(const CanvasScene& scene)
{
    QStringList labels;
    for (std::size_t i = 0; i < scene.lamps().size(); ++i)
        labels << scene.label(i);
    return labels.join(QLatin1Char(','));
}

// Line vertices come in pairs, two per segment, so reading every second one gives one colour per
// segment in segment order; the colour of a segment's other end is not looked at. The channels are
// whole numbers from 0 to 255 here, unlike those of the lamp vertices, which are fractions of 1.
std::vector<QColor> segmentColors(const CanvasScene& scene)
{
    std::vector<QColor> colors;
    const auto& vertices = scene.lineVertices();
    for (std::size_t i = 0; i < vertices.size(); i += 2)
        colors.push_back(QColor(vertices[i].red, vertices[i].green, vertices[i].blue, vertices[i].alpha));
    return colors;
}

} // namespace

// Each test builds its own document and scenes, so the tests share no state and can run in any
// order. Qt Test calls the slot ending in _data first and then runs the test of the same name once
// per row added there.
class TestCanvasScene : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wiredPortLabelsAndWiringLines();
    void unwiredLineUsesItsEdges();
    void portColorsCycleBySix();
    void hiddenLayerInDesignAndComposite();
    void selectableFollowsLayer();
    void displayColors_data();
    void displayColors();
    void frameColorsNeedOnePerLineLamp();
    void hitTolerance_data();
    void hitTolerance();
    void hitTestRules();
    void hitTestSparseLayout();
    void rebuildAfterEdit_data();
    void rebuildAfterEdit();
    void splitRebuildMatchesOneRun_data();
    void splitRebuildMatchesOneRun();
    void updateWritesOnlyChangedLines_data();
    void updateWritesOnlyChangedLines();
    void updatePatchesOnlyChangedVertices();
    void manyUpdatesInARow();
    void selectionByIds();
    void boxSelection_data();
    void boxSelection();
    void boxSelectionOfALargeScene_data();
    void boxSelectionOfALargeScene();
    void dragMovesLampsAndSegmentEnds();
    void dragMovesEveryWiringAtALamp();
    void selectionChangePatchesOnlyChangedVertices();
    void vertexChangesTellNewShapesFromNewColours_data();
    void vertexChangesTellNewShapesFromNewColours();
    void snap_data();
    void snap();
    void constraint_data();
    void constraint();
    void gridDots_data();
    void gridDots();
};

void TestCanvasScene::wiredPortLabelsAndWiringLines()
{
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 3, 0, 0, 10, 101));
    // Routes name lamps by identity: the line above gives its lamps 101, 102 and 103, and this
    // single route runs through them in that order.
    document.mutableControllers().push_back(controller({{101, 102, 103}}));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    QCOMPARE(labelsOf(scene), QStringLiteral("C1-P1,2,3"));
    // The wired lamps' own edges give way to the two wiring segments of port 1.
    QCOMPARE(scene.segmentEnds().size(), std::size_t(2));
    // A wired segment takes the colour of its port, not of the lamps it joins.
    for (const QColor& color : segmentColors(scene))
        QCOMPARE(color.name(), QStringLiteral("#36a3ed"));
    // Segment ends are indices into lamps(), not identities: lamps 101, 102 and 103 stand at 0, 1
    // and 2.
    QCOMPARE(scene.segmentEnds()[0], std::make_pair(0u, 1u));
    QCOMPARE(scene.segmentEnds()[1], std::make_pair(1u, 2u));

    // Outside Design no labels are kept.
    scene.rebuild(&document, CanvasDisplayMode::Composite);
    // Three empty labels, so the lamps themselves are still in the scene.
    QCOMPARE(labelsOf(scene), QStringLiteral(",,"));
}

void TestCanvasScene::unwiredLineUsesItsEdges()
{
    ProjectDocument document;
    auto& graphs = document.mutableGraphs();
    graphs.push_back(line(1, 4, 0, 0, 10, 1, "lamps-default", {255, 0, 0, 255, 0}));
    // A second line whose middle lamp is wired: its edges to the wired lamp are not drawn.
    graphs.push_back(line(2, 3, 0, 20, 10, 11, "lamps-default", {0, 255, 0, 255, 0}));
    // A route of one lamp has nothing to join, so it adds a label but no segment.
    document.mutableControllers().push_back(controller({{12}}));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    // Numbering starts again with each line, and a wired lamp still takes up its number: the
    // second line reads 1, C1-P1, 3 and not 1, C1-P1, 2.
    QCOMPARE(labelsOf(scene), QStringLiteral("1,2,3,4,1,C1-P1,3"));
    // The three edges of the red line. The green line has edges 11-12 and 12-13, and both end at
    // the wired lamp 12, so neither is left and no green shows among the colours.
    QCOMPARE(scene.segmentEnds().size(), std::size_t(3));
    for (const QColor& color : segmentColors(scene))
        QCOMPARE(color, QColor(255, 0, 0));
    // Vertex pairs follow the segment ends.
    const auto& vertices = scene.lineVertices();
    // Segment k owns vertices 2k and 2k + 1. Segment 2 joins the third and fourth lamps, at x 20
    // and 30.
    QCOMPARE(vertices[4].x, 20.0f);
    QCOMPARE(vertices[5].x, 30.0f);
}

void TestCanvasScene::portColorsCycleBySix()
{
    ProjectDocument document;
    std::vector<std::vector<std::uint64_t>> routes;
    for (int port = 0; port < 7; ++port) {
        // Port p gets a line of its own with lamps 100 + 2p and 101 + 2p, so each route is exactly
        // one segment and segment p shows the colour of port p.
        document.mutableGraphs().push_back(line(port + 1, 2, 0, port * 10.0, 5, 100 + port * 2));
        routes.push_back({std::uint64_t(100 + port * 2), std::uint64_t(101 + port * 2)});
    }
    routes.push_back({999, 998}); // names no lamp of the scene: no segment
    document.mutableControllers().push_back(controller(routes));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    // Seven colours for seven ports: the seventh, index 6, is back at the first colour (6 % 6 =
    // 0).
    const QStringList expected = {"#36a3ed", "#ed9936", "#6fc777", "#b97eeb", "#ed6a8c", "#5fcdda", "#36a3ed"};
    const auto colors = segmentColors(scene);
    // Seven and not eight, because the route of unknown lamps adds no segment and shifts no
    // colour.
    QCOMPARE(colors.size(), std::size_t(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(colors[std::size_t(i)].name(), expected[i]);
    // Two lamps a line put the first lamp of the seventh line at index 6 * 2 = 12. Ports are
    // counted from 1 in labels.
    QCOMPARE(scene.label(12), QStringLiteral("C1-P7"));
}

void TestCanvasScene::hiddenLayerInDesignAndComposite()
{
    ProjectDocument document;
    // The hidden line comes first in the document, so leaving it out shifts the scene index of
    // each line lamp after it but must not shift its frame colour index.
    document.mutableLayerSettings().layers.push_back(lampLayer("hidden", false));
    auto& graphs = document.mutableGraphs();
    graphs.push_back(line(1, 2, 0, 0, 10, 1, "hidden"));
    graphs.push_back(line(2, 3, 0, 10, 10, 3));
    document.mutableBackgroundPoints().push_back(lamp(500, 50, 50));

    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    QCOMPARE(scene.lamps().size(), std::size_t(4)); // background + the visible line
    // Background lamps stand before the line lamps in the scene and have no place in a frame,
    // which holds colours for line lamps alone.
    QVERIFY(!scene.lamps()[0].hasFrameColor);
    QCOMPARE(scene.lamps()[1].frameColorIndex, std::uint64_t(2)); // hidden lamps still count
    // Scene index and frame index differ: this lamp is fourth in the scene (one background lamp,
    // then three of the line), and fifth among the document's line lamps (two hidden, then three),
    // hence 4.
    QCOMPARE(scene.lamps()[3].frameColorIndex, std::uint64_t(4));
    QCOMPARE(scene.documentLineLampCount(), std::uint64_t(5));
    QVERIFY(!scene.hitTest(0, 0, 1)); // the hidden lamp is not there

    scene.rebuild(&document, CanvasDisplayMode::Composite);
    QCOMPARE(scene.lamps().size(), std::size_t(6));
    // With the hidden line shown, the first line lamp right after the background lamp is also the
    // first of the frame.
    QCOMPARE(scene.lamps()[1].frameColorIndex, std::uint64_t(0));
    QVERIFY(scene.hitTest(0, 0, 1)); // Composite picks lamps of hidden layers too
}

void TestCanvasScene::selectableFollowsLayer()
{
    ProjectDocument document;
    auto& layers = document.mutableLayerSettings().layers;
    layers.push_back(lampLayer("locked", true, true));
    DesignLayer image = lampLayer("image");
    // A layer that is visible and unlocked, but not of a kind that holds lamps.
    image.kind = DesignLayer::ReferenceImageKind;
    layers.push_back(image);
    auto& graphs = document.mutableGraphs();
    graphs.push_back(line(1, 1, 0, 0, 1, 1));
    graphs.push_back(line(2, 1, 0, 0, 1, 2, "locked"));
    graphs.push_back(line(3, 1, 0, 0, 1, 3, "image"));
    // Names a layer that the document does not have.
    graphs.push_back(line(4, 1, 0, 0, 1, 4, "missing"));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    // The four lamps lie on one spot and all of them are in the scene: a locked, unsuitable or
    // unknown layer stops a lamp being picked in Design, not being shown.
    QCOMPARE(scene.lamps().size(), std::size_t(4));
    const bool expected[] = {true, false, false, false};
    for (std::size_t i = 0; i < 4; ++i)
        QCOMPARE(scene.lamps()[i].selectable, expected[i]);
}

void TestCanvasScene::displayColors_data()
{
    // Two inputs crossed: whether a frame colour is set and whether the lamp is selected.
    // Selection wins over the frame colour, which wins over the design colour.
    QTest::addColumn<int>("frameColorCount");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("expected");
    // Design colour (10, 20, 250, 255, white 20): white is added and saturates.
    QTest::newRow("design colour plus white") << 0 << false << QColor(30, 40, 255, 255);
    QTest::newRow("selected is white") << 0 << true << QColor(255, 255, 255, 255);
    QTest::newRow("frame colour") << 1 << false << QColor(5, 6, 7, 128);
    QTest::newRow("selected beats frame colour") << 1 << true << QColor(255, 255, 255, 255);
}

void TestCanvasScene::displayColors()
{
    QFETCH(int, frameColorCount);
    QFETCH(bool, selected);
    QFETCH(QColor, expected);
    ProjectDocument document;
    LightGraph graph = line(1, 1, 0, 0, 1, 1);
    // The last value is the white part. Added to each channel it gives 10 + 20 = 30, 20 + 20 = 40
    // and 250 + 20 = 270, held at 255; the opacity is left as it is.
    graph.points[0].color = {10, 20, 250, 255, 20};
    document.mutableGraphs().push_back(graph);
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    // The colours can be set only after the rebuild, since their number is compared with the line
    // lamps of the scene's document.
    if (frameColorCount)
        QVERIFY(scene.setFrameColors({Color{5, 6, 7, 128, 0}}));
    if (selected)
        scene.select(0);
    const Color color = scene.displayColor(0);
    QCOMPARE(QColor(color.r, color.g, color.b, color.a), expected);
}

void TestCanvasScene::frameColorsNeedOnePerLineLamp()
{
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 3, 0, 0, 1, 1));
    document.mutableBackgroundPoints().push_back(lamp(9, 5, 5));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    // Three colours for a scene of four lamps: the background lamp is not counted.
    QVERIFY(scene.setFrameColors(std::vector<Color>(3, Color{1, 2, 3, 255, 0})));
    QVERIFY(scene.hasFrameColors());
    // A frame of the wrong length is refused and also drops the frame set before, so a caller that
    // gets false back has a scene without frame colours, not one with the previous frame.
    QVERIFY(!scene.setFrameColors(std::vector<Color>(2, Color{1, 2, 3, 255, 0})));
    QVERIFY(!scene.hasFrameColors()); // a stale frame never colours the wrong lamps

    // A rebuild of the same document (another display mode) keeps them and draws them.
    QVERIFY(scene.setFrameColors(std::vector<Color>(3, Color{1, 2, 3, 255, 0})));
    scene.rebuild(&document, CanvasDisplayMode::Composite);
    QVERIFY(scene.hasFrameColors());
    // The rebuild has written the lamp vertices anew, so the whole array is reported as changed
    // and not a list of ranges.
    QVERIFY(scene.takeLampVertexChanges().all);
    // The first line lamp is at index 1, after the background lamp. Lamp vertex channels are
    // fractions of 1, so a red of 1 is stored as 1/255.
    QCOMPARE(scene.lampVertices()[1].red, 1 / 255.0f);
    QCOMPARE(scene.lampVertices()[0].red, 10 / 255.0f); // the background lamp keeps its colour

    scene.rebuild(nullptr, CanvasDisplayMode::Design);
    QVERIFY(!scene.hasFrameColors());
    // Without a document even an empty frame is refused, although zero colours would match zero
    // lamps.
    QVERIFY(!scene.setFrameColors({}));
}

void TestCanvasScene::hitTolerance_data()
{
    // The tolerance is 6 / zoom in world units, the same distance on screen at each zoom, but not
    // below 0.25: at zoom 100 it would be 0.06 and is held at 0.25, while at zoom 0.02 it is 300.
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("zoom 1") << 1.0 << 6.0;
    QTest::newRow("zoom 2") << 2.0 << 3.0;
    QTest::newRow("zoom 100 keeps a quarter unit") << 100.0 << 0.25;
    QTest::newRow("zoom 0.02") << 0.02 << 300.0;
}

void TestCanvasScene::hitTolerance()
{
    QFETCH(double, zoom);
    QFETCH(double, tolerance);
    QCOMPARE(CanvasScene::hitTolerance(zoom), tolerance);
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 1, 100, 100, 1, 1));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    // The limit is tried from both sides and on it: just inside hits, exactly the tolerance away
    // still hits, just outside misses. At zoom 1 these are distances of 5.994, 6 and 6.006.
    QVERIFY(scene.hitTest(100 + tolerance * 0.999, 100, zoom));
    QVERIFY(scene.hitTest(100, 100 - tolerance, zoom));
    QVERIFY(!scene.hitTest(100 + tolerance * 1.001, 100, zoom));
}

void TestCanvasScene::hitTestRules()
{
    ProjectDocument document;
    document.mutableLayerSettings().layers.push_back(lampLayer("locked", true, true));
    auto& graphs = document.mutableGraphs();
    // Two lamps equally near (3 units either side of x = 15, across a cell border): the later one wins.
    graphs.push_back(line(1, 2, 12, 0, 6, 1));
    // Locked, and only 1 unit from the point picked, so it is nearer than the two lamps of the
    // first line (at x 12 and 18). The background lamp below lies just as near on the other side.
    graphs.push_back(line(2, 1, 15, 1, 1, 3, "locked"));
    document.mutableBackgroundPoints().push_back(lamp(7, 15, -1));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    const auto hit = scene.hitTest(15, 0, 1);
    QVERIFY(hit);
    QCOMPARE(scene.lamps()[*hit].id, PointId(2)); // background and locked lamps are skipped in Design
    scene.rebuild(&document, CanvasDisplayMode::Composite);
    const auto compositeHit = scene.hitTest(15, 0, 1);
    QVERIFY(compositeHit);
    // Composite does not skip locked layers, so the lamp 1 unit away now beats the two that are 3
    // away.
    QCOMPARE(scene.lamps()[*compositeHit].id, PointId(3));
}

void TestCanvasScene::hitTestSparseLayout()
{
    ProjectDocument document;
    auto& graphs = document.mutableGraphs();
    // Three lamps, each 6e8 to the right of the one before, and one lamp near the origin. The
    // scene spans over a thousand million units with four lamps, so the hit grid cannot afford
    // cells of ordinary size over the whole area.
    graphs.push_back(line(1, 3, -9e8, -9e8, 6e8, 1));
    graphs.push_back(line(2, 1, 0.5, -0.5, 1, 10));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    for (std::size_t i = 0; i < scene.lamps().size(); ++i) {
        // A step of (1, -1) is about 1.41 units, well inside the tolerance of 6 at zoom 1.
        const auto hit = scene.hitTest(scene.lamps()[i].x + 1, scene.lamps()[i].y - 1, 1);
        QVERIFY(hit);
        QCOMPARE(*hit, i);
    }
    // A point among the far lamps but near none of them: a coarse cell may hold candidates, yet
    // the distance still decides.
    QVERIFY(!scene.hitTest(1e8, 0, 1));
}

void TestCanvasScene::rebuildAfterEdit_data()
{
    // Each row changes something that the arrays kept from the first build depend on: the cell of
    // a lamp, the area the cells cover, the range of identities, the number of lamps, or the
    // uniqueness of an identity.
    QTest::addColumn<int>("edit");
    QTest::newRow("nothing moved") << 0;
    QTest::newRow("lamp to another cell") << 1;
    QTest::newRow("lamp beyond the cells") << 2;
    QTest::newRow("identity beyond the range") << 3;
    QTest::newRow("identities far narrower") << 4;
    QTest::newRow("shared identity") << 5;
    QTest::newRow("empty document") << 6;
}

// A rebuild writes over the arrays of the one before instead of starting empty; whatever the edit,
// the scene answers exactly like one built afresh.
void TestCanvasScene::rebuildAfterEdit()
{
    QFETCH(int, edit);
    ProjectDocument before;
    // Identities 1 to 600 at x 0 to 5990, then 1500 to 1529. The gap between the two ranges and
    // the far edge at 5990 are what the edits below go beyond.
    before.mutableGraphs().push_back(line(1, 600, 0, 0, 10, 1));
    before.mutableGraphs().push_back(line(2, 30, 0, 30, 10, 1500));
    before.mutableControllers().push_back(controller({{1500, 1501, 1502, 1503}}));
    before.mutableBackgroundPoints().push_back(lamp(9, 5, 5));
    ProjectDocument after = before;
    auto& graphs = after.mutableGraphs();
    switch (edit) {
    case 1:
        // Moves the sixth lamp from x 50 to 33, between two others, so its old cell must let go of
        // it.
        graphs[0].points[5].x = 33;
        break;
    case 2:
        graphs[0].points[5].x = 7000;
        graphs[0].points[5].y = -500;
        break;
    case 3: // a wired lamp: its wiring segments find it by identity
        graphs[1].points[2].lampId = 100000;
        // The route is changed along with the lamp, otherwise it would name an identity no longer
        // in the scene and the wiring segments would be lost instead of found.
        after.mutableControllers()[0].portRoutes[0].mutableIds()[2] = 100000;
        break;
    case 4:
        // From 632 lamps to 4 with the background one. The routes still name 1500 to 1503, which
        // must not be found among leftovers of the first build.
        graphs = {line(1, 3, 0, 0, 10, 1)};
        break;
    case 5:
        // Identity 2 now belongs to a lamp in each line, and the wired identity 1503 to none.
        graphs[1].points[3].lampId = 2;
        break;
    case 6:
        after = ProjectDocument();
        break;
    }
    CanvasScene reused;
    // The first build fills the arrays and the second writes over them. The scene built once below
    // is the measure for whatever might be left over.
    reused.rebuild(&before, CanvasDisplayMode::Design);
    reused.rebuild(&after, CanvasDisplayMode::Design);
    CanvasScene fresh;
    fresh.rebuild(&after, CanvasDisplayMode::Design);

    QCOMPARE(reused.lamps().size(), fresh.lamps().size());
    QCOMPARE(reused.segmentEnds(), fresh.segmentEnds());
    QCOMPARE(labelsOf(reused), labelsOf(fresh));
    // Starts with an identity that no lamp has. For the empty document it is the whole list, so
    // the lookup is also tried when nothing can be found.
    std::vector<PointId> ids{999999};
    for (std::size_t i = 0; i < fresh.lamps().size(); ++i) {
        const CanvasLamp& lamp = fresh.lamps()[i];
        ids.push_back(lamp.id);
        // At zoom 1 the tolerance is 6 and few lamps compete; at zoom 0.05 it is 120, so the
        // search must look through many lamps and cells and still choose the same one.
        for (const double zoom : {1.0, 0.05})
            QCOMPARE(reused.hitTest(lamp.x + 0.5, lamp.y - 0.5, zoom), fresh.hitTest(lamp.x + 0.5, lamp.y - 0.5, zoom));
    }
    QCOMPARE(reused.setSelectionByIds(ids), fresh.setSelectionByIds(ids));
    QCOMPARE(reused.selectedIndices(), fresh.selectedIndices());
}

void TestCanvasScene::splitRebuildMatchesOneRun_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("mode");
    for (const int mode : {CanvasDisplayMode::Design, CanvasDisplayMode::Composite, CanvasDisplayMode::LampsOnly}) {
        const QByteArray suffix = " in mode " + QByteArray::number(mode);
        QTest::newRow(QByteArray("mixed lines" + suffix).constData()) << 0 << mode;
        QTest::newRow(QByteArray("sparse layout" + suffix).constData()) << 1 << mode;
    }
    QTest::newRow("large layout, grid sorted in parts") << 2 << int(CanvasDisplayMode::Design);
}

// Large scenes are rebuilt in runs of lines side by side; however the lines are split, the scene
// is the one a single run builds: same lamps, colours, segments in the same order, labels, picks.
void TestCanvasScene::splitRebuildMatchesOneRun()
{
    QFETCH(int, layout);
    QFETCH(int, mode);
    ProjectDocument document;
    auto& graphs = document.mutableGraphs();
    // Handed to sceneDifference. It stays 1 for the small layouts and is raised for the large one,
    // where trying each of 150,000 lamps would take long.
    std::size_t hitStep = 1;
    if (layout == 0) {
        auto& layers = document.mutableLayerSettings().layers;
        layers.push_back(lampLayer("hidden", false));
        layers.push_back(lampLayer("locked", true, true));
        document.mutableBackgroundPoints() = {lamp(1, -5, -5), lamp(2, -8, -5, 3), lamp(3, -11, -5)};
        graphs.push_back(line(1, 5, 0, 0, 10, 100));
        graphs.push_back(line(2, 0, 0, 10, 10, 200)); // empty line
        graphs.push_back(line(3, 30, 0, 20, 10, 300, "hidden"));
        graphs.push_back(line(4, 7, 0, 30, 10, 400, "locked", {1, 2, 3, 255, 0}, 2.5));
        graphs.push_back(line(5, 12, 0, 40, 10, 500)); // fully wired
        graphs.push_back(line(6, 9, 0, 50, 10, 600));  // half wired
        graphs.push_back(line(7, 1, 0, 60, 10, 700, "unknown layer"));
        LightGraph broken = line(8, 6, 0, 70, 10, 800);
        // The line's own points do not include 77, so this edge has one end only and must be
        // treated alike in both builds.
        broken.edges.push_back(LightEdge{PointId(2), PointId(77), {9, 9, 9, 255, 0}}); // names a missing point
        graphs.push_back(broken);
        // Identities 100 to 104 now occur twice, and the half route below names 103. Which of the
        // two lamps it means must not depend on which run of lines is finished first.
        graphs.push_back(line(9, 5, 0, 80, 10, 100));  // the identities of line 1 again
        graphs.push_back(line(10, 4, 0, 0, 10, 1000)); // on top of line 1
        std::vector<std::uint64_t> fullRoute, halfRoute;
        for (std::uint64_t k = 0; k < 12; ++k)
            fullRoute.push_back(500 + k);
        for (std::uint64_t k = 0; k < 5; ++k)
            halfRoute.push_back(600 + k);
        halfRoute.push_back(424242); // not in the scene
        halfRoute.push_back(302);    // on a hidden layer
        halfRoute.push_back(103);    // also in line 9
        document.mutableControllers().push_back(controller({fullRoute, halfRoute, {401, 402}}));
    } else if (layout == 1) {
        // Lines of 3 to 10 lamps, each starting 1,000,000 units further along x: few lamps over a
        // wide area, with wiring on the second and seventh lines.
        for (int k = 0; k < 8; ++k)
            graphs.push_back(line(k + 1, 3 + k, k * 1.0e6, -k * 3.0e5, 10, std::uint64_t(1000 * (k + 1))));
        document.mutableControllers().push_back(controller({{2000, 2001, 2002}, {7000, 7001}}));
    } else {
        // Enough lamps for the hit grid to count its cells in parts; the last line lies on the first,
        // so picks across the parts show whether each cell keeps its lamps in scene order.
        for (int k = 0; k < 149; ++k)
            graphs.push_back(line(k + 1, 1000, 0, k * 10.0, 10, std::uint64_t(1 + 1000 * k)));
        graphs.push_back(line(150, 1000, 0, 0, 10, 5000000));
        // The first and the third line are wired from end to end, so segments of edges and of
        // wiring occur side by side in one large scene.
        document.mutableControllers().push_back(
            controller({testing::lampIdRange(1, 1000), testing::lampIdRange(2001, 1000)}));
        hitStep = 97;
    }
    // Counts the lamps of hidden lines too, as setFrameColors asks for one colour per line lamp of
    // the document whether it is shown or not.
    std::uint64_t lineLamps = 0;
    for (const LightGraph& graph : graphs)
        lineLamps += graph.points.size();
    std::vector<Color> frame;
    // Red and green together spell the lamp's number (lamp 258 has red 2 and green 1), so a colour
    // that lands on the wrong lamp shows up. White runs through 0, 1, 2 to take part in the sums
    // as well.
    for (std::uint64_t k = 0; k < lineLamps; ++k)
        frame.push_back(Color{std::uint8_t(k), std::uint8_t(k / 256), 7, 255, std::uint8_t(k % 3)});

    CanvasScene oneRun;
    // A minimum of 2^40 lamps per task is more than any layout here holds, so this scene is built
    // in one run; the minimum of 1 below lets the other be split even when small.
    oneRun.setMinLampsPerTask(std::size_t(1) << 40);
    CanvasScene split;
    split.setMinLampsPerTask(1);
    for (CanvasScene* scene : {&oneRun, &split}) {
        // The first rebuild gives the scene the line lamps that the length of the frame is
        // compared with; without it the colours would be refused.
        scene->rebuild(&document, mode);
        QVERIFY(scene->setFrameColors(frame));
        scene->rebuild(&document, mode); // the lamp pass writes frame colours into the vertices
    }
    QCOMPARE(sceneDifference(oneRun, split, hitStep), QString());

    if (layout == 2) {
        const auto hit = split.hitTest(0.25, 0.25, 1);
        QVERIFY(hit);
        QCOMPARE(split.lamps()[*hit].id, PointId(5000000)); // the later of two lamps on one spot
    }
}

namespace {

// The colours depend on the lamp's number alone, so two scenes with the same lamp count get the
// same frame and can be compared. Values past 255 wrap around, and white alternates between 0 and
// 1.
std::vector<Color> frameFor(std::uint64_t lamps)
{
    std::vector<Color> frame;
    for (std::uint64_t k = 0; k < lamps; ++k)
        frame.push_back(Color{std::uint8_t(40 + k), 9, std::uint8_t(k * 7), 255, std::uint8_t(k % 2)});
    return frame;
}

} // namespace

void TestCanvasScene::updateWritesOnlyChangedLines_data()
{
    QTest::addColumn<int>("edit");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rebuilt");
    // Compared only where the update was no rebuild; for the rows that rebuild, it gives the
    // number of lines the edited document has.
    QTest::addColumn<int>("linesWritten");
    // Adds two rows per edit, one for Design and one for Composite, since a hidden line is left
    // out of the one and kept in the other.
    const auto row = [](const char* name, int edit, bool rebuilt, int lines) {
        for (const int mode : {CanvasDisplayMode::Design, CanvasDisplayMode::Composite}) {
            const QByteArray tag =
                QByteArray(name) + (mode == CanvasDisplayMode::Design ? " (design)" : " (composite)");
            QTest::newRow(tag.constData()) << edit << mode << rebuilt << lines;
        }
    };
    row("unwired lamp moved within its cell", 0, false, 1);
    row("wired lamp moved to another cell", 1, false, 1);
    row("lamp moved beyond the cells", 2, false, 1);
    row("lamp moved onto another", 3, false, 1);
    row("lamp recoloured and grown", 4, false, 1);
    row("largest lamp shrunk", 5, false, 1);
    row("edge recoloured", 6, false, 1);
    row("line on a hidden layer edited", 7, false, 1);
    row("line written to unchanged", 8, false, 1);
    row("lamps of two lines moved", 9, false, 2);
    // From here on the edits change how many lamps or segments there are, what they are called,
    // how they are wired or which layer rules apply. Places in the arrays are then no longer the
    // same, so the scene is built anew.
    row("edge removed", 10, true, 5);
    row("lamp added", 11, true, 5);
    row("line added", 12, true, 6);
    row("line removed", 13, true, 4);
    row("lamp identity changed", 14, true, 5);
    row("wiring changed", 15, true, 5);
    row("line moved to another layer", 16, true, 5);
}

// An update writes only the lines whose blocks changed, yet the scene it leaves answers exactly like
// one rebuilt afresh, after the edit, after its undo and after its redo, with and without a frame.
void TestCanvasScene::updateWritesOnlyChangedLines()
{
    QFETCH(int, edit);
    QFETCH(int, mode);
    QFETCH(bool, rebuilt);
    QFETCH(int, linesWritten);
    ProjectDocument before = linesOfEveryKind();
    // Set before the copy below, so both documents differ in this lamp alone: the update must find
    // a new largest size among the others, and the undo must bring the old one back.
    if (edit == 5)
        before.mutableGraph(0).points[1].radius = 9; // the largest lamp
    ProjectDocument after = before;
    switch (edit) {
    case 0:
        after.mutableGraph(0).points[2].x += 0.5;
        break;
    case 1:
        after.mutableGraph(3).points[1].y += 40;
        break;
    case 2:
        // Beyond the cells of any grid, and also beyond what a float can hold (about 3.4e38),
        // which is the type of the vertex positions.
        after.mutableGraph(0).points[3].x = 1.0e300;
        break;
    case 3: // a lamp of the last line onto the first lamp: picks must still prefer the later one
        after.mutableGraph(4).points[3].x = 0;
        after.mutableGraph(4).points[3].y = 0;
        break;
    case 4:
        after.mutableGraph(4).points[5].color = {1, 2, 3, 255, 4};
        after.mutableGraph(4).points[5].radius = 7;
        break;
    case 5:
        after.mutableGraph(0).points[1].radius = 1;
        break;
    case 6:
        after.mutableGraph(0).edges[2].color = {0, 0, 255, 255, 0};
        break;
    case 7:
        after.mutableGraph(1).points[0].x = 500;
        break;
    case 8:
        // Called for its side effect: asking for a line to write to is enough for the update to
        // count it as changed, even with equal contents. The row expects that one line to be
        // written again and the scene to stay the same.
        after.mutableGraph(2);
        break;
    case 9:
        after.mutableGraph(0).points[0].x = -30;
        after.mutableGraph(4).points[4].y = 3;
        break;
    case 10:
        after.mutableGraph(0).edges.pop_back();
        break;
    case 11:
        after.mutableGraph(0).points.push_back(lamp(7, 60, 0, 1, {10, 20, 30, 255, 0}, 106));
        break;
    case 12:
        after.mutableGraphs().push_back(line(6, 3, 0, 100, 10, 600));
        break;
    case 13:
        // The lines after the third move up by one, so comparing line by line at the same index
        // would see different lines.
        after.mutableGraphs().erase(after.mutableGraphs().begin() + 2);
        break;
    case 14:
        after.mutableGraph(0).points[1].lampId = 9000;
        break;
    case 15:
        after.mutableControllers()[0].portRoutes[1].mutableIds().pop_back();
        break;
    case 16:
        after.mutableGraph(0).layerId = "locked";
        break;
    }

    for (const bool framed : {false, true}) {
        CanvasScene updated;
        updated.rebuild(&before, mode);
        if (framed)
            QVERIFY(updated.setFrameColors(frameFor(updated.documentLineLampCount())));
        // Compares the updated scene with a new one of the given document. The new one gets a
        // frame only if the updated one still has it, as edits that change the number of line
        // lamps make it drop its frame.
        const auto expect = [&](const ProjectDocument& document) -> QString {
            CanvasScene fresh;
            fresh.rebuild(&document, mode);
            if (updated.hasFrameColors()) // a frame of the old lamp count is gone
                fresh.setFrameColors(frameFor(fresh.documentLineLampCount()));
            return sceneDifference(updated, fresh, 1);
        };
        // Selected just before the update so that there is something to drop; the count of zero
        // below would otherwise hold by itself.
        updated.select(3);
        updated.update(&after, mode);
        QCOMPARE(updated.lastUpdate().rebuilt, rebuilt);
        if (!rebuilt)
            QCOMPARE(int(updated.lastUpdate().linesWritten), linesWritten);
        QCOMPARE(updated.selectedCount(), std::size_t(0)); // dropped, as by a rebuild
        QCOMPARE(expect(after), QString());
        // Undoing goes through the same comparison in the other direction, so it too must be told
        // apart as an update or a rebuild, and must restore what the edit widened, such as the
        // cells or the largest size.
        updated.update(&before, mode); // undo
        QCOMPARE(updated.lastUpdate().rebuilt, rebuilt);
        QCOMPARE(expect(before), QString());
        updated.update(&after, mode); // redo
        QCOMPARE(expect(after), QString());
    }
}

// After an update the canvas uploads only the vertices of what moved: the lamp, the segments of its
// line that end at it and the wiring segments along its route.
void TestCanvasScene::updatePatchesOnlyChangedVertices()
{
    ProjectDocument before;
    before.mutableGraphs().push_back(line(1, 1000, 0, 0, 3, 1));
    before.mutableGraphs().push_back(line(2, 1000, 0, 50, 3, 5000));
    before.mutableControllers().push_back(controller({testing::lampIdRange(5000, 1000)}));
    CanvasScene scene;
    scene.rebuild(&before, CanvasDisplayMode::Design);
    // Taking the changes empties them. Without these two calls the report after the update would
    // still say that everything changed, because of the rebuild.
    QVERIFY(scene.takeLampVertexChanges().all);
    QVERIFY(scene.takeLineVertexChanges().all);

    ProjectDocument after = before;
    after.mutableGraph(0).points[500].y = 1;
    after.mutableGraph(1).points[10].y = 60;
    scene.update(&after, CanvasDisplayMode::Design);
    QVERIFY(!scene.lastUpdate().rebuilt);
    const CanvasVertexChanges lamps = scene.takeLampVertexChanges();
    QVERIFY(!lamps.all);
    // Pairs of first vertex and count, one vertex per lamp. The second line starts at lamp 1000,
    // so its lamp 10 is vertex 1010.
    QCOMPARE(lamps.ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{500, 1}, {1010, 1}}));
    QCOMPARE(scene.lampVertices()[1010].y, 60.0f);
    const CanvasVertexChanges lines = scene.takeLineVertexChanges();
    QVERIFY(!lines.all);
    // Edge segments 499 and 500 of the first line (vertices 998..1001); the second line is fully
    // wired, so its wiring segments 9 and 10 follow its edges' 999: vertices 2 * (999 + 9) on.
    QCOMPARE(lines.ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{998, 4}, {2016, 4}}));
    // Vertex 2017 is the second of wiring segment 9 (2016 and 2017), the end that lies on the
    // moved lamp 10.
    QCOMPARE(scene.lineVertices()[2017].y, 60.0f);
}

// Updates in a row leave more and more lamps off their hit grid entries, until the grid is built
// again; at every step the scene answers like a fresh one.
void TestCanvasScene::manyUpdatesInARow()
{
    ProjectDocument document;
    for (int k = 0; k < 40; ++k)
        document.mutableGraphs().push_back(line(k + 1, 1000, 0, k * 20.0, 3, std::uint64_t(1 + 1000 * k)));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    for (int step = 0; step < 6; ++step) {
        for (LightPoint& point : document.mutableGraph(std::size_t(step * 5)).points)
            point.y += 37; // into the cells of another line
        // The same document object is passed again after being edited in place, so the scene has
        // to see the change in the line's contents and cannot go by the document's address.
        scene.update(&document, CanvasDisplayMode::Design);
        QVERIFY(!scene.lastUpdate().rebuilt);
        CanvasScene fresh;
        fresh.rebuild(&document, CanvasDisplayMode::Design);
        QCOMPARE(sceneDifference(scene, fresh, 37), QString());
    }
}

void TestCanvasScene::selectionByIds()
{
    ProjectDocument document;
    document.mutableLayerSettings().layers.push_back(lampLayer("locked", true, true));
    auto& graphs = document.mutableGraphs();
    graphs.push_back(line(1, 3, 0, 0, 10, 100));
    graphs.push_back(line(2, 2, 0, 10, 10, 200, "locked"));
    document.mutableBackgroundPoints().push_back(lamp(100, 0, 50)); // shares an identity, never selected
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    // Given out of scene order and with an unknown identity, which is passed over.
    const auto first = scene.setSelectionByIds({201, 102, 100, 4242});
    QVERIFY(first);
    // The first selected lamp by scene index: the background lamp holds index 0 and is passed over
    // although it shares identity 100, so the answer is 1.
    QCOMPARE(*first, std::size_t(1));
    QCOMPARE(scene.selectedCount(), std::size_t(3));
    QCOMPARE(scene.selectedIds(), (std::vector<PointId>{100, 102, 201})); // scene order, locked included
    // Finding none of the identities returns no index, yet the old selection is still replaced, by
    // an empty one.
    QVERIFY(!scene.setSelectionByIds({4242}));
    QCOMPARE(scene.selectedCount(), std::size_t(0));
}

void TestCanvasScene::boxSelection_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("count");
    // The lamps at (0, 0) and (20, 0) lie exactly on the border and count. The background lamp at
    // (5, 5) is inside but is not taken.
    QTest::newRow("edges included") << QRectF(0, 0, 20, 10) << CanvasDisplayMode::Design << 3;
    // The three lamps at y 0 lie on this band, yet a band without height selects none of them.
    QTest::newRow("zero height selects nothing") << QRectF(0, 0, 40, 0) << CanvasDisplayMode::Design << 0;
    QTest::newRow("locked layer skipped in Design") << QRectF(-5, -5, 50, 50) << CanvasDisplayMode::Design << 3;
    // Three lamps of the first line and two of the locked one; the background lamp stays out in
    // this mode as well.
    QTest::newRow("locked layer taken in Composite") << QRectF(-5, -5, 50, 50) << CanvasDisplayMode::Composite << 5;
}

void TestCanvasScene::boxSelection()
{
    QFETCH(QRectF, rect);
    QFETCH(int, mode);
    QFETCH(int, count);
    ProjectDocument document;
    document.mutableLayerSettings().layers.push_back(lampLayer("locked", true, true));
    document.mutableGraphs().push_back(line(1, 3, 0, 0, 10, 1));
    document.mutableGraphs().push_back(line(2, 2, 0, 20, 10, 10, "locked"));
    document.mutableBackgroundPoints().push_back(lamp(50, 5, 5));
    CanvasScene scene;
    scene.rebuild(&document, mode);
    // The call takes the four edges, not a position and size, and returns how many lamps it added
    // to the selection.
    QCOMPARE(int(scene.selectInRect(rect.left(), rect.top(), rect.right(), rect.bottom())), count);
    QCOMPARE(int(scene.selectedCount()), count);
    // The same band again adds nothing: the canvas then has nothing to draw again.
    QCOMPARE(int(scene.selectInRect(rect.left(), rect.top(), rect.right(), rect.bottom())), 0);
    QCOMPARE(int(scene.selectedCount()), count);
}

void TestCanvasScene::boxSelectionOfALargeScene_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<bool>("keep"); // added to what a few clicks selected before
    QTest::newRow("everything") << QRectF(-10, -10, 5000, 5000) << false;
    QTest::newRow("everything, added to a few") << QRectF(-10, -10, 5000, 5000) << true;
    QTest::newRow("a band across the lines") << QRectF(100, 0.5, 400, 250) << false;
    QTest::newRow("a small part, added to a few") << QRectF(1203.5, 10, 20, 3) << true;
}

// A band over a scene of several hundred thousand lamps (worked on in parts side by side) takes
// exactly the pickable lamps in it once, in scene order after those selected before; the selection
// flags show it while the vertices stay as they were, and clearing it lets go of every flag.
void TestCanvasScene::boxSelectionOfALargeScene()
{
    QFETCH(QRectF, rect);
    QFETCH(bool, keep);
    ProjectDocument document;
    document.mutableLayerSettings().layers.push_back(lampLayer("locked", true, true));
    for (int l = 0; l < 300; ++l)
        document.mutableGraphs().push_back(
            line(l + 1, 1000, 0, l, 1.5, std::uint64_t(1000 * l + 1), l % 7 == 3 ? "locked" : "lamps-default"));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    const auto& lamps = scene.lamps();
    QCOMPARE(lamps.size(), std::size_t(300000));
    // Empties the report of the rebuild, so that the later look at the lamp vertices tells what
    // the selection alone did.
    scene.takeLampVertexChanges();
    // A copy, because the scene's own array would change along with whatever the selection wrote
    // into it.
    const std::vector<CanvasVertex> unselected(scene.lampVertices().begin(), scene.lampVertices().end());
    const std::vector<std::uint32_t> before = {299999, 5, 150000, 1000};
    if (keep) {
        for (const std::uint32_t index : before)
            scene.select(index);
    }
    const std::size_t added = scene.selectInRect(rect.left(), rect.top(), rect.right(), rect.bottom());

    std::vector<std::uint32_t> expected = keep ? before : std::vector<std::uint32_t>{};
    std::vector<bool> chosen(lamps.size(), false);
    // Lamps selected earlier are marked first, so the loop below neither lists them twice nor
    // counts them as added.
    for (const std::uint32_t i : expected)
        chosen[i] = true;
    // Works out the expected result lamp by lamp in scene order, with the borders included,
    // independently of how the scene splits the work.
    for (std::uint32_t i = 0; i < lamps.size(); ++i) {
        const bool inRect = lamps[i].x >= rect.left() && lamps[i].x <= rect.right() && lamps[i].y >= rect.top() &&
                            lamps[i].y <= rect.bottom();
        if (inRect && lamps[i].selectable && !chosen[i]) {
            chosen[i] = true;
            expected.push_back(i);
        }
    }
    // Makes sure the band found something: without it an empty result would agree with an empty
    // expectation.
    QVERIFY(expected.size() > before.size());
    QCOMPARE(scene.selectedUnordered(), expected);
    QCOMPARE(added, expected.size() - (keep ? before.size() : 0));
    // A sample is enough here, since the flags are compared for each lamp further down. Steps of
    // 997 fall on different places along the lines of 1000.
    for (std::uint32_t i = 0; i < lamps.size(); i += 997)
        QCOMPARE(scene.isSelected(i), bool(chosen[i]));

    // The selection flags show it; the vertices keep the colours the lamps show unselected.
    QVERIFY(scene.takeSelectionChanges().any());
    QVERIFY(!scene.takeLampVertexChanges().any());
    // Held by reference, so the look at the flags after clearSelection() reads the scene's current
    // state and not a copy from before.
    const std::vector<std::uint8_t>& flags = scene.selectionFlags();
    QCOMPARE(flags.size(), lamps.size());
    for (std::uint32_t i = 0; i < lamps.size(); ++i) {
        if (flags[i] != std::uint8_t(chosen[i] ? 1 : 0))
            QFAIL(qPrintable(QStringLiteral("flag of lamp %1").arg(i)));
    }
    QVERIFY(std::memcmp(scene.lampVertices().data(), unselected.data(), unselected.size() * sizeof(CanvasVertex)) == 0);

    QVERIFY(scene.clearSelection());
    QCOMPARE(scene.selectedCount(), std::size_t(0));
    QVERIFY(scene.takeSelectionChanges().any());
    QVERIFY(std::all_of(flags.begin(), flags.end(), [](std::uint8_t flag) { return flag == 0; }));
    for (std::uint32_t i = 0; i < lamps.size(); i += 997)
        QVERIFY(!scene.isSelected(i));
}

void TestCanvasScene::dragMovesLampsAndSegmentEnds()
{
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 3, 0, 0, 10, 1));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    scene.select(1);
    scene.beginDrag();
    // The offset counts from where the lamps stood when the drag began: (10, 0) becomes (15, -2).
    scene.moveDragged(5, -2);
    QCOMPARE(scene.lamps()[1].x, 15.0);
    QCOMPARE(scene.lamps()[1].y, -2.0);
    QCOMPARE(scene.lamps()[0].x, 0.0);
    const auto& vertices = scene.lineVertices();
    QCOMPARE(vertices[1].x, 15.0f); // end of segment 0
    QCOMPARE(vertices[2].x, 15.0f); // start of segment 1
    QCOMPARE(vertices[2].y, -2.0f);
    QCOMPARE(vertices[0].x, 0.0f);
    // Picking follows the dragged lamp: at (16, -2) it is 1 away, lamp 2 at (20, 0) about 4.5, and
    // the lamp's place before the drag (10, 0) beyond the tolerance of 6.
    QCOMPARE(scene.hitTest(16, -2, 1), std::optional<std::size_t>(1));
    // Ending the drag puts the lamps and their segment ends back where they were; the move is not
    // kept in the scene, so a lasting one has to come from a changed document.
    scene.endDrag();
    QCOMPARE(scene.lamps()[1].x, 10.0);
    QCOMPARE(vertices[1].x, 10.0f);
    QCOMPARE(vertices[2].y, 0.0f);
    QVERIFY(!scene.isDragging());
    QCOMPARE(scene.hitTest(14, -1, 1), std::optional<std::size_t>(1)); // back at (10, 0): 4.1 away
    // The lamp at (20, 0) is 3.2 away. Had the grid kept lamp 1 at its dragged place (15, -2),
    // only 2.2 away, that lamp would be picked instead.
    QCOMPARE(scene.hitTest(17, -1, 1), std::optional<std::size_t>(2));
}

// A lamp may be wired on several routes, and a route may name a lamp twice in a row: a drag moves
// each of those segments along, and after an update that moved lamps (and its undo) still does.
void TestCanvasScene::dragMovesEveryWiringAtALamp()
{
    ProjectDocument before;
    before.mutableGraphs().push_back(line(1, 4, 0, 0, 10, 100));
    before.mutableGraphs().push_back(line(2, 3, 0, 20, 10, 200, "hidden"));
    before.mutableGraphs().push_back(line(3, 4, 0, 40, 10, 300));
    before.mutableLayerSettings().layers = {lampLayer("lamps-default"), lampLayer("hidden", false)};
    // Lamp 101 is named twice in a row on the first route and again on the second, whose last
    // lamp, 200, is on the hidden layer and so is in the scene in Composite but not in Design.
    before.mutableControllers().push_back(controller({{100, 101, 101, 302}, {303, 101, 200}, {300, 301}}));
    ProjectDocument after = before;
    after.mutableGraph(0).points[1].y = 7;
    after.mutableGraph(2).points[2].x = -9;
    for (const int mode : {CanvasDisplayMode::Design, CanvasDisplayMode::Composite}) {
        CanvasScene scene;
        scene.rebuild(&before, mode);
        // The first update passes the document the scene was just built from, so nothing differs;
        // the second makes the edit and the third undoes it.
        for (const ProjectDocument* document : {&before, &after, &before}) {
            scene.update(document, mode);
            CanvasScene fresh;
            fresh.rebuild(document, mode);
            for (const std::size_t step : {1, 2, 3})
                QCOMPARE(sceneDifference(scene, fresh, step), QString());
        }
    }
}

void TestCanvasScene::selectionChangePatchesOnlyChangedVertices()
{
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 1000, 0, 0, 3, 1));
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    QVERIFY(scene.takeLampVertexChanges().all);
    QVERIFY(scene.takeLineVertexChanges().all);
    // A second take right after the first finds nothing: each change is handed out once.
    QVERIFY(!scene.takeLampVertexChanges().any());

    // The selection flags keep a report of their own, which the rebuild also fills and which has
    // to be emptied separately.
    QVERIFY(scene.takeSelectionChanges().all);
    scene.select(500);
    // Selecting leaves the lamp vertices alone and reaches the canvas through the flags, where it
    // is a single range of one entry.
    QVERIFY(!scene.takeLampVertexChanges().any());
    const CanvasVertexChanges changes = scene.takeSelectionChanges();
    QVERIFY(!changes.all);
    QCOMPARE(changes.ranges.size(), std::size_t(1));
    QCOMPARE(changes.ranges[0], std::make_pair(500u, 1u));
    QCOMPARE(scene.selectionFlags()[500], std::uint8_t(1));

    scene.beginDrag();
    scene.moveDragged(1, 1);
    const CanvasVertexChanges lineChanges = scene.takeLineVertexChanges();
    QVERIFY(!lineChanges.all);
    // Segments 499 and 500 touch lamp 500: vertices 998..1001.
    QCOMPARE(lineChanges.ranges.size(), std::size_t(1));
    QCOMPARE(lineChanges.ranges[0], std::make_pair(998u, 4u));
}

void TestCanvasScene::vertexChangesTellNewShapesFromNewColours_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("shapeChanged");
    QTest::newRow("one lamp selected") << QStringLiteral("select one") << false;
    QTest::newRow("all selected") << QStringLiteral("select all") << false;
    QTest::newRow("all selected, then cleared") << QStringLiteral("clear") << false;
    QTest::newRow("a translucent lamp selected") << QStringLiteral("select translucent") << true;
    QTest::newRow("frame colours as opaque as the lamps") << QStringLiteral("opaque frame") << false;
    QTest::newRow("a frame colour without opacity") << QStringLiteral("clear frame colour") << true;
    QTest::newRow("a lamp dragged") << QStringLiteral("drag") << true;
    QTest::newRow("rebuilt") << QStringLiteral("rebuild") << true;
}

// Taking the lamp vertices and the selection flags says whether any lamp may cover other pixels than
// before (place, size or opacity: a selected lamp is opaque), or only shows other colours: a
// selection of opaque lamps, or opaque frame colours.
void TestCanvasScene::vertexChangesTellNewShapesFromNewColours()
{
    QFETCH(QString, change);
    QFETCH(bool, shapeChanged);
    ProjectDocument document;
    document.mutableGraphs().push_back(line(1, 300, 0, 0, 2, 1));
    // The one lamp that is not opaque. Selecting it makes it opaque, so it is the only one here
    // whose selection alters what it covers.
    document.mutableGraph(0).points[7].color.a = 128;
    CanvasScene scene;
    scene.rebuild(&document, CanvasDisplayMode::Design);
    QVERIFY(scene.takeLampVertexChanges().shapeChanged);
    // The rebuild counts as a new shape, but only until it has been taken.
    QVERIFY(!scene.takeLampVertexChanges().shapeChanged);
    scene.takeSelectionChanges();
    const auto frame = [&](std::uint8_t alphaOfFirst) {
        std::vector<Color> colours(300, Color{9, 99, 199, 255, 0});
        // Keeps the opacity of lamp 7 as it was, so the opacity of the first lamp alone decides
        // whether the shape changes: 255 leaves it, 0 makes the lamp vanish.
        colours[7].a = 128; // as translucent as the lamp
        colours[0].a = alphaOfFirst;
        QVERIFY(scene.setFrameColors(colours));
    };
    if (change == QLatin1String("select one")) {
        scene.select(20);
    } else if (change == QLatin1String("select all")) {
        scene.selectInRect(-1, -1, 1000, 1);
        // Selected by the band and let go again before anything is taken, so what counts is the
        // difference from the last take and not the steps between.
        scene.toggle(7); // the translucent one stays as it was
    } else if (change == QLatin1String("clear")) {
        scene.selectInRect(-1, -1, 1000, 1);
        scene.toggle(7);
        // Empties the reports of selecting, so that what is left to take below comes from clearing
        // alone.
        scene.takeLampVertexChanges();
        scene.takeSelectionChanges();
        QVERIFY(scene.clearSelection());
    } else if (change == QLatin1String("select translucent")) {
        scene.select(7);
    } else if (change == QLatin1String("opaque frame")) {
        frame(255);
    } else if (change == QLatin1String("clear frame colour")) {
        frame(0);
    } else if (change == QLatin1String("drag")) {
        scene.select(20);
        scene.beginDrag();
        scene.moveDragged(0.5, 0);
    } else if (change == QLatin1String("rebuild")) {
        scene.rebuild(&document, CanvasDisplayMode::Design);
    }
    // A selection changes the selection flags alone, the rest the vertices.
    const CanvasVertexChanges vertexChanges = scene.takeLampVertexChanges();
    const CanvasVertexChanges selectionChanges = scene.takeSelectionChanges();
    QVERIFY(vertexChanges.any() || selectionChanges.any());
    // The canvas reads both reports, so a new shape in either of them counts.
    QCOMPARE(vertexChanges.shapeChanged || selectionChanges.shapeChanged, shapeChanged);
}

void TestCanvasScene::snap_data()
{
    QTest::addColumn<bool>("snapOn");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("snapped");
    QTest::newRow("13 to 10") << true << 10.0 << 13.0 << 10.0;
    // Goes to the nearest multiple: -14.9 / 10 = -1.49, which rounds to -1 and gives -10. With
    // halves going away from zero, 15 gives 20 and -15 gives -20.
    QTest::newRow("-14.9 to -10") << true << 10.0 << -14.9 << -10.0;
    QTest::newRow("half away from zero, positive") << true << 10.0 << 15.0 << 20.0;
    QTest::newRow("half away from zero, negative") << true << 10.0 << -15.0 << -20.0;
    QTest::newRow("fractional spacing") << true << 0.25 << 0.3 << 0.25;
    QTest::newRow("snapping off") << false << 10.0 << 13.0 << 13.0;
    // A spacing that is not above zero has no multiples to snap to, so the value passes through
    // unchanged and nothing is divided by zero.
    QTest::newRow("zero spacing") << true << 0.0 << 13.0 << 13.0;
    QTest::newRow("negative spacing") << true << -10.0 << 13.0 << 13.0;
}

void TestCanvasScene::snap()
{
    QFETCH(bool, snapOn);
    QFETCH(double, spacing);
    QFETCH(double, value);
    QFETCH(double, snapped);
    CanvasSettings settings;
    settings.snapToGrid = snapOn;
    settings.gridSpacing = spacing;
    QCOMPARE(snapCoordinate(value, settings), snapped);
    // Tries the mirrored value on the other axis. It fits because halves round away from zero:
    // rounding them upwards would turn -15 into -10 where -20 is expected.
    QCOMPARE(snapPoint(QPointF(value, -value), settings), QPointF(snapped, -snapped));
}

void TestCanvasScene::constraint_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QPointF>("constrained");
    QTest::newRow("x larger") << QPointF(30, 10) << QPointF(30, 0);
    QTest::newRow("tie keeps x") << QPointF(10, 10) << QPointF(10, 0);
    QTest::newRow("y larger") << QPointF(5, -20) << QPointF(0, -20);
    // Sizes are compared without their signs: 40 beats 39 although -40 is the smaller number, and
    // the part that is kept has its sign still.
    QTest::newRow("negative x larger") << QPointF(-40, 39) << QPointF(-40, 0);
}

void TestCanvasScene::constraint()
{
    QFETCH(QPointF, offset);
    QFETCH(QPointF, constrained);
    QCOMPARE(constrainOffset(offset), constrained);
}

void TestCanvasScene::gridDots_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("count");
    // Dots are left out when they would crowd: the distance on screen is spacing * zoom, here 5 *
    // 1.5 = 7.5, while the row with 8 pixels does get dots.
    QTest::newRow("7.5 pixels apart: none") << 5.0 << 1.5 << 100.0 << 0;
    // The view starts 40 pixels before the origin, so at zoom 2 it shows -40 / 2 = -20 to 60 / 2 =
    // 30. Steps of 5 give 11 places each way, and 11 * 11 = 121.
    QTest::newRow("10 pixels apart") << 5.0 << 2.0 << 100.0 << 121; // world -20..30 both ways, edges included
    // 3000 pixels at 8 apart would be 376 places each way, over 140,000 dots, so the list is cut
    // off at the limit.
    QTest::newRow("more than the limit") << 8.0 << 1.0 << 3000.0 << int(MaxGridDots);
    QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << 1.0 << 100.0 << 0;
}

void TestCanvasScene::gridDots()
{
    QFETCH(double, spacing);
    QFETCH(double, zoom);
    QFETCH(double, width);
    QFETCH(int, count);
    CanvasView view;
    view.zoom = zoom;
    const auto dots = canvasGridDots(spacing, view, width, width);
    QCOMPARE(int(dots.size()), count);
    if (count > 0) {
        // Row by row from the top left: the first dot is the first multiple of the spacing in view.
        QCOMPARE(dots.front().x, float(spacing * std::ceil(-40 / zoom / spacing)));
        // The view is square and starts at the same offset on both axes, so the first dot has
        // equal coordinates.
        QCOMPARE(dots.front().y, dots.front().x);
        // The second dot lies to the right on the same row, which shows that x runs fastest.
        QVERIFY(dots[1].x > dots[0].x);
        QCOMPARE(dots[1].y, dots[0].y);
    }
}

ORVANE_TEST_GUILESS_MAIN(TestCanvasScene)
#include "tst_canvasscene.moc"
