// Arraying selected lamps: refusals, new lines and their identities, curves, edges and frame colours.
#include "layout/LampArrayEdit.h"

#include "support/DocumentBuilders.h"
#include "layout/LayoutRules.h"
#include "model/MappedSource.h"
#include "model/ProjectDocument.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

// QTest stores row values in QVariant, so every column type that Qt does not know must be declared
// here, outside any namespace, before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(orvane::PointArrayParameters)
Q_DECLARE_METATYPE(orvane::ProjectDocument)
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

namespace {

using Ids = std::vector<std::uint64_t>;

// The coordinate refusal expected by two rows of refusals_data. QCOMPARE checks the whole text,
// punctuation included.
const QString Coordinates = QStringLiteral("阵列坐标或参数须为有限数，绝对值不超过1e9。");

// Both counts include the original, so rectangular(1, 3) asks for two copies. With one row only
// the column spacing shows, and the copies shift along x by 10 and 20 when the spacing is left at
// its default.
PointArrayParameters rectangular(std::int32_t rows, std::int32_t columns, double spacing = 10)
{
    PointArrayParameters p;
    p.kind = PointArrayKind::Rectangular;
    p.rows = rows;
    p.columns = columns;
    p.rowSpacing = spacing;
    p.columnSpacing = spacing;
    return p;
}

// A full circle is divided by the number of items, original included: polar(4) steps by 90
// degrees. The centre is left at its default, and the polar tests expect turns about the origin.
PointArrayParameters polar(std::int32_t items)
{
    PointArrayParameters p;
    p.kind = PointArrayKind::Polar;
    p.itemCount = items;
    p.fillAngle = 360;
    return p;
}

// Equal division of the open path (100, 0) -> (100, 30) into `items`.
PointArrayParameters pathArray(std::int32_t items)
{
    // Both ends of the open path count as placements, so three items on this path of length 30
    // stand 15 apart: y = 0, 15 and 30. With rotateItems off, the copies are only shifted and
    // expected positions stay simple sums.
    PointArrayParameters p;
    p.kind = PointArrayKind::Path;
    p.itemCount = items;
    p.rotateItems = false;
    p.path = {QPointF(100, 0), QPointF(100, 30)};
    return p;
}

// The handles sit one unit left and right of the node, so a turn must move all three points: after
// 90 degrees a node at (10, 0) has its handles at (0, 9) and (0, 11).
BezierNode node(double x, double y)
{
    BezierNode n;
    n.x = x;
    n.y = y;
    n.inX = x - 1;
    n.inY = y;
    n.outX = x + 1;
    n.outY = y;
    return n;
}

// Line 1: three lamps (10,0), (20,0), (30,0) with lamp ids 1..3, chained, and a curve through them.
LightGraph curveLine()
{
    // Point ids and lamp ids are equal on this line, so a selection of lamps 1 and 3 also names
    // the points 1 and 3 that the edges use.
    LightGraph line = lampLine(1, {lamp(1, 1, 10, 0), lamp(2, 2, 20, 0), lamp(3, 3, 30, 0)});
    line.name = "造型";
    line.edges = chainEdges(line.points);
    BezierPath curve;
    curve.nodes = {node(10, 0), node(30, 0)};
    curve.lampRadius = 1;
    curve.edgeGap = 8;
    line.bezier = curve;
    return line;
}

// The curve line and a second line of two lamps (lamp ids 11, 12) at (0, 50) and (10, 50).
ProjectDocument twoLineDocument()
{
    // Line id 4 leaves a gap after 1, so a test can tell "largest line id plus one" (5) from
    // "number of lines plus one" (3). Lamp ids 11 and 12 likewise differ from the point ids 1 and
    // 2 of their line.
    ProjectDocument document;
    LightGraph second = lampLine(4, {lamp(1, 11, 0, 50), lamp(2, 12, 10, 50)});
    second.name = "第二";
    second.edges = chainEdges(second.points);
    document.mutableGraphs() = {curveLine(), second};
    return document;
}

// One effect of `frames` resident frames; lamp i of frame f reads (f, i, 7, 255, 0).
void addFrames(ProjectDocument& document, std::size_t frames)
{
    // The lamp count is read once, at the call, so the lines must already be in place. Removing a
    // lamp afterwards leaves frames of the wrong length, which one refusal row does on purpose.
    const std::uint64_t lamps = lineLampCount(document);
    EffectRecord effect;
    effect.id = 1;
    for (std::size_t f = 0; f < frames; ++f) {
        auto colors = std::make_shared<std::vector<Color>>();
        // Each colour carries its frame and slot number, so a wrong frame or a wrong slot shows up
        // in the comparison. The 8-bit casts keep this unambiguous up to 256 frames and 256 lamps.
        for (std::uint64_t i = 0; i < lamps; ++i)
            colors->push_back(Color{std::uint8_t(f), std::uint8_t(i), 7, 255, 0});
        effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(std::move(colors))});
    }
    document.effects.push_back(std::move(effect));
}

