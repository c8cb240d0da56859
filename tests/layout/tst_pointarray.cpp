// Placements of rectangular, polar and path arrays, and the placement of one point.
#include "layout/PointArray.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace orvane;

// Feeds array parameters to the placement calculation and compares positions and rotations with
// values worked out by hand, or the refusal text with the expected one. Small builders fill in
// parameters for grids, circles and paths, and rows change single fields to reach an edge case. A
// common wrapper turns a refusal into text and leaves the placements empty, which the count tests
// also use. A separate table checks how one point of the original is carried to a placement.
// Comparisons allow for rounding, since turning by sines and cosines seldom gives exact numbers.
Q_DECLARE_METATYPE(orvane::PointArrayParameters)
Q_DECLARE_METATYPE(std::vector<orvane::ArrayPlacement>)
Q_DECLARE_METATYPE(orvane::ArrayPlacement)

namespace {

using Placements = std::vector<ArrayPlacement>;

// This is the same text that checkArrayCoordinates gives, so a change of wording affects the
// layout rule tests as well.
const QString Coordinates = QStringLiteral("阵列坐标或参数须为有限数，绝对值不超过1e9。");
const QString CountOutOfRange = QStringLiteral("阵列份数超出范围。");
const QString BadGrid = QStringLiteral("行列数须大于零，多行或多列的间距不能为零。");
const QString BadPolar = QStringLiteral("环形阵列至少两份，填充角度须在-360到360度之间且不能为零。");
const QString PathTooShort = QStringLiteral("请选择至少有两个节点的路径。");

PointArrayParameters rectangular(std::int32_t rows, std::int32_t columns)
{
    PointArrayParameters p;
    p.kind = PointArrayKind::Rectangular;
    p.rows = rows;
    p.columns = columns;
    return p;
}

PointArrayParameters polar(std::int32_t items, double fill)
{
    PointArrayParameters p;
    p.kind = PointArrayKind::Polar;
    // Puts the original at (10, 0) while the centre stays at the origin, which gives a radius of
    // 10 and easy positions at quarter turns.
    p.baseX = 10;
    p.itemCount = items;
    p.fillAngle = fill;
    return p;
}

PointArrayParameters path(std::vector<QPointF> nodes, bool closed, std::int32_t items)
{
    PointArrayParameters p;
    p.kind = PointArrayKind::Path;
    p.path = std::move(nodes);
    p.closedPath = closed;
    p.itemCount = items;
    return p;
}

PointArrayParameters fixedPath(std::vector<QPointF> nodes, bool closed, double spacing)
{
    // The item count 6 is a decoy: with method 1 the spacing and the path length decide the
    // number, and none of the rows expects six placements.
    PointArrayParameters p = path(std::move(nodes), closed, 6);
    p.pathMethod = 1;
    p.pathSpacing = spacing;
    return p;
}

// An open straight path of the given length along x.
std::vector<QPointF> straight(double length)
{
    return {QPointF(0, 0), QPointF(length, 0)};
}

std::vector<QPointF> square(double side)
{
    return {QPointF(0, 0), QPointF(side, 0), QPointF(side, side), QPointF(0, side)};
}

bool near(double a, double b)
{
    // The tolerance is 1e-9 for expected values up to 1 and grows with them above that. It lets a
    // cosine of 90 degrees that is not quite 0 pass, while a NaN result fails because the
    // comparison is false.
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

QString describe(const Placements& placements)
{
    QStringList parts;
    for (const ArrayPlacement& p : placements)
        parts << QStringLiteral("(%1, %2, %3°)").arg(p.x).arg(p.y).arg(p.rotation);
    return parts.join(QLatin1Char(' '));
}

bool samePlacements(const Placements& actual, const Placements& expected)
{
    // The sizes are compared first because the loop indexes both lists by the length of one. Order
    // matters too: placement i must match expected i.
    if (actual.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!near(actual[i].x, expected[i].x) || !near(actual[i].y, expected[i].y) ||
            !near(actual[i].rotation, expected[i].rotation))
            return false;
    }
    return true;
}

// The placements, or the refusal text.
QString outcome(const PointArrayParameters& parameters, Placements& placements)
{
    // Assignment happens only after the calculation returns, so a refusal leaves the caller's list
    // as it was. Exceptions of other types are not caught and fail the test.
    try {
        placements = computeArrayPlacements(parameters);
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestPointArray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placements_data();
    void placements();
    void placementCountLimits_data();
    void placementCountLimits();
    void placeArrayPointTurnsAboutTheBase_data();
    void placeArrayPointTurnsAboutTheBase();
};

void TestPointArray::placements_data()
{
    QTest::addColumn<PointArrayParameters>("parameters");
    QTest::addColumn<Placements>("expected");
    QTest::addColumn<QString>("error");

    const double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("invalid kind") << [] {
        PointArrayParameters p;
        // No enumerator is meant here: the cast imitates a damaged or unknown value, which has to
        // be refused and not treated as one of the array kinds.
        p.kind = static_cast<PointArrayKind>(7);
        return p;
    }() << Placements{} << QStringLiteral("阵列类型无效。");
    QTest::newRow("base beyond 1e9") << [] {
        PointArrayParameters p = rectangular(2, 2);
        p.baseY = -1.5e9;
        return p;
    }() << Placements{} << Coordinates;

    // Rectangular.
    QTest::newRow("rectangular 1 x 1") << rectangular(1, 1) << Placements{}
                                       << QStringLiteral("矩形阵列至少需要两份（含原件）。");
    // With a single row the row spacing is never used, so 0 is allowed. Two rows with spacing 0
    // would lie on top of each other, which the next row refuses.
    QTest::newRow("rectangular 1 x 5, row spacing 0") <<
        [] {
            PointArrayParameters p = rectangular(1, 5);
            p.rowSpacing = 0;
            return p;
        }() << Placements{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}
                                                      << QString();
    QTest::newRow("rectangular 2 x 5, row spacing 0") << [] {
        PointArrayParameters p = rectangular(2, 5);
        p.rowSpacing = 0;
        return p;
    }() << Placements{} << BadGrid;
    QTest::newRow("rectangular 3 x 1, column spacing 0") << [] {
        PointArrayParameters p = rectangular(3, 1);
        p.columnSpacing = 0;
        return p;
    }() << Placements{{0, 0, 0}, {0, 10, 0}, {0, 20, 0}} << QString();
    QTest::newRow("rectangular 0 rows") << rectangular(0, 3) << Placements{} << BadGrid;
    // The angle turns the grid about the base but not the copies, whose rotation stays 0. For the
    // last copy, row 1 and column 2 give the offset (20, 10), which turned by 90 degrees is (-10,
    // 20); added to (5, 5) that makes (-5, 25). Columns run fastest in the order.
    QTest::newRow("rectangular 2 x 3 at 90 degrees") <<
        [] {
            PointArrayParameters p = rectangular(2, 3);
            p.baseX = 5;
            p.baseY = 5;
            p.axisAngle = 90;
            return p;
        }() << Placements{{5, 5, 0}, {5, 15, 0}, {5, 25, 0}, {-5, 5, 0}, {-5, 15, 0}, {-5, 25, 0}}
                                                     << QString();
    // 548 * 548 is 300 304 and passes the limit of 300 001 placements, although neither number is
    // large on its own.
    QTest::newRow("rectangular 548 x 548") << rectangular(548, 548) << Placements{} << CountOutOfRange;
    QTest::newRow("rectangular spacing not finite") << [] {
        PointArrayParameters p = rectangular(2, 2);
        p.rowSpacing = std::numeric_limits<double>::infinity();
        return p;
    }() << Placements{} << Coordinates;
    // The spacing of 6e8 is within range, but the third column would stand at 1.2e9. The positions
    // that result are bound by the limit as well as the inputs.
    QTest::newRow("rectangular far corner beyond 1e9") << [] {
        PointArrayParameters p = rectangular(1, 3);
        p.columnSpacing = 6e8;
        return p;
    }() << Placements{} << Coordinates;

    // Polar, about the origin from (10, 0).
    QTest::newRow("polar 4 over 360") << polar(4, 360)
                                      << Placements{{10, 0, 0}, {0, 10, 90}, {-10, 0, 180}, {0, -10, 270}} << QString();
    QTest::newRow("polar 3 over 180") << polar(3, 180) << Placements{{10, 0, 0}, {0, 10, 90}, {-10, 0, 180}}
                                      << QString();
    // A negative fill runs clockwise, and the rotations go on to -270 without being brought back
    // into a fixed range.
    QTest::newRow("polar 4 over -360") << polar(4, -360)
                                       << Placements{{10, 0, 0}, {0, -10, -90}, {-10, 0, -180}, {0, 10, -270}}
                                       << QString();
    // The position still turns about the centre while the copy keeps its direction: the offset (0,
    // -10) from (10, 10) becomes (10, 0), which gives (20, 10) with rotation 0.
    QTest::newRow("polar without turning copies") << [] {
        PointArrayParameters p = polar(2, 90);
        p.rotateItems = false;
        p.centerX = 10;
        p.centerY = 10;
        return p;
    }() << Placements{{10, 0, 0}, {20, 10, 0}} << QString();
    QTest::newRow("polar over 360.5") << polar(4, 360.5) << Placements{} << BadPolar;
    QTest::newRow("polar over 0") << polar(4, 0) << Placements{} << BadPolar;
    QTest::newRow("polar of 1 item") << polar(1, 90) << Placements{} << BadPolar;
    QTest::newRow("polar of 300 002 items") << polar(300002, 90) << Placements{} << CountOutOfRange;
    QTest::newRow("polar centre beyond 1e9") << [] {
        PointArrayParameters p = polar(3, 90);
        // NaN is refused with the same text as a number beyond the limit.
        p.centerX = std::nan("");
        return p;
    }() << Placements{} << Coordinates;

    // Paths.
    QTest::newRow("open length 10 into 3")
        << path(straight(10), false, 3) << Placements{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}} << QString();
    QTest::newRow("closed square into 4")
        << path(square(10), true, 4) << Placements{{0, 0, 0}, {10, 0, 90}, {10, 10, 180}, {0, 10, -90}} << QString();
    // Placements stop at the last whole step: 9 fits on a length of 10 and the remaining 1 stays
    // unused. In the next row 4 * 2.5 lands exactly on the end, and that placement is kept.
    QTest::newRow("fixed 3 on open 10") << fixedPath(straight(10), false, 3)
                                        << Placements{{0, 0, 0}, {3, 0, 0}, {6, 0, 0}, {9, 0, 0}} << QString();
    QTest::newRow("fixed 2.5 on open 10")
        << fixedPath(straight(10), false, 2.5) << Placements{{0, 0, 0}, {2.5, 0, 0}, {5, 0, 0}, {7.5, 0, 0}, {10, 0, 0}}
        << QString();
    // The perimeter is 4 * 2.25 = 9, and distance 9 would be the start again, so only 0, 3 and 6
    // remain. Distance 3 is 0.75 into the second side, and distance 6 is 1.5 into the third.
    QTest::newRow("fixed 3 on closed 9") << fixedPath(square(2.25), true, 3)
                                         << Placements{{0, 0, 0}, {2.25, 0.75, 90}, {0.75, 2.25, 180}} << QString();
    // A single placement is accepted with fixed spacing, whereas equal division insists on at
    // least two.
    QTest::newRow("fixed spacing longer than the path")
        << fixedPath(straight(10), false, 11) << Placements{{0, 0, 0}} << QString();
    QTest::newRow("fixed spacing 0") << fixedPath(straight(10), false, 0) << Placements{}
                                     << QStringLiteral("路径定距须大于零。");
    QTest::newRow("fixed spacing not finite") << fixedPath(straight(10), false, inf) << Placements{} << Coordinates;
    QTest::newRow("equal division into 1")
        << path(straight(10), false, 1) << Placements{} << QStringLiteral("路径等分至少需要两份（含原件）。");
    // Repeated nodes form segments of no length, which have no direction. They must add neither
    // distance nor rotation.
    QTest::newRow("coincident nodes skipped")
        << path({QPointF(0, 0), QPointF(0, 0), QPointF(10, 0), QPointF(10, 0)}, false, 3)
        << Placements{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}} << QString();
    QTest::newRow("all nodes coincide") << path({QPointF(3, 3), QPointF(3, 3), QPointF(3, 3)}, true, 3) << Placements{}
                                        << QStringLiteral("路径长度为零。");
    QTest::newRow("one node") << path({QPointF(1, 1)}, false, 3) << Placements{} << PathTooShort;
    // Too many nodes are refused with the same text as too few.
    QTest::newRow("300 001 nodes") << path(std::vector<QPointF>(300001, QPointF(1, 1)), false, 3) << Placements{}
                                   << PathTooShort;
    // Here a node itself is out of range. In the next row both nodes are in range but 1.2e9 apart,
    // so the path length is held to the limit too.
    QTest::newRow("node beyond 1e9") << path({QPointF(0, 0), QPointF(2e9, 0)}, false, 3) << Placements{} << Coordinates;
    QTest::newRow("path longer than 1e9")
        << path({QPointF(-6e8, 0), QPointF(6e8, 0)}, false, 3) << Placements{} << Coordinates;
    // The length is 20, so the middle item falls exactly on the corner. It takes the direction of
    // the segment that begins there, 90 degrees, not of the one that ends.
    QTest::newRow("corner path with rotation") << path({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}, false, 3)
                                               << Placements{{0, 0, 0}, {10, 0, 90}, {10, 10, 90}} << QString();
    // The closing segment has no length: the last placement stays on the diagonal before it.
    const double quarter = 5 + 2.5 * std::sqrt(2.0); // of 10 + 10 + 10 * sqrt(2)
    // Three quarters of the length is about 25.607. Less the first two sides that leaves 5.607
    // along the diagonal, or about 3.964 on each axis, so the last item stands near (6.036,
    // 6.036).
    const double alongDiagonal = (3 * quarter - 20) / std::sqrt(2.0);
    QTest::newRow("closed path ending on its first node")
        << path({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 0)}, true, 4)
        << Placements{{0, 0, 0},
                      {quarter, 0, 0},
                      {10, 2 * quarter - 10, 90},
                      {10 - alongDiagonal, 10 - alongDiagonal, -135}}
        << QString();
    // Rotation is measured from the first segment, which points up at 90 degrees. The second
    // points left at 180, so the copies on it turn by 90 and the first copy by 0.
    QTest::newRow("rotation relative to the first segment")
        << path({QPointF(0, 0), QPointF(0, 10), QPointF(-10, 10)}, false, 3)
        << Placements{{0, 0, 0}, {0, 10, 90}, {-10, 10, 90}} << QString();
}

