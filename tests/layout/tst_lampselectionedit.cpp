// Moving, turning, mirroring, copying and deleting selected lamps.
#include "layout/LampSelectionEdit.h"

#include "support/DocumentBuilders.h"
#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

// Needed for the document and selection columns of the data tables, since QTest passes row values
// through QVariant.
Q_DECLARE_METATYPE(orvane::ProjectDocument)
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

namespace {

using Ids = std::vector<std::uint64_t>;
using Positions = QList<QPointF>;

const QString Coordinates = QStringLiteral("坐标或参数必须是有限数值，绝对值不超过 1e9。");
// Moving, copying and deleting refuse a closed layer with the same text, so both refusal tables
// share it.
const QString LayerLocked = QStringLiteral("接线或编辑范围包含隐藏或锁定图层的灯。");
// The colour expected for copied lamps in existing frames. The colours from addFrames have 9 as
// their third value, so none of them can be mistaken for it.
const Color Black{0, 0, 0, 255, 0};

// Both handles are offset from the node in x and in y. After a plain move the expected node can
// simply be rebuilt at the new place, for example node(25, 0) for node(20, 0) moved by 5.
BezierNode node(double x, double y)
{
    BezierNode n;
    n.x = x;
    n.y = y;
    n.inX = x - 1;
    n.inY = y + 1;
    n.outX = x + 1;
    n.outY = y - 1;
    return n;
}

// Line 1: a curve line of lamps 1, 2, 3 at (0,0), (10,0), (20,0). Line 2: lamps 4, 5 at (0,10), (10,10).
ProjectDocument twoLineDocument()
{
    ProjectDocument document;
    LightGraph curve = lampLine(1, {lamp(1, 1, 0, 0), lamp(2, 2, 10, 0), lamp(3, 3, 20, 0)});
    curve.edges = chainEdges(curve.points);
    BezierPath path;
    path.nodes = {node(0, 0), node(20, 0)};
    path.lampRadius = 1;
    path.edgeGap = 8;
    curve.bezier = path;
    LightGraph second = lampLine(2, {lamp(1, 4, 0, 10), lamp(2, 5, 10, 10)});
    second.edges = chainEdges(second.points);
    document.mutableGraphs() = {curve, second};
    return document;
}

// Adds a layer but neither moves a line onto it nor makes it active. The tests do that themselves
// by setting layerId or activeLampLayerId.
void addLayer(ProjectDocument& document, const std::string& id, bool visible, bool locked)
{
    DesignLayer layer = LayerSettings::defaultLampLayer();
    layer.id = id;
    layer.visible = visible;
    layer.locked = locked;
    document.mutableLayerSettings().layers.push_back(layer);
}

// One effect; lamp slot i of frame f reads (f, i, 9, 255, 0).
void addFrames(ProjectDocument& document, std::size_t frames)
{
    // Call this after the lines are complete, since the frame length is the lamp count at this
    // moment.
    const std::uint64_t lamps = lineLampCount(document);
    EffectRecord effect;
    for (std::size_t f = 0; f < frames; ++f) {
        auto colors = std::make_shared<std::vector<Color>>();
        // The slot number is stored in the second value, which lets the copy and delete tests read
        // from a colour which lamp it first belonged to.
        for (std::uint64_t i = 0; i < lamps; ++i)
            colors->push_back(Color{std::uint8_t(f), std::uint8_t(i), 9, 255, 0});
        effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(std::move(colors))});
    }
    document.effects.push_back(std::move(effect));
}

// Returns the colours as a plain vector, whether the frame holds its own list or refers to another
// source. A missing effect or frame makes at() throw instead of reading past the end.
std::vector<Color> frameColors(const ProjectDocument& document, std::size_t frame)
{
    const ColorRead read = document.effects.at(0).frames.at(frame).colors.colors();
    return std::vector<Color>(read->begin(), read->end());
}

// Turns the optional refusal into a string: empty means the document was changed or needed no
// change. The angle is in degrees and the document is edited in place.
QString transform(ProjectDocument& document, const Ids& ids, bool mirror, bool copy, double dx, double dy, double angle)
{
    const std::optional<std::string> error = transformSelectedLamps(document, ids, mirror, copy, dx, dy, angle);
    return error ? QString::fromStdString(*error) : QString();
}

QString remove(ProjectDocument& document, const Ids& ids)
{
    const std::optional<std::string> error = deleteSelectedLamps(document, ids);
    return error ? QString::fromStdString(*error) : QString();
}

