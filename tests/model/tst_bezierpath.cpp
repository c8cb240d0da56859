// Bezier geometry: flattening within a tolerance, lamps along polylines and curves, and node edits.
#include "model/BezierPath.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace orvane;

using Points = QList<QPointF>;
using PathEdit = std::function<void(BezierPath&)>;
// These registrations let QTest keep edits, nodes and paths in table columns and hand them back
// through QFETCH.
Q_DECLARE_METATYPE(PathEdit)
Q_DECLARE_METATYPE(BezierNode)
Q_DECLARE_METATYPE(BezierPath)

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The tests compare these texts whole with the exception's message, so they must stay in step with
// the code that throws them. Separate texts for a segment and for a whole path show which of the
// two limits was hit.
const QString ToleranceText = QStringLiteral("贝塞尔曲线精度必须是有效的正数。");
const QString CoordinateText = QStringLiteral("贝塞尔控制点坐标超出允许范围。");
const QString SegmentPrecisionText = QStringLiteral("贝塞尔曲线超出精度范围，请缩小曲线或减少弯曲。");
const QString PathPrecisionText = QStringLiteral("连续贝塞尔超出精度范围，请减少节点或弯曲。");
const QString SegmentIndexText = QStringLiteral("贝塞尔曲线段索引超出范围。");
const QString PolylineRangeText = QStringLiteral("路径节点、灯间距或锁定灯数超出范围。");
const QString ZeroLengthText = QStringLiteral("曲线路径长度必须大于零。");
const QString CoordinatePrecisionText = QStringLiteral("灯半径过小，超出当前坐标精度。请增大半径或缩小坐标。");
const QString TooManyLampsText = QStringLiteral("路径布灯不能超过 300000 灯。");
const QString InsertText = QStringLiteral("新增节点须位于曲线段内部，且节点数不超过2048。");
const QString NodeCountText = QStringLiteral("连续贝塞尔须包含2到2048个节点。");
const QString LampRangeText = QStringLiteral("贝塞尔灯半径、间距或保持灯数超出范围。");
const QString NodeKindText = QStringLiteral("无效的贝塞尔节点类型。");

// A quarter-turn cubic of unit size: needs about 4 000 points at a tolerance of 5e-8.
const QPointF Q0(0, 0), Q1(0.55, 0), Q2(1, 0.45), Q3(1, 1);

// The order is position, incoming handle, outgoing handle, kind. Handles are absolute coordinates
// and not offsets from the node. Kind 0 is a corner and 1 is smooth; 2 is used below as an invalid
// one.
BezierNode node(double x, double y, double inX, double inY, double outX, double outY, std::uint32_t kind = 0)
{
    return BezierNode{x, y, inX, inY, outX, outY, kind};
}

// A node whose handles lie on it: the segments next to it are straight.
BezierNode cornerAt(double x, double y)
{
    return node(x, y, x, y, x, y);
}

// The default radius 0.5 and gap 0 give a lamp pitch of 2 x 0.5 + 0 = 1, which makes expected
// positions easy to read. The closed flag adds a segment from the last node back to node 0.
BezierPath pathOf(std::vector<BezierNode> nodes, bool closed = false, double lampRadius = 0.5, double edgeGap = 0)
{
    BezierPath path;
    path.nodes = std::move(nodes);
    path.closed = closed;
    path.lampRadius = lampRadius;
    path.edgeGap = edgeGap;
    return path;
}

// A zigzag of `count` corner nodes along x, one unit apart.
BezierPath zigzagPath(std::size_t count)
{
    // Odd nodes are at y = 1 and even ones at 0, so neighbouring segments never line up and no
    // node could be dropped as lying on a straight line.
    std::vector<BezierNode> nodes;
    nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        nodes.push_back(cornerAt(double(i), i % 2 == 0 ? 0.0 : 1.0));
    return pathOf(std::move(nodes));
}

