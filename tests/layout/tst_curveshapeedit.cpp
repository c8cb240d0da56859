// Reshaping a curve line: kept identities, wiring and colours, added and removed lamps, refusals.
#include "layout/CurveShapeEdit.h"

#include "support/DocumentBuilders.h"
#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <QtTest>

#include <functional>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

using DocumentEdit = std::function<void(ProjectDocument&)>;
// Lets QTest store the function in a QVariant, which addColumn and QFETCH need. The macro has to
// stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(DocumentEdit)

namespace {

using Ids = std::vector<std::uint64_t>;

constexpr std::uint64_t MaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr int CurveLineId = 5;
constexpr std::size_t CurveLineIndex = 1;

// The tests compare whole messages, so these texts must match the ones updateCurveShape returns
// character for character.
const QString MissingLineText = QStringLiteral("选中的曲线造型已不存在。");
const QString LayerText = QStringLiteral("曲线所在图层已隐藏或锁定。");
const QString CapacityText = QStringLiteral("曲线编辑将超过工程灯数上限。");
const QString LampIdsText = QStringLiteral("灯身份编号已耗尽。");
const QString ColorCapacityText = QStringLiteral("新造型将超过动画颜色容量，请减少灯数或帧数。");
const QString NodeCountText = QStringLiteral("连续贝塞尔须包含2到2048个节点。");
const QString ZeroLengthText = QStringLiteral("曲线路径长度必须大于零。");

// The colour expected of a lamp that the reshape adds. Its slots in the existing effect frames are
// expected to be Black instead.
const Color White{255, 255, 255, 255, 0};
const Color Black{0, 0, 0, 255, 0};

// A straight curve from (0, 0) to (length, 0) with lamp radius 0.5: one lamp per unit at the pitch.
BezierPath straightCurve(double length)
{
    BezierPath path;
    // The numbers of each node repeat its own position, so the path has no bend. With the pitch at
    // 1, a length of n holds n + 1 lamps: 9 gives 10 lamps at x = 0 to 9.
    path.nodes = {BezierNode{0, 0, 0, 0, 0, 0, 0}, BezierNode{length, 0, length, 0, length, 0, 0}};
    path.lampRadius = 0.5;
    return path;
}

Color shade(std::uint8_t value)
{
    // The sums are ints, and brace initialisation refuses to narrow them without the casts.
    return Color{value, std::uint8_t(value + 1), std::uint8_t(value + 2), 255, 0};
}

// Line 1 with lamps 1 and 2, then curve line 5 of 10 lamps (point ids 11..20, lamp ids 101..110,
// each with its own colour, label, row and column) on the default layer. Port 0 of the controller
// routes lamp 1, the curve's lamps and lamp 2; one effect has two frames that give slot i the shade
// 10 f + i.
ProjectDocument curveDocument()
{
    ProjectDocument document;
    LightGraph curve = lampLine(CurveLineId, {});
    for (std::uint64_t i = 0; i < 10; ++i) {
        LightPoint point = lamp(11 + i, 101 + i, double(i), 0, 0.5);
        // Lamp colours start at shade 200, while the frame shades stay between 0 and 21. A mix-up
        // of the two shows as a mismatch.
        point.color = shade(std::uint8_t(200 + i));
        point.label = "L" + std::to_string(i);
        // Five lamps to a row, so i = 7 lands in row 1, column 2.
        point.row = std::int32_t(i / 5);
        point.column = std::int32_t(i % 5);
        curve.points.push_back(point);
    }
    curve.bezier = straightCurve(9);
    document.mutableGraphs() = {lampLine(1, {lamp(1, 1), lamp(2, 2)}), std::move(curve)};

    ControllerRecord controller;
    controller.key = "c1";
    // Lamp 2 follows the curve's lamps, so the tests can see that the route closes up when lamps
    // in its middle go. The second port is empty and has to stay so.
    controller.portRoutes = {{1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 2}, {}};
    document.mutableControllers() = {controller};

    EffectRecord effect;
    effect.id = 1;
    for (std::size_t f = 0; f < 2; ++f) {
        auto colors = std::make_shared<std::vector<Color>>();
        for (std::uint8_t i = 0; i < 12; ++i)
            colors->push_back(shade(std::uint8_t(10 * f + i)));
        effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(std::move(colors))});
    }
    document.effects.push_back(std::move(effect));
    return document;
}

const LightGraph& curveLine(const ProjectDocument& document)
{
    return (*document.graphs)[CurveLineIndex];
}

std::vector<Color> frameColors(const ProjectDocument& document, std::size_t frame)
{
    const ColorRead read = document.effects.at(0).frames.at(frame).colors.colors();
    return std::vector<Color>(read->begin(), read->end());
}

QString text(const std::optional<std::string>& result)
{
    // No error becomes an empty string, so a successful call compares equal to QString().
    return result ? QString::fromStdString(*result) : QString();
}

} // namespace