// Used where a turn through sine and cosine leaves small rounding errors. Plain moves in these
// tests use whole numbers and are mostly compared exactly.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

} // namespace

// The _data slots feed the tests of the same name one row at a time. Each test builds or fetches
// its own document, so the order of the slots does not matter.
class TestLampSelectionEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transformRefusals_data();
    void transformRefusals();
    void transformMovesAboutTheCentre_data();
    void transformMovesAboutTheCentre();
    void moveCarriesOrDropsTheCurve_data();
    void moveCarriesOrDropsTheCurve();
    void moveKeepsFrames();
    void copyMakesOneLineInProjectOrder();
    void copyKeepsCurveOfExactlyOneCurveLine_data();
    void copyKeepsCurveOfExactlyOneCurveLine();
    void copyRefusesWhenProjectIsFull();
    void deleteRefusals_data();
    void deleteRefusals();
    void deleteMiddleLampRechainsItsLine();
    void deleteWholeLineClearsRoutes();
    void deleteLeavesOtherLinesEdgesAlone();
    void deleteOfUnknownIdsChangesNothing();
    void deleteKeepsColoursOfRemainingLamps();
};

void TestLampSelectionEdit::transformRefusals_data()
{
    QTest::addColumn<ProjectDocument>("document");
    QTest::addColumn<Ids>("selection");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QString>("error");

    const ProjectDocument plain = twoLineDocument();
    const double inf = std::numeric_limits<double>::infinity();
    // Only the second line is on the locked layer, so lamp 1 is editable and lamp 4 is not.
    ProjectDocument lockedLine = twoLineDocument();
    addLayer(lockedLine, "locked", true, true);
    lockedLine.mutableGraphs()[1].layerId = "locked";
    // The lines stay on the open default layer and only the active layer is hidden. This separates
    // the check on where lamps come from from the check on where copies go.
    ProjectDocument hiddenActive = twoLineDocument();
    addLayer(hiddenActive, "hidden", false, false);
    hiddenActive.mutableLayerSettings().activeLampLayerId = "hidden";

    QTest::newRow("empty selection") << plain << Ids{} << false << 0.0 << 0.0 << QStringLiteral("请先选择灯点。");
    // One lamp on a closed layer refuses the whole selection, even with a zero offset and angle.
    QTest::newRow("lamp on a locked layer") << lockedLine << Ids{1, 4} << false << 0.0 << 0.0 << LayerLocked;
    // A copy is placed on the active layer, so that layer must be visible and unlocked.
    QTest::newRow("copy to a hidden active layer")
        << hiddenActive << Ids{1} << true << 0.0 << 0.0 << QStringLiteral("当前布灯图层已隐藏或锁定。");
    // A move leaves lamps on their own layers, so the state of the active layer does not matter.
    QTest::newRow("move to a hidden active layer is fine")
        << hiddenActive << Ids{1} << false << 1.0 << 0.0 << QString();
    // The offset itself is over the limit, whatever lamp it is applied to.
    QTest::newRow("offset 1e9 + 1") << plain << Ids{1} << false << 1e9 + 1 << 0.0 << Coordinates;
    QTest::newRow("angle not finite") << plain << Ids{1} << false << 0.0 << inf << Coordinates;
    // The offset 1e9 - 10 is allowed by itself. Lamp 3 stands at x = 20 and would arrive at 1e9 +
    // 10, so the results must be checked as well as the parameters.
    QTest::newRow("lamp carried beyond 1e9") << plain << Ids{3} << false << 1e9 - 10 << 0.0 << Coordinates;
    QTest::newRow("copy carried beyond 1e9") << plain << Ids{3} << true << 1e9 - 10 << 0.0 << Coordinates;
    // None of the selected ids exists, so nothing is left to move and the call refuses. Deleting
    // unknown ids, by contrast, succeeds without a change.
    QTest::newRow("deleted lamps") << plain << Ids{40, 41} << false << 1.0 << 0.0
                                   << QStringLiteral("选中的灯点已不存在。");
    // A single copy needs one id, yet it is refused with 300 001 ids still left: the check keeps a
    // fixed reserve, not just the ids this copy uses.
    QTest::newRow("lamp ids run out") <<
        [] {
            ProjectDocument document;
            document.mutableGraphs() = {lampLine(1, {lamp(1, std::numeric_limits<std::uint64_t>::max() - 300001)})};
            return document;
        }() << Ids{std::numeric_limits<std::uint64_t>::max() - 300001}
                                      << true << 1.0 << 0.0 << QStringLiteral("灯身份编号已耗尽。");
    // One id lower than the row above is accepted, which fixes the exact edge of that reserve.
    QTest::newRow("lamp ids just enough") <<
        [] {
            ProjectDocument document;
            document.mutableGraphs() = {lampLine(1, {lamp(1, std::numeric_limits<std::uint64_t>::max() - 300002)})};
            return document;
        }() << Ids{std::numeric_limits<std::uint64_t>::max() - 300002}
                                          << true << 1.0 << 0.0 << QString();
    // A copy line after the last signed 32-bit line id would get a negative id.
    QTest::newRow("copy after the last line id") << [] {
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(2147483647, {lamp(1, 1)})};
        return document;
    }() << Ids{1} << true << 1.0 << 0.0 << QStringLiteral("造型编号已耗尽。");
    // The same line id is no obstacle to a move, because a move makes no new line.
    QTest::newRow("move after the last line id") << [] {
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(2147483647, {lamp(1, 1)})};
        return document;
    }() << Ids{1} << false << 1.0 << 0.0 << QString();
}