// Evaluates the cubic directly from its polynomial, so that flattening and node insertion are
// checked against a separate calculation. At t = 0 and t = 1 the other terms vanish and the result
// is the end point itself.
QPointF cubicAt(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// The remainder wraps the index, so the closing segment of a closed path runs from the last node
// to node 0. For an open path the caller must stay below the last node, because the wrap would
// otherwise yield a segment the path does not have.
QPointF segmentAt(const BezierPath& path, std::size_t segment, double t)
{
    const BezierNode& a = path.nodes[segment];
    const BezierNode& b = path.nodes[(segment + 1) % path.nodes.size()];
    return cubicAt({a.x, a.y}, {a.outX, a.outY}, {b.inX, b.inY}, {b.x, b.y}, t);
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Projects the point onto the line and limits the result to the segment. For q = (5, 1) and the
// segment from (0, 0) to (3, 0), s = 15 / 9 is cut to 1, so the distance is measured to (3, 0) and
// is √5.
double distanceToSegment(QPointF q, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double squared = QPointF::dotProduct(ab, ab);
    // A segment of no length has no direction, and the division below would be 0 / 0. Repeated
    // points do occur in the polylines under test.
    if (squared == 0)
        return distance(q, a);
    const double s = std::clamp(QPointF::dotProduct(q - a, ab) / squared, 0.0, 1.0);
    return distance(q, a + s * ab);
}

// Returns infinity for fewer than two points, so a comparison with a tolerance fails instead of
// passing on an empty result.
double distanceToPolyline(QPointF q, const std::vector<QPointF>& polyline)
{
    double best = Inf;
    for (std::size_t i = 1; i < polyline.size(); ++i)
        best = std::min(best, distanceToSegment(q, polyline[i - 1], polyline[i]));
    return best;
}

// The tolerance is an absolute distance and is inclusive. A NaN coordinate makes the comparison
// false, so it can never count as near.
bool near(QPointF a, QPointF b, double tolerance = 1e-9)
{
    return distance(a, b) <= tolerance;
}

QString toText(const std::vector<QPointF>& points)
{
    QStringList parts;
    for (const QPointF& p : points)
        parts << QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
    return parts.join(QLatin1Char(' '));
}

// A failed QVERIFY2 leaves this helper but not the test that called it. The failure is still
// recorded, and the tests call this as their last step, so nothing runs on with bad points.
void comparePoints(const std::vector<QPointF>& actual, const Points& expected)
{
    // The sizes must agree before the loop, which indexes the actual points by the expected count.
    QVERIFY2(actual.size() == std::size_t(expected.size()), qPrintable(toText(actual)));
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(near(actual[std::size_t(i)], expected[i]), qPrintable(toText(actual)));
}

// Coordinates may differ by 1e-12 because turned handles go through square roots and divisions;
// the kind must match exactly.
bool sameNode(const BezierNode& a, const BezierNode& b)
{
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-12; };
    return a.kind == b.kind && same(a.x, b.x) && same(a.y, b.y) && same(a.inX, b.inX) && same(a.inY, b.inY) &&
           same(a.outX, b.outX) && same(a.outY, b.outY);
}

QString nodeText(const BezierNode& n)
{
    return QStringLiteral("node (%1, %2) in (%3, %4) out (%5, %6) kind %7")
        .arg(n.x)
        .arg(n.y)
        .arg(n.inX)
        .arg(n.inY)
        .arg(n.outX)
        .arg(n.outY)
        .arg(n.kind);
}

// Runs a call and returns the message of its std::invalid_argument, or an empty string when it
// succeeds. Comparing the result with a row's error column thus covers both outcomes in one step.
// Other exceptions pass through: std::out_of_range, thrown for a bad node index, is not caught
// here and is tested separately.
template<typename Call>
QString refusal(Call&& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        // The messages are UTF-8 bytes and must be decoded as such to compare equal to the
        // constants above.
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// The tests go from single pieces to whole paths: one cubic segment, a path made of segments,
// lamps along a given polyline, lamps along a curve, and edits of the nodes. QTest pairs each test
// with the function of the same name ending in _data and runs it once per row. Paths are mostly
// built by pathOf(), calls that may be refused go through refusal(), and the results are compared
// with the separate geometry helpers above.
class TestBezierPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row with neither points nor an error still has the number of points and both ends checked,
    // which suits curves with thousands of vertices.
    void flattenSegment_data()
    {
        QTest::addColumn<Points>("controls");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<Points>("expected"); // empty: only the refusal is checked
        QTest::addColumn<QString>("error");

        const Points straight{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        const Points quarter{Q0, Q1, Q2, Q3};
        QTest::newRow("handles on the chord") << straight << 0.05 << Points{{0, 0}, {3, 0}} << QString();
        // The chord is the curve itself here, so two points are enough even at the smallest
        // tolerance.
        QTest::newRow("handles on the end points")
            << Points{{0, 0}, {0, 0}, {3, 4}, {3, 4}} << 1e-9 << Points{{0, 0}, {3, 4}} << QString();
        // A curve shrunk to a point still gives a start and an end, so callers can rely on at
        // least two points.
        QTest::newRow("all control points coincide")
            << Points{{5, 5}, {5, 5}, {5, 5}, {5, 5}} << 0.05 << Points{{5, 5}, {5, 5}} << QString();
        QTest::newRow("smallest tolerance") << straight << 1e-9 << Points{{0, 0}, {3, 0}} << QString();
        // The tolerance is far larger than the bend, so the curve is replaced by its chord. 1e9
        // itself is allowed; the row just above it is refused.
        QTest::newRow("largest tolerance") << quarter << 1e9 << Points{Q0, Q3} << QString();
        // Plus and minus 1e9 are both inside the coordinate range.
        QTest::newRow("coordinates at the bound") << Points{{-1e9, 1e9}, {1e9, 1e9}, {1e9, 1e9}, {1e9, 1e9}} << 1.0
                                                  << Points{{-1e9, 1e9}, {1e9, 1e9}} << QString();

        QTest::newRow("tolerance zero") << straight << 0.0 << Points{} << ToleranceText;
        QTest::newRow("tolerance below 1e-9") << straight << 0.99e-9 << Points{} << ToleranceText;
        QTest::newRow("tolerance above 1e9") << straight << 1.0000001e9 << Points{} << ToleranceText;
        QTest::newRow("tolerance NaN") << straight << NaN << Points{} << ToleranceText;
        QTest::newRow("tolerance infinite") << straight << Inf << Points{} << ToleranceText;
        // The bad value is the y of a handle, so the handles are checked as well as the end
        // points.
        QTest::newRow("coordinate beyond 1e9")
            << Points{{0, 0}, {1, 0}, {2, 1.0000001e9}, {3, 0}} << 0.05 << Points{} << CoordinateText;
        QTest::newRow("coordinate NaN") << Points{{0, 0}, {1, 0}, {2, 0}, {NaN, 0}} << 0.05 << Points{}
                                        << CoordinateText;
        // About 7 400 points fit; a little less tolerance needs more than 8192.
        QTest::newRow("just within 8192 points") << quarter << 2.335e-8 << Points{} << QString();
        // The bend is the one from the row before, and the somewhat smaller tolerance takes it
        // over the limit. A refusal is expected here, not a shortened or coarser polyline.
        QTest::newRow("more than 8192 points") << quarter << 2.2e-8 << Points{} << SegmentPrecisionText;
        // So large a bend at so small a tolerance is still not flat 24 halvings down.
        QTest::newRow("deeper than 24 levels")
            << Points{Q0 * 1e8, Q1 * 1e8, Q2 * 1e8, Q3 * 1e8} << 1e-9 << Points{} << SegmentPrecisionText;
    }

    void flattenSegment()
    {
        QFETCH(Points, controls);
        QFETCH(double, tolerance);
        QFETCH(Points, expected);
        QFETCH(QString, error);

        std::vector<QPointF> result;
        // The result is assigned inside the call, so it stays empty when the call is refused.
        QCOMPARE(refusal([&] {
                     result = flattenCubicSegment(controls[0], controls[1], controls[2], controls[3], tolerance);
                 }),
                 error);
        // After a refusal there is no polyline, and front() and back() on an empty vector would be
        // undefined.
        if (!error.isEmpty())
            return;
        QVERIFY(result.size() >= 2 && result.size() <= 8192);
        QCOMPARE(result.front(), controls[0]);
        QCOMPARE(result.back(), controls[3]);
        if (!expected.isEmpty())
            comparePoints(result, expected);
    }

    void flattenedSegmentFollowsTheCurve_data()
    {
        QTest::addColumn<double>("tolerance");
        QTest::newRow("coarse") << 0.05;
        QTest::newRow("fine") << 1e-4;
        QTest::newRow("finest that fits") << 5e-8;
    }

    void flattenedSegmentFollowsTheCurve()
    {
        QFETCH(double, tolerance);
        // Uses the quarter turn at three tolerances; the finest gives thousands of points and
        // still has to fit in 8192.
        const std::vector<QPointF> polyline = flattenCubicSegment(Q0, Q1, Q2, Q3, tolerance);

        // Every vertex lies on the curve, in curve order (this quarter turn rises in x and y).
        for (std::size_t i = 1; i < polyline.size(); ++i) {
            // The x coordinates of the control points, 0, 0.55, 1, 1, never decrease, and neither
            // do the y coordinates. The curve then cannot turn back, so a vertex that does would
            // be out of order.
            QVERIFY(polyline[i].x() >= polyline[i - 1].x());
            QVERIFY(polyline[i].y() >= polyline[i - 1].y());
        }
        // The curve stays within the tolerance of the polyline.
        for (int k = 0; k <= 2000; ++k) {
            // 2001 evenly spaced parameters are tested against the entire polyline, so the check
            // does not depend on where the curve was divided. The factor 1.000001 leaves room for
            // rounding when the deviation is close to the limit.
            const QPointF onCurve = cubicAt(Q0, Q1, Q2, Q3, k / 2000.0);
            QVERIFY2(distanceToPolyline(onCurve, polyline) <= tolerance * 1.000001, qPrintable(QString::number(k)));
        }
    }

    void flattenPath_data()
    {
        QTest::addColumn<PathEdit>("edit");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<Points>("expected");
        QTest::addColumn<QString>("error");

        // Two straight segments give three points and not four, because the node between them
        // appears once.
        QTest::newRow("open straight segments share their end points") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(0, 0), cornerAt(3, 0), cornerAt(3, 4)});
        }) << 0.05 << Points{{0, 0}, {3, 0}, {3, 4}} << QString();
        // Three nodes give four points, as the start is repeated at the end. Code that places
        // lamps on a closed path has to drop that return.
        QTest::newRow("closed path returns to node 0") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(0, 0), cornerAt(3, 0), cornerAt(3, 4)}, true);
        }) << 0.05 << Points{{0, 0}, {3, 0}, {3, 4}, {0, 0}}
                                                       << QString();
        QTest::newRow("one node") << PathEdit([](BezierPath& p) { p = pathOf({cornerAt(0, 0)}); }) << 0.05 << Points{}
                                  << NodeCountText;
        // flatten() refuses an invalid lamp radius although the polyline does not depend on it:
        // the whole path is checked first.
        QTest::newRow("lamp radius zero") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(0, 0), cornerAt(1, 0)}, false, 0);
        }) << 0.05 << Points{} << LampRangeText;
        QTest::newRow("node kind 2") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(0, 0), cornerAt(1, 0)});
            p.nodes[1].kind = 2;
        }) << 0.05 << Points{} << NodeKindText;
        // NaN is refused, while a tolerance of 0 is accepted for a path and raised to the minimum,
        // as a later test shows.
        QTest::newRow("tolerance NaN") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(0, 0), cornerAt(1, 0)});
        }) << NaN << Points{} << ToleranceText;
        // Each of 4 bends needs about 4 000 points at a quarter of this tolerance: fine alone, too
        // many together.
        QTest::newRow("more than 8192 points in all") << PathEdit([](BezierPath& p) {
            // Segment i starts at (i, i), has its handles at (i + 0.55, i) and (i + 1, i + 0.45),
            // and ends at (i + 1, i + 1). It is the quarter turn again, shifted, so five nodes
            // give four equal bends.
            std::vector<BezierNode> nodes;
            for (int i = 0; i < 5; ++i)
                nodes.push_back(node(i, i, i, i - 0.55, i + 0.55, i, 1));
            p = pathOf(std::move(nodes));
        }) << 2e-7 << Points{} << PathPrecisionText;
        // The 8192 points bound each segment alone too: a straight start leaves the bend its own limit.
        QTest::newRow("one segment needs more than 8192 points") << PathEdit([](BezierPath& p) {
            // Two segments share the tolerance, 4.4e-8 / 2 = 2.2e-8, which is the value at which
            // the single quarter turn is refused above. The text is therefore the one for a
            // segment and not for the path.
            p = pathOf({node(-1, 0, -1, 0, -1, 0), node(0, 0, 0, 0, 0.55, 0), node(1, 1, 1, 0.45, 1, 1)});
        }) << 4.4e-8 << Points{} << SegmentPrecisionText;
    }

    void flattenPath()
    {
        QFETCH(PathEdit, edit);
        QFETCH(double, tolerance);
        QFETCH(Points, expected);
        QFETCH(QString, error);

        // The edit replaces the empty path with the row's own. It is stored as a function so that
        // a row can also change fields after building the path.
        BezierPath path;
        edit(path);
        std::vector<QPointF> result;
        QCOMPARE(refusal([&] { result = path.flatten(tolerance); }), error);
        if (error.isEmpty())
            comparePoints(result, expected);
    }

    void flattenPathJoinsItsSegments_data()
    {
        QTest::addColumn<BezierPath>("path");
        QTest::addColumn<double>("tolerance");

        // Two bends: each segment is flattened with half the path's tolerance.
        QTest::newRow("open curve") << pathOf({node(0, 0, 0, 0, 0.55, 0), node(1, 1, 1, 0.45, 1, 1.55),
                                               node(0, 2, 0.55, 2, 0, 2)})
                                    << 2e-3;
        // All three segments are bent, the closing one included, and each gets a third of 1e-3.
        QTest::newRow("closed curve") << pathOf({node(0, 0, -0.5, 0.5, 0.5, -0.5, 1),
                                                 node(2, 0, 1.5, -0.5, 2.5, 0.5, 1), node(1, 2, 2, 2, 0, 2, 1)},
                                                true)
                                      << 1e-3;
        QTest::newRow("straight and curved")
            << pathOf({cornerAt(0, 0), cornerAt(3, 0), node(3, 4, 5, 4, 1, 4), cornerAt(0, 4)}) << 1e-2;
        // A node repeated with its handles on it: a segment of no length, kept as a repeated point.
        QTest::newRow("segment of no length")
            << pathOf({cornerAt(0, 0), cornerAt(1, 1), cornerAt(1, 1), node(2, 0, 2, 1, 2, 0)}) << 1e-3;
        // The closing segment begins and ends at (0, 0), but its handles at (0, 1) and (0, -1)
        // pull it away: at t = 0.25 it is at y = 0.28125. At t = 0.5 it passes through (0, 0)
        // again, so neither the chord's length nor the midpoint shows the bend.
        QTest::newRow("closed with the last node on node 0")
            << pathOf({node(0, 0, 0, -1, 0, 1), cornerAt(1, 1), node(0, 0, 0, -1, 0, 1)}, true) << 1e-3;
    }

    void flattenPathJoinsItsSegments()
    {
        QFETCH(BezierPath, path);
        QFETCH(double, tolerance);

        // The path's polyline is its segments' polylines end to end, each shared point kept once.
        const double share = tolerance / double(path.segmentCount());
        std::vector<QPointF> joined;
        for (std::size_t segment = 0; segment < path.segmentCount(); ++segment) {
            const BezierNode& a = path.nodes[segment];
            const BezierNode& b = path.nodes[(segment + 1) % path.nodes.size()];
            const std::vector<QPointF> part =
                flattenCubicSegment({a.x, a.y}, {a.outX, a.outY}, {b.inX, b.inY}, {b.x, b.y}, share);
            // From the second segment on, the first point is skipped because the previous segment
            // already ended there. Three straight segments give 2 + 1 + 1 = 4 points.
            joined.insert(joined.end(), part.begin() + (segment == 0 ? 0 : 1), part.end());
        }
        QCOMPARE(path.flatten(tolerance), joined);
        QCOMPARE(joined.front(), QPointF(path.nodes.front().x, path.nodes.front().y));
    }

    void flattenPathRaisesATinyShareTo1e9()
    {
        // A tolerance so small that the share would fall below 1e-9 is raised to 1e-9.
        const BezierPath straight = pathOf({cornerAt(0, 0), cornerAt(1, 0), cornerAt(2, 0)});
        // The share would be 0 / 2 = 0, a value that flattenCubicSegment() refuses when it is
        // passed directly. The three straight nodes come back as three points.
        QCOMPARE(straight.flatten(0).size(), std::size_t(3));
    }

    void pathOf2048NodesFlattensAndTakesLamps()
    {
        // 2048 is the largest number of nodes a path may have. Its 2047 segments are straight, so
        // each adds one point and the polyline has as many points as the path has nodes.
        BezierPath path = zigzagPath(2048);
        const std::vector<QPointF> polyline = path.flatten(0.05);
        QCOMPARE(polyline.size(), std::size_t(2048));
        QCOMPARE(polyline.back(), QPointF(2047, 1));

        // 4095 lamps leave 4094 gaps over 2047 equal diagonals, two gaps to a diagonal. Every
        // second lamp therefore falls on a node, and lamp 1 is in the middle of the first
        // diagonal.
        path.fixedLampCount = 4095;
        const std::vector<QPointF> lamps = path.lampPositions();
        QCOMPARE(lamps.size(), std::size_t(4095));
        QVERIFY(near(lamps[1], {0.5, 0.5})); // half of the first diagonal
        QVERIFY(near(lamps.back(), {2047, 1}));

        // 0.5 is a valid position within the segment, so the refusal is due to the node limit,
        // which has the same text. The path must not have grown.
        QCOMPARE(refusal([&] { path.insertNode(0, 0.5); }), InsertText);
        QCOMPARE(path.nodes.size(), std::size_t(2048));
    }

    void placeAlongPolyline_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<bool>("closed");
        // A count of 0 selects placement by pitch; any other accepted count spreads that many
        // lamps over the length. The rows write quint64 explicitly because the streamed type must
        // match the column's.
        QTest::addColumn<quint64>("count");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<Points>("expected");
        QTest::addColumn<QString>("error");

        const Points line10{{0, 0}, {10, 0}};
        // A closed polyline is passed with its start repeated as the last point, the form in which
        // flatten() returns it. The expected corners do not have the repeat.
        const Points square{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
        const Points corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // With one lamp there is no gap to divide the length by, so this case needs its own
        // treatment.
        QTest::newRow("open, count 1: the start")
            << line10 << false << quint64(1) << 1.0 << Points{{0, 0}} << QString();
        QTest::newRow("open, count 2: both ends")
            << line10 << false << quint64(2) << 1.0 << Points{{0, 0}, {10, 0}} << QString();
        QTest::newRow("open, count 3 around a corner") << Points{{0, 0}, {2, 0}, {2, 2}} << false << quint64(3) << 1.0
                                                       << Points{{0, 0}, {2, 0}, {2, 2}} << QString();
        // The length is 3 and the step 1. The repeated vertices add no length and must neither
        // receive a lamp of their own nor cause a division by zero.
        QTest::newRow("open, count over repeated vertices")
            << Points{{0, 0}, {1, 0}, {1, 0}, {1, 0}, {3, 0}} << false << quint64(4) << 1.0
            << Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}} << QString();
        // A closed outline has as many gaps as lamps, so the step is 4 / 4 = 1. The pitch of 5 has
        // no influence when a count is given.
        QTest::newRow("closed square, count 4") << square << true << quint64(4) << 5.0 << corners << QString();
        QTest::newRow("closed square, pitch 1: the return to the start is dropped")
            << square << true << quint64(0) << 1.0 << corners << QString();
        // Lamps stand at 0, 3, 6 and 9; the next would be at 12, beyond the end. The remaining
        // length of 1 stays empty and the pitch is not stretched to fill it.
        QTest::newRow("open length 10, pitch 3: no lamp at the end")
            << line10 << false << quint64(0) << 3.0 << Points{{0, 0}, {3, 0}, {6, 0}, {9, 0}} << QString();
        // 4 x 2.5 is exactly 10, and a lamp that falls on the end is kept.
        QTest::newRow("open length 10, pitch 2.5: the end falls on the pitch")
            << line10 << false << quint64(0) << 2.5 << Points{{0, 0}, {2.5, 0}, {5, 0}, {7.5, 0}, {10, 0}} << QString();
        // After the corner the lamp is one pitch from the last one in straight line, so it lies
        // further along the path than a pitch.
        QTest::newRow("pitch around a corner is measured chord to chord")
            << Points{{0, 0}, {2, 0}, {2, 2}} << false << quint64(0) << 1.5
            << Points{{0, 0}, {1.5, 0}, {2, std::sqrt(2.0)}} << QString();
        QTest::newRow("pitch longer than the path")
            << line10 << false << quint64(0) << 11.0 << Points{{0, 0}} << QString();

        QTest::newRow("all points coincide")
            << Points{{4, 4}, {4, 4}, {4, 4}} << false << quint64(0) << 1.0 << Points{} << ZeroLengthText;
        QTest::newRow("one point") << Points{{0, 0}} << false << quint64(0) << 1.0 << Points{} << PolylineRangeText;
        QTest::newRow("pitch zero") << line10 << false << quint64(0) << 0.0 << Points{} << PolylineRangeText;
        // The pitch must be valid even here, where the count of 3 means it would not be used.
        QTest::newRow("pitch NaN") << line10 << false << quint64(3) << NaN << Points{} << PolylineRangeText;
        QTest::newRow("pitch above 1e9") << line10 << false << quint64(0) << 1.0000001e9 << Points{}
                                         << PolylineRangeText;
        // The limit on an explicit count is 2,000,000. The limit of 300,000 lamps in the row for
        // 300 000 pitches applies to placement by pitch and has a text of its own.
        QTest::newRow("count above 2 000 000")
            << line10 << false << quint64(2000001) << 1.0 << Points{} << PolylineRangeText;
        QTest::newRow("point beyond 1e9")
            << Points{{0, 0}, {-1.0000001e9, 0}} << false << quint64(0) << 1.0 << Points{} << CoordinateText;
        // 300,000 pitches have a lamp at both ends, which makes 300,001, one too many.
        QTest::newRow("300 000 pitches") << Points{{0, 0}, {300000, 0}} << false << quint64(0) << 1.0 << Points{}
                                         << TooManyLampsText;
        // Half a unit in the last place at 1e9: every step would round back onto the last lamp.
        QTest::newRow("pitch below the coordinate precision")
            << Points{{1e9 - 0.01, 0}, {1e9, 0}} << false << quint64(0) << 5e-8 << Points{} << CoordinatePrecisionText;
    }

    void placeAlongPolyline()
    {
        QFETCH(Points, points);
        QFETCH(bool, closed);
        QFETCH(quint64, count);
        QFETCH(double, pitch);
        QFETCH(Points, expected);
        QFETCH(QString, error);

        std::vector<QPointF> lamps;
        QCOMPARE(refusal([&] {
                     lamps = placeLampsAlongPolyline({points.begin(), points.end()}, closed, count, pitch);
                 }),
                 error);
        if (error.isEmpty())
            comparePoints(lamps, expected);
    }

    void pitchModeAllows299999Pitches()
    {
        // The lamps stand at 0, 1 and so on up to 299,999, which is exactly 300,000. The extra
        // half unit of length keeps rounding over so many steps from deciding whether the last
        // lamp still fits.
        const std::vector<QPointF> lamps = placeLampsAlongPolyline({{0, 0}, {299999.5, 0}}, false, 0, 1.0);
        QCOMPARE(lamps.size(), std::size_t(300000));
        QCOMPARE(lamps.back(), QPointF(299999, 0));
    }

    void polylineOf8192PointsIsTheLargest()
    {
        std::vector<QPointF> points;
        for (int i = 0; i < 8192; ++i)
            points.emplace_back(i, 0);
        // With two lamps on an open line the last one is at the end, which shows that all 8192
        // points were used. One more point is refused.
        QCOMPARE(placeLampsAlongPolyline(points, false, 2, 1).back(), QPointF(8191, 0));
        points.emplace_back(8192, 0);
        QCOMPARE(refusal([&] { placeLampsAlongPolyline(points, false, 2, 1); }), PolylineRangeText);
    }

    void countModeSpreadsByArcLength()
    {
        // Uneven segments, a zero-length one among them, and many lamps per segment.
        const std::vector<QPointF> points{{0, 0}, {0.3, 0}, {0.3, 0}, {0.3, 5}, {7, 5}, {7, 4.2}, {-1, 4.2}};
        // Holds the path length up to each vertex. The repeated vertex gives two equal entries,
        // and the total is 0.3 + 0 + 5 + 6.7 + 0.8 + 8 = 20.8.
        std::vector<double> cumulative{0};
        for (std::size_t k = 1; k < points.size(); ++k)
            cumulative.push_back(cumulative.back() + distance(points[k], points[k - 1]));
        const auto atLength = [&](double s) {
            for (std::size_t k = 1; k < points.size(); ++k) {
                // The second condition skips segments of no length, for which the interpolation
                // would divide by zero.
                if (cumulative[k] >= s && cumulative[k] > cumulative[k - 1])
                    return points[k - 1] +
                           (s - cumulative[k - 1]) / (cumulative[k] - cumulative[k - 1]) * (points[k] - points[k - 1]);
            }
            // Reached when rounding leaves the requested length slightly above the last entry.
            return points.back();
        };

        for (const bool closed : {false, true}) {
            const std::uint64_t n = 997;
            const std::vector<QPointF> lamps = placeLampsAlongPolyline(points, closed, n, 1);
            QCOMPARE(lamps.size(), std::size_t(n));
            // An open line has one gap fewer than lamps, 20.8 / 996, and a closed one as many,
            // 20.8 / 997. The points do not return to their start and no closing piece is added
            // for them: the flag changes the step and not the length.
            const double step = cumulative.back() / double(closed ? n : n - 1);
            // The lower of the two values is used because the last product can round to just above
            // the total length.
            for (std::uint64_t j = 0; j < n; ++j)
                QVERIFY2(near(lamps[j], atLength(std::min(double(j) * step, cumulative.back())), 1e-9),
                         qPrintable(QString::number(j)));
        }
    }

    void pitchModeKeepsEveryLampOnePitchFromTheLast()
    {
        std::vector<QPointF> points;
        // The vertices are 0.25 apart in x, much closer than the pitch can be, so a step often
        // passes over several vertices and bends before the next lamp is found.
        for (int i = 0; i <= 400; ++i)
            points.emplace_back(i * 0.25, std::sin(i * 0.7) * 3);
        const double pitch = 1.3;
        const std::vector<QPointF> lamps = placeLampsAlongPolyline(points, false, 0, pitch);
        // Makes sure there is a real run of lamps, since the loop below would pass without
        // checking anything if there were just one.
        QVERIFY(lamps.size() > 20);
        QCOMPARE(lamps.front(), points.front());
        for (std::size_t i = 1; i < lamps.size(); ++i) {
            // The distance is the straight line between neighbouring lamps and not the length
            // along the path. The next check adds that the lamps still lie on the polyline.
            QVERIFY(std::abs(distance(lamps[i], lamps[i - 1]) - pitch) <= pitch * 1e-9);
            QVERIFY(distanceToPolyline(lamps[i], points) <= 1e-9);
        }
    }

    void lampPositionsOfACurve_data()
    {
        QTest::addColumn<PathEdit>("edit");
        QTest::addColumn<Points>("expected");
        QTest::addColumn<QString>("error");

        // Four units of straight line at pitch 1. The rows below capture this lambda by copy
        // because their edits run after this function has returned.
        const auto straight = [](BezierPath& p) { p = pathOf({cornerAt(0, 0), cornerAt(4, 0)}, false, 0.5, 0); };
        QTest::newRow("pitch 2 × radius + gap")
            << PathEdit(straight) << Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}} << QString();
        // The pitch becomes 2 x 0.5 + 1 = 2, so every second lamp of the row before disappears.
        QTest::newRow("gap widens the pitch") << PathEdit([=](BezierPath& p) {
            straight(p);
            p.edgeGap = 1;
        }) << Points{{0, 0}, {2, 0}, {4, 0}} << QString();
        QTest::newRow("fixed lamp count") << PathEdit([=](BezierPath& p) {
            straight(p);
            p.fixedLampCount = 3;
        }) << Points{{0, 0}, {2, 0}, {4, 0}}
                                          << QString();
        QTest::newRow("open path, fixed count 1: the first node") << PathEdit([=](BezierPath& p) {
            straight(p);
            p.fixedLampCount = 1;
        }) << Points{{0, 0}} << QString();
        // The outline is 8 long and the pitch is 2 x 0.5 + 1 = 2. The lamp that would follow the
        // fourth falls on the first and is left out.
        QTest::newRow("closed path") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(0, 0), cornerAt(2, 0), cornerAt(2, 2), cornerAt(0, 2)}, true, 0.5, 1);
        }) << Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}
                                     << QString();
        QTest::newRow("one node") << PathEdit([](BezierPath& p) { p = pathOf({cornerAt(0, 0)}); }) << Points{}
                                  << NodeCountText;
        QTest::newRow("negative gap") << PathEdit([=](BezierPath& p) {
            straight(p);
            p.edgeGap = -0.1;
        }) << Points{} << LampRangeText;
        // Two nodes are enough to pass the check of the node count, so the missing length is found
        // later, when the lamps are placed.
        QTest::newRow("all nodes on one spot") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(1, 1), cornerAt(1, 1)});
        }) << Points{} << ZeroLengthText;
    }

    void lampPositionsOfACurve()
    {
        QFETCH(PathEdit, edit);
        QFETCH(Points, expected);
        QFETCH(QString, error);

        BezierPath path;
        edit(path);
        const BezierPath before = path;
        std::vector<QPointF> lamps;
        QCOMPARE(refusal([&] { lamps = path.lampPositions(); }), error);
        // The path must be the same as before whether the lamps were placed or refused.
        QCOMPARE(path, before);
        if (error.isEmpty())
            comparePoints(lamps, expected);
    }

    void lampsOfABentCurveLieOnIt()
    {
        // A half circle of radius 10 made of two quarter bends; lamp radius 0.25 gives pitch 0.5 and
        // a flattening tolerance of 0.0005.
        const double k = 0.5523 * 10;
        // The middle node is smooth, with handles of equal length on both sides, so the two
        // quarters join without a corner.
        const BezierPath path = pathOf(
            {node(-10, 0, -10, 0, -10, -k), node(0, -10, -k, -10, k, -10, 1), node(10, 0, 10, -k, 10, 0)}, false, 0.25);
        const std::vector<QPointF> lamps = path.lampPositions();
        // The arc is about 31.4 long, which gives some 60 lamps at pitch 0.5. The bound is loose
        // and is there to catch a run that stops early.
        QVERIFY(lamps.size() > 50);
        for (std::size_t i = 1; i < lamps.size(); ++i) {
            QVERIFY(std::abs(distance(lamps[i], lamps[i - 1]) - 0.5) <= 1e-9);
            // The margin of 0.01 covers both the small deviation of a cubic from a true circle and
            // the flattening error of 0.0005.
            QVERIFY(std::abs(std::hypot(lamps[i].x(), lamps[i].y()) - 10) < 0.01);
        }
    }

    void moveNodePoint_data()
    {
        QTest::addColumn<BezierNode>("start");
        // Part 0 is the node, 1 the incoming handle, and other values the outgoing one. In the
        // rows, breakSmooth has an effect on a dragged handle but not on the node: the first row
        // sets it and the kind stays 1.
        QTest::addColumn<int>("part");
        QTest::addColumn<bool>("breakSmooth");
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<BezierNode>("expected");

        const BezierNode smooth = node(0, 0, -1, 0, 2, 0, 1);
        const BezierNode corner = node(0, 0, -1, 0, 2, 0, 0);
        QTest::newRow("node carries both handles") << smooth << 0 << true << QPointF(5, 5) << node(5, 5, 4, 5, 7, 5, 1);
        QTest::newRow("smooth: out handle turns the in handle, keeping its length")
            << smooth << 2 << false << QPointF(0, 3) << node(0, 0, 0, -1, 0, 3, 1);
        // The new incoming handle (3, 4) has the direction (0.6, 0.8). The outgoing one keeps its
        // length of 2 and points the other way, to (-1.2, -1.6).
        QTest::newRow("smooth: in handle turns the out handle")
            << smooth << 1 << false << QPointF(3, 4) << node(0, 0, 3, 4, -1.2, -1.6, 1);
        QTest::newRow("break flag: corner, the other handle stays")
            << smooth << 2 << true << QPointF(0, 3) << node(0, 0, -1, 0, 0, 3, 0);
        QTest::newRow("corner: only the dragged handle moves")
            << corner << 1 << false << QPointF(0, -7) << node(0, 0, 0, -7, 2, 0, 0);
        QTest::newRow("any other part is the out handle")
            << corner << 9 << false << QPointF(1, 1) << node(0, 0, -1, 0, 1, 1, 0);
        // The other handle has no length to keep, so it takes the length of the dragged one, 3.
        QTest::newRow("smooth with the other handle on the node: mirrored at the same length")
            << node(0, 0, 0, 0, 2, 0, 1) << 2 << false << QPointF(0, 3) << node(0, 0, 0, -3, 0, 3, 1);
        // A handle on its node has no direction to turn the other one to, so the other stays where
        // it is. The node remains smooth.
        QTest::newRow("handle dropped on the node leaves the other one")
            << smooth << 2 << false << QPointF(0, 0) << node(0, 0, -1, 0, 0, 0, 1);
    }

    void moveNodePoint()
    {
        QFETCH(BezierNode, start);
        QFETCH(int, part);
        QFETCH(bool, breakSmooth);
        QFETCH(QPointF, target);
        QFETCH(BezierNode, expected);

        // The edited node has a neighbour on each side so that the test can also show that these
        // are left alone.
        BezierPath path = pathOf({cornerAt(-10, 0), start, cornerAt(10, 0)});
        path.moveNodePoint(1, part, breakSmooth, target.x(), target.y());
        QVERIFY2(sameNode(path.nodes[1], expected), qPrintable(nodeText(path.nodes[1])));
        QCOMPARE(path.nodes[0], cornerAt(-10, 0));
        QCOMPARE(path.nodes[2], cornerAt(10, 0));
    }

    void refusedNodeEditsChangeNothing_data()
    {
        QTest::addColumn<PathEdit>("edit");
        QTest::addColumn<QString>("error");

        QTest::newRow("target beyond 1e9")
            << PathEdit([](BezierPath& p) { p.moveNodePoint(1, 0, false, 1.1e9, 0); }) << CoordinateText;
        QTest::newRow("target NaN") << PathEdit([](BezierPath& p) { p.moveNodePoint(1, 2, false, 0, NaN); })
                                    << CoordinateText;
        // The target is in range, but the move of 5e7 takes the outgoing handle from 9.9e8 to
        // 1.04e9. Everything that moves along with the node has to be checked, not just the
        // target.
        QTest::newRow("node move pushes a handle out of range")
            << PathEdit([](BezierPath& p) { p.moveNodePoint(2, 0, false, 9.5e8, 0); }) << CoordinateText;
        // The outgoing handle is dragged to point left, so the incoming one turns to the right
        // with its length of 1.4e9 and would end near x = 1.4e9.
        QTest::newRow("smooth turn pushes the other handle out of range")
            << PathEdit([](BezierPath& p) { p.moveNodePoint(4, 2, false, 0, 5); }) << CoordinateText;
        // The mirrored handle would be at 2 x 9e8 - 7.9e8 = 1.01e9.
        QTest::newRow("mirrored in handle out of range")
            << PathEdit([](BezierPath& p) { p.setSmoothHandles(2, 7.9e8, 0); }) << CoordinateText;
        QTest::newRow("smoothing turns a long in handle out of range")
            << PathEdit([](BezierPath& p) { p.setNodeKind(3, 1); }) << CoordinateText;
        QTest::newRow("kind 2") << PathEdit([](BezierPath& p) { p.setNodeKind(1, 2); }) << NodeKindText;
        // The limits are exclusive: 0.000001 and 0.999999 are refused, while 0.0000011 is accepted
        // in the insertion test.
        QTest::newRow("t = 0.000001") << PathEdit([](BezierPath& p) { p.insertNode(0, 0.000001); }) << InsertText;
        QTest::newRow("t = 0.999999") << PathEdit([](BezierPath& p) { p.insertNode(0, 0.999999); }) << InsertText;
        QTest::newRow("t NaN") << PathEdit([](BezierPath& p) { p.insertNode(0, NaN); }) << InsertText;
        // Five nodes of an open path have segments 0 to 3, so 4 is the first index that does not
        // exist.
        QTest::newRow("segment past the last")
            << PathEdit([](BezierPath& p) { p.insertNode(4, 0.5); }) << SegmentIndexText;
    }

    void refusedNodeEditsChangeNothing()
    {
        QFETCH(PathEdit, edit);
        QFETCH(QString, error);

        // Node 2 sits at 9e8 with its out handle at 9.9e8; nodes 3 (corner) and 4 (smooth) have an in
        // handle about 1.4e9 long, which turned opposite their out handle would lie beyond 1e9.
        BezierPath path = pathOf({cornerAt(0, 0), node(1, 0, 0, 0, 2, 0, 1), node(9e8, 0, 8.9e8, 0, 9.9e8, 0),
                                  node(1, 5, 1e9, -1e9, 2, 5, 0), node(1, 5, 1e9, -1e9, 2, 5, 1)});
        // The copy is compared after the refusal. An edit that wrote one handle before finding the
        // other out of range would be noticed here.
        const BezierPath before = path;
        QCOMPARE(refusal([&] { edit(path); }), error);
        QCOMPARE(path, before);
    }

    void badNodeIndexIsOutOfRange()
    {
        BezierPath path = zigzagPath(3);
        const BezierPath before = path;
        // A node index past the end throws std::out_of_range, unlike a bad segment index, which is
        // refused with a text of its own. Index 3 is the first one past three nodes.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, path.moveNodePoint(3, 0, false, 0, 0));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, path.setSmoothHandles(3, 0, 0));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, path.setNodeKind(99, 1));
        QCOMPARE(path, before);
    }

    void setSmoothHandlesMirrorsThroughTheNode()
    {
        BezierPath path = pathOf({cornerAt(0, 0), cornerAt(5, 5)});
        // The pair holds the outgoing handle first. The incoming one is the reflection through the
        // node: 2 x 5 - 7 = 3 and 2 x 5 - 4 = 6. The node was a corner and becomes smooth.
        const auto [out, in] = path.setSmoothHandles(1, 7, 4);
        QCOMPARE(out, QPointF(7, 4));
        QCOMPARE(in, QPointF(3, 6));
        QCOMPARE(path.nodes[1], node(5, 5, 3, 6, 7, 4, 1));
    }

    void setNodeKind_data()
    {
        QTest::addColumn<PathEdit>("edit");
        QTest::addColumn<std::size_t>("index");
        QTest::addColumn<BezierNode>("expected");

        // The nodes around the middle one are at (0, 0) and (3, 6). The values are captured by
        // copy because the edit runs in the test, after this function has ended.
        const auto threeNodes = [](BezierNode middle, bool closed = false) {
            return PathEdit([=](BezierPath& p) { p = pathOf({cornerAt(0, 0), middle, cornerAt(3, 6)}, closed); });
        };
        QTest::newRow("corner keeps its handles")
            << threeNodes(node(3, 0, 3, -3, 5, 0, 1)) << std::size_t(1) << node(3, 0, 3, -3, 5, 0, 0);
        // The outgoing handle points right and stays. The incoming one keeps its length of 3 and
        // turns to point left, from (3, -3) to (0, 0).
        QTest::newRow("smooth from the out handle")
            << threeNodes(node(3, 0, 3, -3, 5, 0)) << std::size_t(1) << node(3, 0, 0, 0, 5, 0, 1);
        // With no outgoing direction the incoming handle leads, and the outgoing one becomes its
        // mirror image at the same length.
        QTest::newRow("smooth from the in handle when the out handle is on the node")
            << threeNodes(node(3, 0, 3, -3, 3, 0)) << std::size_t(1) << node(3, 0, 3, -3, 3, 3, 1);
        // Neighbours (0, 0) and (3, 6): D = √45, handle length min(D / 3, max(3, 6) / 3) = 2.
        const double d = std::sqrt(45.0);
        // The direction is that from one neighbour to the other, (3, 6) / √45. With length 2 the
        // handles are about 0.894 in x and 1.789 in y to either side of the node.
        QTest::newRow("both handles on the node: from the neighbours")
            << threeNodes(cornerAt(3, 0)) << std::size_t(1)
            << node(3, 0, 3 - 3 * 2 / d, -6 * 2 / d, 3 + 3 * 2 / d, 6 * 2 / d, 1);
        // Open end: the node itself stands for the missing neighbour; D = 3, so h = 1.
        QTest::newRow("end node of an open path with both handles on it")
            << threeNodes(cornerAt(3, 0)) << std::size_t(0) << node(0, 0, -1, 0, 1, 0, 1);
        // Closed: node 0 lies between the last node (3, 6) and node 1 (3, 0).
        QTest::newRow("first node of a closed path uses the last one")
            << threeNodes(cornerAt(3, 0), true) << std::size_t(0) << node(0, 0, 0, 2, 0, -2, 1);
        // Two neighbours at the same place give no direction, so the handles do not move. The kind
        // is still set to smooth.
        QTest::newRow("neighbours on one spot leave the handles on the node") << PathEdit([](BezierPath& p) {
            p = pathOf({cornerAt(1, 1), cornerAt(4, 0), cornerAt(1, 1)});
        }) << std::size_t(1) << node(4, 0, 4, 0, 4, 0, 1);
    }

    void setNodeKind()
    {
        QFETCH(PathEdit, edit);
        QFETCH(std::size_t, index);
        QFETCH(BezierNode, expected);

        BezierPath path;
        edit(path);
        // The expected node also supplies the kind to set, so one column serves as both request
        // and result.
        path.setNodeKind(index, expected.kind);
        QVERIFY2(sameNode(path.nodes[index], expected), qPrintable(nodeText(path.nodes[index])));
    }

    void insertNodeKeepsTheCurve_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<std::size_t>("segment");
        QTest::addColumn<double>("t");

        QTest::newRow("open, first segment, middle") << false << std::size_t(0) << 0.5;
        // Just above the refused limit. The first part of the divided curve is then extremely
        // short, which puts rounding to the test.
        QTest::newRow("open, last segment, near the start") << false << std::size_t(1) << 0.0000011;
        // Segment 2 runs from the last node to node 0, so the new node has to be added behind the
        // last one.
        QTest::newRow("closed, closing segment") << true << std::size_t(2) << 0.3;
    }

    void insertNodeKeepsTheCurve()
    {
        QFETCH(bool, closed);
        QFETCH(std::size_t, segment);
        QFETCH(double, t);

        BezierPath path =
            pathOf({node(0, 0, -1, -1, 2, -1), node(4, 3, 3, 1, 5, 5, 1), node(-2, 6, 0, 7, -4, 5)}, closed);
        const BezierPath before = path;
        path.insertNode(segment, t);
        QCOMPARE(path.nodes.size(), before.nodes.size() + 1);

        const std::size_t inserted = segment + 1;
        QCOMPARE(path.nodes[inserted].kind, 1u);
        // The new node lies at parameter t of the old segment, calculated here from the copy made
        // before the insertion.
        QCOMPARE(QPointF(path.nodes[inserted].x, path.nodes[inserted].y), segmentAt(before, segment, t));
        // The two new segments must retrace the old one, the first covering 0 to t and the second
        // t to 1. With t = 0.3 and u = 0.5 they are compared at 0.15 and 0.65 of the old segment.
        for (int k = 0; k <= 20; ++k) {
            const double u = k / 20.0;
            QVERIFY(near(segmentAt(path, segment, u), segmentAt(before, segment, t * u), 1e-12));
            QVERIFY(near(segmentAt(path, segment + 1, u), segmentAt(before, segment, t + (1 - t) * u), 1e-12));
        }
        // Every other segment is untouched.
        for (std::size_t other = 0; other < before.segmentCount(); ++other) {
            if (other == segment)
                continue;
            // Segments behind the divided one move up by one index; those before it keep theirs.
            const std::size_t shifted = other > segment ? other + 1 : other;
            for (const double u : {0.0, 0.25, 0.5, 1.0})
                QCOMPARE(segmentAt(path, shifted, u), segmentAt(before, other, u));
        }
        // For the closing segment the new node must be the last one. If it were put at the front,
        // the path would start at another node and the indices of the others would shift.
        if (closed && segment == before.segmentCount() - 1) {
            QCOMPARE(path.nodes.size() - 1, inserted);
            QCOMPARE(QPointF(path.nodes[0].x, path.nodes[0].y), QPointF(0, 0));
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestBezierPath)
#include "tst_bezierpath.moc"