void TestPointArray::placements()
{
    QFETCH(PointArrayParameters, parameters);
    QFETCH(Placements, expected);
    QFETCH(QString, error);

    Placements actual;
    QCOMPARE(outcome(parameters, actual), error);
    if (error.isEmpty())
        QVERIFY2(samePlacements(actual, expected), qPrintable(describe(actual)));
}

void TestPointArray::placementCountLimits_data()
{
    QTest::addColumn<PointArrayParameters>("parameters");
    QTest::addColumn<int>("count");

    // 300 001 placements are the most allowed, and each way of building an array has to reach that
    // number without a refusal.
    QTest::newRow("rectangular 300 001 x 1") << rectangular(300001, 1) << 300001;
    QTest::newRow("polar 300 001 items") << polar(300001, 90) << 300001;
    QTest::newRow("equal division 300 001") << path(straight(10), true, 300001) << 300001;
    QTest::newRow("fixed distance to 300 001") << fixedPath(straight(300000), false, 1) << 300001;
    // An open path of length 300 001 with step 1 has an item at both ends, hence 300 002, one too
    // many. A count of 0 marks a row that must be refused.
    QTest::newRow("fixed distance to 300 002") << fixedPath(straight(300001), false, 1) << 0;
    // Closing the straight path doubles it to 300 002. The item at the end is dropped because it
    // meets the start, which still leaves 300 002 placements.
    QTest::newRow("closed fixed distance to 300 002") << fixedPath(straight(150001), true, 1) << 0;
}