void TestLampSelectionEdit::transformRefusals()
{
    QFETCH(ProjectDocument, document);
    QFETCH(Ids, selection);
    QFETCH(bool, copy);
    QFETCH(double, dx);
    QFETCH(double, angle);
    QFETCH(QString, error);

    // Mirroring is off and dy is 0, so a refused coordinate can only come from dx or the angle.
    QCOMPARE(transform(document, selection, false, copy, dx, 0, angle), error);
}

void TestLampSelectionEdit::transformMovesAboutTheCentre_data()
{
    // The lamps stand at (0, 0) and (2, 0), so each row turns or mirrors them about the centre (1,
    // 0).
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<Positions>("expected");

    // Seen from the centre the first lamp is at (-1, 0). A turn of 90 degrees takes it to (0, -1),
    // which is (1, -1) in the project.
    QTest::newRow("turned 90 degrees") << false << 90.0 << QPointF() << Positions{QPointF(1, -1), QPointF(1, 1)};
    // Mirroring flips x about the centre, so the two lamps trade places and y is unchanged.
    QTest::newRow("mirrored") << true << 0.0 << QPointF() << Positions{QPointF(2, 0), QPointF(0, 0)};
    QTest::newRow("moved") << false << 0.0 << QPointF(3, -4) << Positions{QPointF(3, -4), QPointF(5, -4)};
    // Mirroring comes before the turn: (0,0) mirrors to (2,0), which turns to (1,1).
    QTest::newRow("mirrored, then turned") << true << 90.0 << QPointF(0, 5) << Positions{QPointF(1, 6), QPointF(1, 4)};
}

void TestLampSelectionEdit::transformMovesAboutTheCentre()
{
    QFETCH(bool, mirror);
    QFETCH(double, angle);
    QFETCH(QPointF, offset);
    QFETCH(Positions, expected);

    ProjectDocument document;
    document.mutableGraphs() = {lampLine(1, {lamp(1, 1, 0, 0), lamp(2, 2, 2, 0)})};
    // The ids are given in reverse, but the positions are then checked in line order: each lamp
    // gets its own result whatever the order of the selection.
    QCOMPARE(transform(document, Ids{2, 1}, mirror, false, offset.x(), offset.y(), angle), QString());

    const std::vector<LightPoint>& points = document.graphs->front().points;
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(near(points[i].x, expected[i].x()) && near(points[i].y, expected[i].y()),
                 qPrintable(QStringLiteral("lamp %1 at (%2, %3)").arg(i).arg(points[i].x).arg(points[i].y)));
    }
}

void TestLampSelectionEdit::moveCarriesOrDropsTheCurve_data()
{
    QTest::addColumn<Ids>("selection");
    QTest::addColumn<bool>("curveKept");

    // All three lamps are named out of order, so "the whole line is selected" must be decided by
    // membership, not by sequence.
    QTest::newRow("every lamp of the curve line") << Ids{3, 1, 2} << true;
    QTest::newRow("part of the curve line") << Ids{1, 2} << false;
}