// Appends a layer built from the default lamp layer; it does not look for one with the same id. A
// line is on the new layer only once its layerId is set to that id.
void setLayer(ProjectDocument& document, const std::string& id, bool visible, bool locked)
{
    LayerSettings& layers = document.mutableLayerSettings();
    DesignLayer layer = LayerSettings::defaultLampLayer();
    layer.id = id;
    layer.visible = visible;
    layer.locked = locked;
    layers.layers.push_back(layer);
}

// Success becomes an empty string, so comparing with QString() checks that the array was made and
// prints the refusal if it was not. The array is applied to the caller's document itself.
QString run(ProjectDocument& document, const Ids& selection, const PointArrayParameters& parameters)
{
    const std::optional<std::string> error = arraySelectedLamps(document, selection, parameters);
    return error ? QString::fromStdString(*error) : QString();
}

// Turned coordinates need a tolerance because the cosine of 90 degrees is not exactly 0 in
// floating point. A NaN on either side makes the comparison false, so it fails the check.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

// Compares the node and both handles, so a curve whose nodes moved but whose handles stayed behind
// is not accepted.
bool sameNode(const BezierNode& n, double x, double y, double inX, double inY, double outX, double outY)
{
    return near(n.x, x) && near(n.y, y) && near(n.inX, inX) && near(n.inY, inY) && near(n.outX, outX) &&
           near(n.outY, outY);
}

} // namespace

// QTest calls each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestLampArrayEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data();
    void refusals();
    void refusesWhenProjectLampsRunOut();
    void copiesFollowSourceLinesPerPlacement();
    void polarArrayOfCurveLineTurnsCurves();
    void partialCurveLineLosesCurveInCopies();
    void onlyEdgesBetweenSelectedLampsAreCopied();
    void pathArrayMovesSelectionToPathStart_data();
    void pathArrayMovesSelectionToPathStart();
    void copiesStayOnSourceLayersUnwired();
    void nameSuffixRepeats();
    void copiesShowSourceColoursInEveryFrame();
    void largestArrayOfTwoLamps_data();
    void largestArrayOfTwoLamps();
};