// Reshapes the curve of a small wired and animated document and checks what the change does to its
// lamps, routes and effect frames. Every test starts from a fresh curveDocument(), adjusts it
// where needed and calls updateCurveShape, which returns an error text or nothing. The lamp counts
// follow from the length of the straight test curve, so the expected values can be worked out by
// hand.
class TestCurveShapeEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reshape_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<quint64>("fixedCount");
        QTest::addColumn<int>("lamps");
        QTest::addColumn<double>("spacing"); // between the new lamp centres

        // Ten lamps have nine gaps between them, so a length of 18 gives a spacing of 2.
        QTest::newRow("locked, no fixed count: keeps 10 lamps") << 18.0 << true << quint64(0) << 10 << 2.0;
        QTest::newRow("locked, fixed count 4 stays") << 9.0 << true << quint64(4) << 4 << 3.0;
        QTest::newRow("unlocked: 12 fit at the pitch") << 11.0 << false << quint64(0) << 12 << 1.0;
        // A length of 6 at pitch 1 takes 7 lamps. The requested count of 3 has no effect without
        // the lock.
        QTest::newRow("unlocked ignores a fixed count: 7 fit") << 6.0 << false << quint64(3) << 7 << 1.0;
    }

    void reshape()
    {
        QFETCH(double, length);
        QFETCH(bool, lock);
        QFETCH(quint64, fixedCount);
        QFETCH(int, lamps);
        QFETCH(double, spacing);

        ProjectDocument document = curveDocument();
        // A copy and not a reference, because the update changes the curve inside the document.
        const LightGraph before = curveLine(document);
        BezierPath path = straightCurve(length);
        path.fixedLampCount = fixedCount;
        QCOMPARE(text(updateCurveShape(document, CurveLineId, path, lock)), QString());

        const LightGraph& line = curveLine(document);
        QCOMPARE(line.points.size(), std::size_t(lamps));
        // Lamps are matched by position: the first ones keep their identity, and a shorter result
        // drops lamps from the end.
        const std::size_t kept = std::min<std::size_t>(10, std::size_t(lamps));
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            const LightPoint& point = line.points[i];
            // Point ids are renumbered from 1, although the fixture started them at 11. Only the
            // lamp id carries the identity across a reshape.
            QCOMPARE(point.id, std::uint64_t(i + 1));
            QCOMPARE(point.x, double(i) * spacing);
            QCOMPARE(point.radius, 0.5);
            if (i < kept) {
                const LightPoint& old = before.points[i];
                QCOMPARE(point.lampId, old.lampId);
                QCOMPARE(point.color, old.color);
                QCOMPARE(point.label, old.label);
                QCOMPARE(point.row, old.row);
                QCOMPARE(point.column, old.column);
            } else {
                // The identity base is the largest lamp id, 110.
                QCOMPARE(point.lampId, std::uint64_t(110 + (i - kept) + 1));
                QCOMPARE(point.color, White);
                QVERIFY(point.label.empty());
                QCOMPARE(point.row, 0);
                QCOMPARE(point.column, 0);
            }
        }
        QCOMPARE(line.edges, chainEdges(line.points));
        // The stored path differs from the one passed in. A lock without a count records the 10
        // lamps the curve had, a lock with a count of 4 keeps 4, and an unlocked edit stores 0
        // even when 3 was passed.
        path.fixedLampCount = lock ? (fixedCount == 0 ? 10 : fixedCount) : 0;
        QCOMPARE(line.bezier, std::optional<BezierPath>(path));
        QCOMPARE((*document.graphs)[0], (*curveDocument().graphs)[0]);

        // Wiring: lamps past the new count leave the route, the rest keep their order.
        Ids route{1};
        // With 4 lamps kept the route is 1, 101 to 104, 2. Growing to 12 lamps leaves it as it
        // was, because added lamps are not wired.
        for (std::size_t i = 0; i < kept; ++i)
            route.push_back(101 + i);
        route.push_back(2);
        QCOMPARE((*document.controllers)[0].portRoutes[0], route);
        QVERIFY((*document.controllers)[0].portRoutes[1].empty());

        // Frames: line 1's two lamps, then the kept lamps with their colours, then new lamps black.
        for (std::size_t f = 0; f < 2; ++f) {
            const std::vector<Color> colors = frameColors(document, f);
            QCOMPARE(colors.size(), std::size_t(2 + lamps));
            // In frame 1, slot 3 must hold shade 13. With 12 lamps, slots 12 and 13 belong to the
            // added ones and are black.
            for (std::size_t slot = 0; slot < colors.size(); ++slot)
                QCOMPARE(colors[slot], slot < 2 + kept ? shade(std::uint8_t(10 * f + slot)) : Black);
        }
    }

    void unwiredLampsLeaveTheControllersShared()
    {
        // When no route holds a removed lamp the controllers stay shared with the original.
        ProjectDocument document = curveDocument();
        document.mutableControllers()[0].portRoutes = {{1, 2}};
        // Copied after the routes are changed, so that the reshape is the only step between the
        // two documents.
        const ProjectDocument original = document;
        // Six of the ten lamps are removed here, none of them on the remaining route.
        QCOMPARE(text(updateCurveShape(document, CurveLineId, straightCurve(3), false)), QString());
        QCOMPARE(curveLine(document).points.size(), std::size_t(4));
        QCOMPARE(document.controllers, original.controllers);
    }

    void refusals_data()
    {
        QTest::addColumn<DocumentEdit>("prepare");
        QTest::addColumn<int>("lineId");
        QTest::addColumn<double>("length");
        QTest::addColumn<QString>("error");

        // Wrapped as a DocumentEdit because the row data must have exactly the type of the column;
        // a bare lambda has a type of its own.
        const auto nothing = DocumentEdit([](ProjectDocument&) {});
        QTest::newRow("unknown line") << nothing << 6 << 9.0 << MissingLineText;
        QTest::newRow("locked layer") << DocumentEdit([](ProjectDocument& d) {
            d.mutableLayerSettings().layers[0].locked = true;
        }) << CurveLineId << 9.0 << LayerText;
        QTest::newRow("hidden layer") << DocumentEdit([](ProjectDocument& d) {
            d.mutableLayerSettings().layers[0].visible = false;
        }) << CurveLineId << 9.0 << LayerText;
        // A layer that cannot be found is refused with the same message as a hidden or locked one.
        QTest::newRow("line on a missing layer")
            << DocumentEdit([](ProjectDocument& d) { d.mutableGraphs()[CurveLineIndex].layerId = "gone"; })
            << CurveLineId << 9.0 << LayerText;
        QTest::newRow("curve of no length") << nothing << CurveLineId << 0.0 << ZeroLengthText;
        // The curve keeps its 10 lamps and needs no new id, yet the edit is refused. The room
        // above the largest id is therefore checked on its own, whatever the number of added
        // lamps.
        QTest::newRow("identity base leaves too little room")
            << DocumentEdit([](ProjectDocument& d) { d.mutableGraphs()[0].points[0].lampId = MaxU64 - 300000; })
            << CurveLineId << 9.0 << LampIdsText;
        QTest::newRow("frames past the colour capacity") << DocumentEdit([](ProjectDocument& d) {
            // 300 000 lamps along the curve and line 1's two leave room for ⌊16e9 / 300 002⌋ = 53 332 frames.
            d.effects.clear();
            EffectRecord effect;
            // One frame more than fits: 53 333 × 300 002 is 16 000 006 666, just above 16e9. The
            // frames carry no colours, so the refusal has to come from the counts alone.
            effect.frames.resize(53333);
            d.effects.push_back(std::move(effect));
        }) << CurveLineId << 299999.0 << ColorCapacityText;
    }

    void refusals()
    {
        QFETCH(DocumentEdit, prepare);
        QFETCH(int, lineId);
        QFETCH(double, length);
        QFETCH(QString, error);

        ProjectDocument document = curveDocument();
        prepare(document);
        QCOMPARE(text(updateCurveShape(document, lineId, straightCurve(length), false)), error);
    }

    void curveRefusalsPassThrough()
    {
        ProjectDocument document = curveDocument();
        BezierPath path = straightCurve(9);
        // Leaves a single node, one below the minimum, so the curve's own error text must come
        // back unchanged.
        path.nodes.pop_back();
        QCOMPARE(text(updateCurveShape(document, CurveLineId, path, true)), NodeCountText);
    }

    void lineLampCapacityIgnoresBackgroundPoints()
    {
        // 1 999 988 lamps in line 1 and 10 in the curve, with background points beside them: the
        // curve may grow to 12 lamps, not to 13.
        ProjectDocument document = curveDocument();
        document.effects.clear();
        document.mutableGraphs()[0].points.resize(1999988);
        // Were these five points counted, the second call below would be refused too.
        document.mutableBackgroundPoints() = std::vector<LightPoint>(5);
        // Length 12 means 13 lamps and a total of 2 000 001, one too many. Length 11 means 12
        // lamps and exactly 2 000 000. The second call uses the same document, so the refused one
        // must leave it fit for another edit.
        QCOMPARE(text(updateCurveShape(document, CurveLineId, straightCurve(12), false)), CapacityText);
        QCOMPARE(text(updateCurveShape(document, CurveLineId, straightCurve(11), false)), QString());
        QCOMPARE(curveLine(document).points.size(), std::size_t(12));
    }

    void missingLampIdsAreAssignedFirst()
    {
        ProjectDocument document = curveDocument();
        // A lamp id of 0 stands for a missing one. The length and lamp count do not change, so the
        // only new id goes to this lamp: 111, one above the largest id, 110.
        document.mutableGraphs()[CurveLineIndex].points[3].lampId = 0;
        QCOMPARE(text(updateCurveShape(document, CurveLineId, straightCurve(9), true)), QString());
        QCOMPARE(curveLine(document).points[3].lampId, std::uint64_t(111));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCurveShapeEdit)
#include "tst_curveshapeedit.moc"