void TestLampSelectionEdit::moveCarriesOrDropsTheCurve()
{
    QFETCH(Ids, selection);
    QFETCH(bool, curveKept);

    ProjectDocument document = twoLineDocument();
    QCOMPARE(transform(document, selection, false, false, 5, 0, 0), QString());

    const LightGraph& line = document.graphs->front();
    QCOMPARE(bool(line.bezier), curveKept);
    if (curveKept) {
        const BezierNode& last = line.bezier->nodes[1];
        // The node (20, 0) and its handles all move by 5. The comparison is exact because nothing
        // is turned.
        QCOMPARE(last, node(25, 0));
    }
    QCOMPARE(line.points[0].x, 5.0);
    // Lamp 3 is not part of the second row's selection, so it stays at 20 and the curve no longer
    // fits the lamps.
    QCOMPARE(line.points[2].x, curveKept ? 25.0 : 20.0);
    // Edges and the other line stay as they were.
    QCOMPARE(line.edges, chainEdges(line.points));
    // A freshly built document serves as the reference for the line that was not selected.
    QCOMPARE(document.graphs->back(), twoLineDocument().graphs->back());
}

void TestLampSelectionEdit::moveKeepsFrames()
{
    ProjectDocument document = twoLineDocument();
    addFrames(document, 3);
    const std::vector<AnimationFrame> before = document.effects[0].frames;

    // Mirror, turn and offset together, on lamps of two lines: a move changes neither the number
    // nor the order of lamps, so the frames need no work.
    QCOMPARE(transform(document, Ids{2, 4}, true, false, 1, 1, 30), QString());

    for (std::size_t f = 0; f < 3; ++f)
        QCOMPARE(document.effects[0].frames[f].colors.resident, before[f].colors.resident);
}

void TestLampSelectionEdit::copyMakesOneLineInProjectOrder()
{
    // Lamps 5, 1 and 3 from two lines; the active layer is another lamp layer.
    ProjectDocument document = twoLineDocument();
    // The new layer is neither line's own, so the copy's layer can only have come from the active
    // layer.
    addLayer(document, "active", true, false);
    document.mutableLayerSettings().activeLampLayerId = "active";
    // Lamp 5 gets its own label and colour, so the test can see that a copy keeps more than the
    // position.
    document.mutableGraphs()[1].points[1].label = "标签";
    document.mutableGraphs()[1].points[1].color = Color{1, 2, 3, 4, 5};
    addFrames(document, 2);
    ControllerRecord controller;
    controller.key = "c";
    controller.portRoutes = {{1, 2, 3, 4, 5}};
    document.mutableControllers() = {controller};

    // The selection order 5, 1, 3 differs from project order on purpose. No turn is applied, so
    // each copy is simply 100 higher in y than its source.
    QCOMPARE(transform(document, Ids{5, 1, 3}, false, true, 0, 100, 0), QString());

    QCOMPARE(document.graphs->size(), std::size_t(3));
    const LightGraph& copy = document.graphs->back();
    // All the copies go into one new line, although the sources are on two. It takes the id after
    // the largest one, 2.
    QCOMPARE(copy.id, 3);
    // The name is fixed and does not mention the source lines, unlike the suffix an array adds.
    QCOMPARE(copy.name, std::string("副本"));
    QCOMPARE(copy.layerId, std::string("active"));
    QCOMPARE(copy.controllerIndex, 0);
    QCOMPARE(copy.portIndex, 0);
    QVERIFY(!copy.bezier);
    QCOMPARE(copy.points.size(), std::size_t(3));
    // Project lamp order: 1, 3, then 5; numbered from the identity base 5.
    const double xs[] = {0, 20, 10};
    // Lamps 1 and 3 start at y = 0 and lamp 5 at y = 10, which gives 100, 100 and 110.
    const double ys[] = {100, 100, 110};
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(copy.points[i].id, PointId(6 + i));
        QCOMPARE(copy.points[i].lampId, std::uint64_t(6 + i));
        QVERIFY(near(copy.points[i].x, xs[i]) && near(copy.points[i].y, ys[i]));
    }
    QCOMPARE(copy.points[2].label, std::string("标签"));
    QCOMPARE(copy.points[2].color, (Color{1, 2, 3, 4, 5}));
    // The copies are chained in their new order, so lamps 3 and 5 become neighbours although no
    // edge joined them before.
    QCOMPARE(copy.edges, chainEdges(copy.points));
    QCOMPARE(copy.edges.size(), std::size_t(2));
    // The sources stay, no port route names the copies, and the copies read black in every frame.
    QCOMPARE(*document.graphs->front().bezier, *twoLineDocument().graphs->front().bezier);
    QCOMPARE(document.controllers->front().portRoutes, controller.portRoutes);
    for (std::size_t f = 0; f < 2; ++f) {
        const std::vector<Color> colors = frameColors(document, f);
        QCOMPARE(colors.size(), std::size_t(8));
        // Slot 4 belongs to lamp 5, the last of the old lamps. It must keep its colour while the
        // three new slots 5 to 7 are added behind it.
        QCOMPARE(colors[4], (Color{std::uint8_t(f), 4, 9, 255, 0}));
        QCOMPARE(colors[5], Black);
        QCOMPARE(colors[7], Black);
    }
}