void TestPointArray::placementCountLimits()
{
    QFETCH(PointArrayParameters, parameters);
    QFETCH(int, count);

    Placements actual;
    QCOMPARE(outcome(parameters, actual), count > 0 ? QString() : CountOutOfRange);
    QCOMPARE(int(actual.size()), count);
}

void TestPointArray::placeArrayPointTurnsAboutTheBase_data()
{
    QTest::addColumn<ArrayPlacement>("placement");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("expected");
    QTest::addColumn<bool>("refused");

    QTest::newRow("placement 0 keeps the point") << ArrayPlacement{2, 3, 0} << QPointF(7, 4) << QPointF(7, 4) << false;
    QTest::newRow("moved") << ArrayPlacement{12, 3, 0} << QPointF(7, 4) << QPointF(17, 4) << false;
    // The point's offset from the base (2, 3) is (5, 1). Turned by 90 degrees it becomes (-1, 5),
    // and added to the placement's position it gives (1, 8).
    QTest::newRow("turned 90 degrees") << ArrayPlacement{2, 3, 90} << QPointF(7, 4) << QPointF(1, 8) << false;
    // The placement is still within the limit, but the offset of 5 from the base carries the point
    // to 1 000 000 005.
    QTest::newRow("beyond 1e9") << ArrayPlacement{1e9, 0, 0} << QPointF(7, 4) << QPointF() << true;
}

void TestPointArray::placeArrayPointTurnsAboutTheBase()
{
    QFETCH(ArrayPlacement, placement);
    QFETCH(QPointF, point);
    QFETCH(QPointF, expected);
    QFETCH(bool, refused);

    try {
        const QPointF placed = placeArrayPoint(placement, point, QPointF(2, 3));
        // Reaching this line means that no exception came, which is wrong for a row that expects a
        // refusal. The matching check in the handler covers the opposite case.
        QVERIFY(!refused);
        QVERIFY2(near(placed.x(), expected.x()) && near(placed.y(), expected.y()),
                 qPrintable(QStringLiteral("(%1, %2)").arg(placed.x()).arg(placed.y())));
    } catch (const std::invalid_argument& error) {
        QVERIFY(refused);
        QCOMPARE(QString::fromUtf8(error.what()), Coordinates);
    }
}

ORVANE_TEST_GUILESS_MAIN(TestPointArray)
#include "tst_pointarray.moc"