// The values streamed into a row must follow the column order and types exactly. Apart from the
// defect it names, a row is kept valid, so that the expected message can come from that one check.
void TestLampArrayEdit::refusals_data()
{
    QTest::addColumn<ProjectDocument>("document");
    QTest::addColumn<Ids>("selection");
    QTest::addColumn<PointArrayParameters>("parameters");
    QTest::addColumn<QString>("error");

    const ProjectDocument plain = twoLineDocument();
    QTest::newRow("empty selection") << plain << Ids{} << rectangular(1, 2) << QStringLiteral("请先选择要阵列的灯点。");
    // Lamp 1 is valid, so a single id of 0 is enough to refuse the whole selection.
    QTest::newRow("lamp id 0") << plain << Ids{1, 0} << rectangular(1, 2) << QStringLiteral("灯身份编号无效。");
    // One row by one column is just the original, with nothing to copy.
    QTest::newRow("placement refusal") << plain << Ids{1} << rectangular(1, 1)
                                       << QStringLiteral("矩形阵列至少需要两份（含原件）。");
    // Lamp 1 exists and 99 does not: one missing lamp refuses the array instead of being skipped.
    QTest::newRow("deleted lamp") << plain << Ids{1, 99} << rectangular(1, 2)
                                  << QStringLiteral("部分选中灯点已不存在，请重新选择。");
    // Lamp id 40 is present in the project, but only among the background points. The array looks
    // for selected lamps on lines, so it answers as it does for a deleted lamp.
    QTest::newRow("background lamp") <<
        [] {
            ProjectDocument document = twoLineDocument();
            document.mutableBackgroundPoints() = {lamp(40, 40)};
            return document;
        }() << Ids{40} << rectangular(1, 2)
                                     << QStringLiteral("部分选中灯点已不存在，请重新选择。");
    // Each pass closes the layer for one reason only: false gives an invisible, unlocked layer,
    // true a visible, locked one. Lamp 1 is on an open layer, so lamp 12 alone causes the refusal.
    for (const bool locked : {false, true}) {
        QTest::addRow("source line on a %s layer", locked ? "locked" : "hidden") << [&] {
            ProjectDocument document = twoLineDocument();
            setLayer(document, "closed", locked, locked); // hidden: invisible; locked: visible but locked
            document.mutableGraphs()[1].layerId = "closed";
            return document;
        }() << Ids{1, 12} << rectangular(1, 2) << QStringLiteral("选中节点包含隐藏或锁定图层。");
    }
    // The spacing of 6e8 is within the limit, but the third column lies at 2 * 6e8 = 1.2e9.
    QTest::newRow("far corner beyond 1e9") << plain << Ids{1} << rectangular(1, 3, 6e8) << Coordinates;
    // Here the spacing and the placement offset are both within the limit. Lamp 3 stands at x =
    // 30, so its copy would land at 1e9 - 10 + 30 = 1e9 + 20.
    QTest::newRow("copy beyond 1e9 through its lamp") << plain << Ids{3} << [] {
        PointArrayParameters p = rectangular(1, 2);
        p.columnSpacing = 1e9 - 10;
        return p;
    }() << Coordinates;
    // The frames are made for five lamps and then one lamp is removed, leaving five colours for
    // four lamps. The selected lamp is on the other line, so the check covers the whole project.
    QTest::newRow("frame of another length") << [] {
        ProjectDocument document = twoLineDocument();
        addFrames(document, 2);
        document.mutableGraphs()[1].points.pop_back();
        return document;
    }() << Ids{1} << rectangular(1, 2) << QStringLiteral("原动画帧与灯点数量不一致，不能进行阵列。");
    // The capacity counts frames times line lamps: 53 333 * 300 002 = 16 000 006 666 colours is
    // refused, while one frame fewer gives 15 999 706 664. The 300 000 new lamps are exactly what
    // a single array may add, so that limit does not answer first.
    QTest::newRow("colour capacity") <<
        [] {
            // 300 002 line lamps after the array leave room for 53 332 frames.
            ProjectDocument document;
            document.mutableGraphs() = {numberedLine(1, 2)};
            EffectRecord effect;
            const auto colors = std::make_shared<const std::vector<Color>>(2);
            // All frames share one list of two colours, which keeps the test small in memory
            // although the project counts as very large.
            effect.frames.resize(53333, AnimationFrame{1, 40, FrameColorRef(colors)});
            document.effects.push_back(std::move(effect));
            return document;
        }() << Ids{1, 2} << rectangular(1, 150001, 1)
                                     << QStringLiteral("阵列将超过动画颜色容量，请减少灯数或帧数。");
    // Two copies need two new lamp ids, but only the maximum itself is left above max - 1.
    QTest::newRow("lamp ids run out") <<
        [] {
            ProjectDocument document;
            document.mutableGraphs() = {lampLine(1, {lamp(1, std::numeric_limits<std::uint64_t>::max() - 1)})};
            return document;
        }() << Ids{std::numeric_limits<std::uint64_t>::max() - 1}
                                      << rectangular(1, 3) << QStringLiteral("灯身份编号已耗尽。");
    // The same shortage for line ids, which are signed 32-bit: each of the two copies becomes a
    // line of its own, and only 2147483647 is left.
    QTest::newRow("line ids run out") << [] {
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(2147483646, {lamp(1, 1)})};
        return document;
    }() << Ids{1} << rectangular(1, 3) << QStringLiteral("造型编号已耗尽。");
}

void TestLampArrayEdit::refusals()
{
    // QFETCH makes a local copy of the row's document, so the array can work on it without
    // touching the table.
    QFETCH(ProjectDocument, document);
    QFETCH(Ids, selection);
    QFETCH(PointArrayParameters, parameters);
    QFETCH(QString, error);

    QCOMPARE(run(document, selection, parameters), error);
}

void TestLampArrayEdit::refusesWhenProjectLampsRunOut()
{
    // 1 999 998 background lamps and two line lamps fill the project; one more copy does not fit.
    ProjectDocument document;
    document.mutableGraphs() = {numberedLine(1, 2)};
    // Background lamps use up the project's capacity even though they cannot be arrayed
    // themselves. The total here is 2 000 000, and the copy would be number 2 000 001.
    document.mutableBackgroundPoints().resize(1999998);

    QCOMPARE(run(document, Ids{1}, rectangular(1, 2)), QStringLiteral("阵列将超过工程灯数容量。"));
}