void TestLampSelectionEdit::copyKeepsCurveOfExactlyOneCurveLine_data()
{
    QTest::addColumn<Ids>("selection");
    QTest::addColumn<bool>("curveCopied");

    QTest::newRow("exactly the curve line's lamps") << Ids{1, 2, 3} << true;
    // Covering the curve line is not enough: with lamp 4 the new line holds a lamp that the curve
    // does not belong to, so the copy has none.
    QTest::newRow("one lamp more") << Ids{1, 2, 3, 4} << false;
    QTest::newRow("one lamp less") << Ids{1, 2} << false;
}

void TestLampSelectionEdit::copyKeepsCurveOfExactlyOneCurveLine()
{
    QFETCH(Ids, selection);
    QFETCH(bool, curveCopied);

    ProjectDocument document = twoLineDocument();
    // The offset of 7 separates copy and source: the copied nodes must be at 7 and 27 while the
    // source's stay at 0 and 20.
    QCOMPARE(transform(document, selection, false, true, 7, 0, 0), QString());

    const LightGraph& copy = document.graphs->back();
    QCOMPARE(bool(copy.bezier), curveCopied);
    if (curveCopied) {
        QCOMPARE(copy.bezier->nodes[0], node(7, 0));
        QCOMPARE(copy.bezier->nodes[1], node(27, 0));
        QCOMPARE(copy.bezier->lampRadius, 1.0);
    }
    // The source keeps its curve where it was.
    QCOMPARE(document.graphs->front(), twoLineDocument().graphs->front());
}

void TestLampSelectionEdit::copyRefusesWhenProjectIsFull()
{
    // 1 999 997 background lamps and five line lamps: two copies fit, three do not.
    ProjectDocument document = twoLineDocument();
    // 1 999 993 background points and five line lamps make 1 999 998, so there is room for two
    // more up to 2 000 000.
    document.mutableBackgroundPoints().resize(1999993);
    // Three copies would make 2 000 001. The refusal must leave the document as it was, since the
    // next call uses the same one.
    QCOMPARE(transform(document, Ids{1, 2, 3}, false, true, 1, 0, 0), QStringLiteral("复制将超过工程容量。"));
    // Two copies fill the project to exactly 2 000 000, which is still allowed.
    QCOMPARE(transform(document, Ids{1, 2}, false, true, 1, 0, 0), QString());
}

void TestLampSelectionEdit::deleteRefusals_data()
{
    QTest::addColumn<ProjectDocument>("document");
    QTest::addColumn<Ids>("selection");
    QTest::addColumn<QString>("error");

    ProjectDocument hidden = twoLineDocument();
    addLayer(hidden, "hidden", false, false);
    hidden.mutableGraphs()[0].layerId = "hidden";

    QTest::newRow("empty selection") << twoLineDocument() << Ids{} << QStringLiteral("请先选择灯点。");
    // Lamp 4 could be deleted, but lamp 2 is on the hidden layer, so the whole request is refused.
    QTest::newRow("lamp on a hidden layer") << hidden << Ids{4, 2} << LayerLocked;
}

void TestLampSelectionEdit::deleteRefusals()
{
    QFETCH(ProjectDocument, document);
    QFETCH(Ids, selection);
    QFETCH(QString, error);

    QCOMPARE(remove(document, selection), error);
}