void TestLampArrayEdit::copiesFollowSourceLinesPerPlacement()
{
    // Lamp 2 of the curve line and lamp 11 of the second line, three placements along x.
    ProjectDocument document = twoLineDocument();
    // This point has id 30 and lamp id 0. It raises the largest id in use from 12 to 30, so the
    // test shows that background point ids are taken into account when new ids are chosen.
    document.mutableBackgroundPoints() = {lamp(30, 0, -5, -5)};

    // The selection names the second line's lamp first. The copies still come out in project line
    // order, as the expected names below show.
    QCOMPARE(run(document, Ids{11, 2}, rectangular(1, 3)), QString());

    const LightGraphList& graphs = *document.graphs;
    QCOMPARE(graphs.size(), std::size_t(6));
    // Copy 1 of each source line, then copy 2; ids continue after the largest line id, 4.
    const std::vector<std::pair<std::int32_t, std::string>> expected{
        {5, "造型 · 阵列"}, {6, "第二 · 阵列"}, {7, "造型 · 阵列"}, {8, "第二 · 阵列"}};
    // Identity base: the background point id 30 is the largest id in use.
    const std::vector<std::pair<double, double>> positions{{30, 0}, {10, 50}, {40, 0}, {20, 50}};
    for (std::size_t i = 0; i < 4; ++i) {
        const LightGraph& line = graphs[2 + i];
        QCOMPARE(line.id, expected[i].first);
        QCOMPARE(line.name, expected[i].second);
        QCOMPARE(line.points.size(), std::size_t(1));
        QCOMPARE(line.points[0].id, PointId(31 + i));
        QCOMPARE(line.points[0].lampId, std::uint64_t(31 + i));
        QCOMPARE(line.points[0].x, positions[i].first);
        QCOMPARE(line.points[0].y, positions[i].second);
        // Lamp 2 is only part of the curve line, so its copies have no curve to follow.
        QVERIFY(!line.bezier);
    }
    // The originals stay where they were.
    QCOMPARE(graphs[0], curveLine());
}

void TestLampArrayEdit::polarArrayOfCurveLineTurnsCurves()
{
    ProjectDocument document = twoLineDocument();
    QCOMPARE(run(document, Ids{1, 2, 3}, polar(4)), QString());

    const LightGraphList& graphs = *document.graphs;
    QCOMPARE(graphs.size(), std::size_t(5));
    // Turned about the origin by 90, 180 and 270 degrees: (x, 0) goes to (0, x), (-x, 0), (0, -x).
    const double c[] = {0, -1, 0};
    // Sine and cosine of 90, 180 and 270 degrees are written out as exact numbers, so the
    // expectation does not depend on the same rounding as the code under test.
    const double s[] = {1, 0, -1};
    for (std::size_t k = 0; k < 3; ++k) {
        const LightGraph& line = graphs[2 + k];
        QVERIFY(line.bezier);
        QCOMPARE(line.bezier->nodes.size(), std::size_t(2));
        const BezierNode& first = line.bezier->nodes[0];
        // For k = 0 the node (10, 0) with handles at x = 9 and 11 becomes (0, 10) with handles at
        // (0, 9) and (0, 11).
        QVERIFY2(sameNode(first, 10 * c[k], 10 * s[k], 9 * c[k], 9 * s[k], 11 * c[k], 11 * s[k]),
                 qPrintable(QStringLiteral("copy %1: (%2, %3)").arg(k + 1).arg(first.x).arg(first.y)));
        QVERIFY(near(line.points[2].x, 30 * c[k]) && near(line.points[2].y, 30 * s[k]));
        // The lamp radius and the edge gap are lengths, so a turn leaves them as they are.
        QCOMPARE(line.bezier->lampRadius, 1.0);
        QCOMPARE(line.bezier->edgeGap, 8.0);
    }
}

void TestLampArrayEdit::partialCurveLineLosesCurveInCopies()
{
    ProjectDocument document = twoLineDocument();
    // Lamps 1 and 3 are the ends of the curve, but lamp 2 is missing. A copy keeps the curve only
    // if the whole line is selected, not merely the lamps at its nodes.
    QCOMPARE(run(document, Ids{1, 3}, polar(4)), QString());

    const LightGraphList& graphs = *document.graphs;
    QCOMPARE(graphs.size(), std::size_t(5));
    for (std::size_t k = 2; k < 5; ++k) {
        QVERIFY(!graphs[k].bezier);
        QCOMPARE(graphs[k].points.size(), std::size_t(2));
    }
    // Not a path array: the source line keeps its curve.
    QVERIFY(graphs[0].bezier);
}

void TestLampArrayEdit::onlyEdgesBetweenSelectedLampsAreCopied()
{
    ProjectDocument document = twoLineDocument();
    LightGraph& line = document.mutableGraphs()[0];
    const Color red{255, 0, 0, 255, 0};
    // Edges 1-2 (chain), 2-3 (chain) and 3-1 in red.
    line.edges.push_back(LightEdge{3, 1, red});

    // Without lamp 2 the edges 1-2 and 2-3 each lose an end and are dropped. Lamps 1 and 3 are not
    // chained anew; only the edge that already joined them is copied.
    QCOMPARE(run(document, Ids{1, 3}, rectangular(1, 2)), QString());

    const LightGraph& copy = document.graphs->back();
    QCOMPARE(copy.points.size(), std::size_t(2));
    const PointId first = copy.points[0].id;
    const PointId last = copy.points[1].id;
    // The copied edge keeps its direction, from the later lamp to the first, and its red colour.
    // Its ends are the new point ids, not those of the source line.
    QCOMPARE(copy.edges, (std::vector<LightEdge>{LightEdge{last, first, red}}));
}

void TestLampArrayEdit::pathArrayMovesSelectionToPathStart_data()
{
    QTest::addColumn<Ids>("selection");
    QTest::addColumn<bool>("curveKept");

    QTest::newRow("whole curve line") << Ids{1, 2, 3} << true;
    QTest::newRow("part of the curve line") << Ids{1, 2} << false;
}

void TestLampArrayEdit::pathArrayMovesSelectionToPathStart()
{
    QFETCH(Ids, selection);
    QFETCH(bool, curveKept);

    // The base point is the first lamp, so it lands on the path start (100, 0).
    ProjectDocument document = twoLineDocument();
    PointArrayParameters parameters = pathArray(3);
    // The base point is what the path placements refer to. The first placement therefore shifts
    // the selection by 100 - 10 = 90 in x.
    parameters.baseX = 10;
    QCOMPARE(run(document, selection, parameters), QString());

    const LightGraphList& graphs = *document.graphs;
    // Of the three items the first is the moved original, so only two lines are added to the two
    // that exist.
    QCOMPARE(graphs.size(), std::size_t(4));
    const LightGraph& source = graphs[0];
    QCOMPARE(source.points[0].x, 100.0);
    QCOMPARE(source.points[1].x, 110.0);
    // An unselected lamp stays where it was.
    QCOMPARE(source.points[2].x, curveKept ? 120.0 : 30.0);
    // A path array also moves the source, so a curve line that is only partly moved loses its
    // curve, unlike in a rectangular or polar array. Moved as a whole, it carries the curve along.
    QCOMPARE(bool(source.bezier), curveKept);
    if (curveKept)
        QVERIFY(sameNode(source.bezier->nodes[1], 120, 0, 119, 0, 121, 0));
    // Copies go to the later placements (100, 15) and (100, 30) from the lamps' old positions.
    QCOMPARE(graphs[2].points[0].x, 100.0);
    QCOMPARE(graphs[2].points[0].y, 15.0);
    // Lamp 2 starts 10 to the right of the base point, so the last copy puts it at 100 + 10.
    // Measured from its moved position instead, it would end up 90 further right.
    QCOMPARE(graphs[3].points[1].x, 110.0);
    QCOMPARE(graphs[3].points[1].y, 30.0);
    QCOMPARE(bool(graphs[3].bezier), curveKept);
}

void TestLampArrayEdit::copiesStayOnSourceLayersUnwired()
{
    ProjectDocument document = twoLineDocument();
    setLayer(document, "upper", true, false);
    setLayer(document, "active", true, false);
    // The active layer differs from both source layers, so a copy placed on the active layer would
    // be noticed.
    document.mutableLayerSettings().activeLampLayerId = "active";
    document.mutableGraphs()[1].layerId = "upper";
    ControllerRecord controller;
    controller.key = "c1";
    controller.portRoutes = {{1, 2, 3, 11, 12}};
    document.mutableControllers() = {controller};

    QCOMPARE(run(document, Ids{3, 11}, rectangular(1, 2)), QString());

    const LightGraphList& graphs = *document.graphs;
    // The first line was never given a layer, so its copy has the default lamp layer's id.
    QCOMPARE(graphs[2].layerId, std::string("lamps-default"));
    QCOMPARE(graphs[3].layerId, std::string("upper"));
    for (std::size_t i = 2; i < 4; ++i) {
        QCOMPARE(graphs[i].controllerIndex, 0);
        QCOMPARE(graphs[i].portIndex, 0);
    }
    // The routes still name just the five old lamps: arraying does not connect the copies to a
    // port.
    QCOMPARE(document.controllers->front().portRoutes, controller.portRoutes);
}