void TestLampSelectionEdit::deleteMiddleLampRechainsItsLine()
{
    ProjectDocument document = twoLineDocument();
    QCOMPARE(remove(document, Ids{2}), QString());

    const LightGraph& line = document.graphs->front();
    QCOMPARE(line.points.size(), std::size_t(2));
    QCOMPARE(line.points[1].lampId, std::uint64_t(3));
    // Both old edges ended at lamp 2. Dropping them alone would leave the line in two pieces, so
    // the remaining points 1 and 3 are joined by a new chain edge.
    QCOMPARE(line.edges, (std::vector<LightEdge>{LightEdge{1, 3, LayoutLimits::ChainEdgeColor}}));
    // Losing one lamp is enough for the line to lose its curve.
    QVERIFY(!line.bezier);
}

void TestLampSelectionEdit::deleteWholeLineClearsRoutes()
{
    ProjectDocument document = twoLineDocument();
    ControllerRecord first;
    first.key = "a";
    first.portCount = 2;
    // Lamps 4 and 5 stand on both sides of lamp 1, and lamp 5 also occurs on the second
    // controller, so every port of every controller has to be searched.
    first.portRoutes = {{4, 1, 5}, {2}};
    ControllerRecord second;
    second.key = "b";
    second.portRoutes = {{3, 5}};
    document.mutableControllers() = {first, second};

    QCOMPARE(remove(document, Ids{5, 4}), QString());

    // A line that loses its last lamp is removed, not kept empty.
    QCOMPARE(document.graphs->size(), std::size_t(1));
    QCOMPARE(document.graphs->front().id, 1);
    // Deleted lamps leave no gap in a route: {4, 1, 5} closes up to {1}, and the other port is
    // untouched.
    QCOMPARE((*document.controllers)[0].portRoutes, (std::vector<PortRoute>{{1}, {2}}));
    QCOMPARE((*document.controllers)[1].portRoutes, (std::vector<PortRoute>{{3}}));
}

void TestLampSelectionEdit::deleteLeavesOtherLinesEdgesAlone()
{
    // A closed ring keeps its closing edge and a line drawn without edges stays without them.
    ProjectDocument document = twoLineDocument();
    LightGraph ring = lampLine(3, {lamp(1, 6, 0, 20), lamp(2, 7, 10, 20), lamp(3, 8, 5, 30)});
    ring.edges = chainEdges(ring.points);
    // This edge is not part of a plain chain, so rebuilding the ring's edges from its points would
    // lose it.
    ring.edges.push_back(LightEdge{3, 1, LayoutLimits::ChainEdgeColor});
    LightGraph loose = lampLine(4, {lamp(1, 9, 0, 40), lamp(2, 10, 10, 40)});
    document.mutableGraphs().push_back(ring);
    document.mutableGraphs().push_back(loose);

    QCOMPARE(remove(document, Ids{1}), QString());

    QCOMPARE((*document.graphs)[2], ring);
    QCOMPARE((*document.graphs)[3], loose);
    QCOMPARE((*document.graphs)[1], twoLineDocument().graphs->back());
}

void TestLampSelectionEdit::deleteOfUnknownIdsChangesNothing()
{
    ProjectDocument document = twoLineDocument();
    document.mutableGraphs()[1].edges.clear();
    addFrames(document, 1);
    const ProjectDocument before = document;

    QCOMPARE(remove(document, Ids{77, 78}), QString());

    QCOMPARE(*document.graphs, *before.graphs);
    // The frame must still hold the same colour list, compared by pointer, not an equal copy.
    QCOMPARE(document.effects[0].frames[0].colors.resident, before.effects[0].frames[0].colors.resident);
}

void TestLampSelectionEdit::deleteKeepsColoursOfRemainingLamps()
{
    ProjectDocument document = twoLineDocument();
    addFrames(document, 2);

    // Lamps 2 and 4 are slots 1 and 3, one on each line, so the colours are removed from two
    // separate places.
    QCOMPARE(remove(document, Ids{2, 4}), QString());

    for (std::size_t f = 0; f < 2; ++f) {
        // Converted beforehand because the braces around the Color values do not allow a narrowing
        // conversion from std::size_t.
        const auto frame = std::uint8_t(f);
        // The second value is the slot before the deletion. Reading 0, 2, 4 shows that the colours
        // moved up together with their lamps; cutting two off the end would give 0, 1, 2.
        QCOMPARE(frameColors(document, f), (std::vector<Color>{Color{frame, 0, 9, 255, 0}, Color{frame, 2, 9, 255, 0},
                                                               Color{frame, 4, 9, 255, 0}}));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestLampSelectionEdit)
#include "tst_lampselectionedit.moc"