void TestLampArrayEdit::nameSuffixRepeats()
{
    ProjectDocument document = twoLineDocument();
    QCOMPARE(run(document, Ids{11}, rectangular(1, 2)), QString());
    // The new lamp id is read back from the last line, where copies are appended, and selected for
    // the second array.
    const std::uint64_t copied = document.graphs->back().points[0].lampId;
    QCOMPARE(run(document, Ids{copied}, rectangular(1, 2)), QString());
    QCOMPARE(document.graphs->back().name, std::string("第二 · 阵列 · 阵列"));
}

void TestLampArrayEdit::copiesShowSourceColoursInEveryFrame()
{
    ProjectDocument document = twoLineDocument();
    addFrames(document, 10);
    const std::vector<AnimationFrame> before = document.effects[0].frames;

    // Lamps 3 (slot 2) and 12 (slot 4), two copies each.
    QCOMPARE(run(document, Ids{12, 3}, rectangular(1, 3)), QString());

    // Five lamps plus two lamps times two copies give nine.
    QCOMPARE(lineLampCount(document), std::uint64_t(9));
    // Source slot for each new slot 5 to 8. The pair repeats per placement in line order, although
    // the selection named lamp 12 first.
    const std::vector<std::uint8_t> sourceSlots{2, 4, 2, 4};
    std::shared_ptr<const std::vector<std::int64_t>> sharedMap;
    for (std::size_t f = 0; f < 10; ++f) {
        const FrameColorRef& colors = document.effects[0].frames[f].colors;
        const ColorRead read = colors.colors();
        QCOMPARE(read->size(), std::size_t(9));
        for (std::uint8_t i = 0; i < 5; ++i)
            QCOMPARE((*read)[i], (Color{std::uint8_t(f), i, 7, 255, 0}));
        for (std::size_t i = 0; i < 4; ++i)
            QCOMPARE((*read)[5 + i], (Color{std::uint8_t(f), sourceSlots[i], 7, 255, 0}));

        // The frame refers to its old colours through one shared slot map; no colour list was copied.
        const auto* mapped = dynamic_cast<const MappedSource*>(colors.source.get());
        QVERIFY(colors.isSourceBacked() && mapped);
        // Compares pointers, not colours: the frame must still hold the very list it had before
        // the array.
        QCOMPARE(mapped->upstream.resident, before[f].colors.resident);
        if (f == 0)
            sharedMap = mapped->lampSlots;
        // This too compares pointers. The first frame supplies the map, and each later frame must
        // use the same object, so the cost of the map does not grow with the number of frames.
        QCOMPARE(mapped->lampSlots, sharedMap);
    }
}

void TestLampArrayEdit::largestArrayOfTwoLamps_data()
{
    QTest::addColumn<int>("placements");
    QTest::addColumn<QString>("error");

    // The original is not counted as new: 150 000 copies of two lamps add exactly 300 000. One
    // more placement makes it 300 002.
    QTest::newRow("150 001 placements") << 150001 << QString();
    QTest::newRow("150 002 placements") << 150002 << QStringLiteral("单次阵列新增灯数不能超过300000，请减少份数。");
}

void TestLampArrayEdit::largestArrayOfTwoLamps()
{
    QFETCH(int, placements);
    QFETCH(QString, error);

    ProjectDocument document;
    document.mutableGraphs() = {numberedLine(1, 2)};
    // A spacing of 1 keeps the farthest copy near x = 150 000, well inside the coordinate limit,
    // so only the lamp count can refuse.
    QCOMPARE(run(document, Ids{1, 2}, rectangular(1, placements, 1)), error);
    // On refusal the project must still have its two lamps, so the limit is checked before lines
    // are added.
    QCOMPARE(lineLampCount(document), std::uint64_t(error.isEmpty() ? 300002 : 2));
}

// The test class is declared in a .cpp file, so the code that moc generates for it has to be
// included below, after the class is complete.
ORVANE_TEST_GUILESS_MAIN(TestLampArrayEdit)
#include "tst_lamparrayedit.moc"
