// The free checks used on their own: sampling profiles, Bezier paths and point lists.
#include "model/ProjectDocumentValidation.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace orvane;

using ProfileChange = std::function<void(SamplingProfile&, TemplateMapping&)>;
using PathChange = std::function<void(BezierPath&)>;
// Checks the validators for sampling profiles, Bezier paths and point lists at their limits,
// mostly through data tables. Each table row carries a function that alters one valid base value,
// so a refusal can be traced to that single change. Declaring the function types as metatypes is
// what lets them travel through the test columns and QFETCH. Bezier faults arrive as exceptions,
// which a helper turns into text; profile faults come back as a plain bool, and point faults are
// appended to a list of strings.
Q_DECLARE_METATYPE(ProfileChange)
Q_DECLARE_METATYPE(PathChange)

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// The base for the Bezier rows, accepted unchanged by the "two nodes" row. Fields not set here
// keep their defaults, so a default that became invalid would upset many rows at once.
BezierPath twoNodePath()
{
    BezierPath path;
    path.nodes.resize(2);
    path.nodes[1].x = 10;
    path.lampRadius = 1;
    path.edgeGap = 0;
    return path;
}

// An empty result means the path was accepted. Only std::invalid_argument is turned into text;
// another exception type leaves this function and fails the test.
QString bezierError(const BezierPath& path, bool allowSingleNode)
{
    try {
        validateBezierPath(path, allowSingleNode);
    } catch (const std::invalid_argument& error) {
        // The expected messages are Chinese, so the bytes of what() have to be decoded as UTF-8
        // before comparing.
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestValidationChecks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void samplingProfile_data()
    {
        QTest::addColumn<bool>("withMapping");
        QTest::addColumn<ProfileChange>("change");
        QTest::addColumn<bool>("valid");

        QTest::newRow("default") << false << ProfileChange([](SamplingProfile&, TemplateMapping&) {}) << true;
        QTest::newRow("enabled flag is not examined")
            << false << ProfileChange([](SamplingProfile& p, TemplateMapping&) { p.enabled = true; }) << true;
        QTest::newRow("zero width") << false << ProfileChange([](SamplingProfile& p, TemplateMapping&) { p.width = 0; })
                                    << false;
        // Takes the negative side, 100,000 past the limit, so a check of the upper bound alone
        // would not satisfy it.
        QTest::newRow("origin beyond 1e12")
            << false << ProfileChange([](SamplingProfile& p, TemplateMapping&) { p.gridOriginX = -1.0000001e12; })
            << false;
        // The limit itself is still accepted.
        QTest::newRow("left at 1e12") << false
                                      << ProfileChange([](SamplingProfile& p, TemplateMapping&) { p.left = 1e12; })
                                      << true;
        QTest::newRow("grid step below 1e-6")
            << false << ProfileChange([](SamplingProfile& p, TemplateMapping&) { p.gridStep = 9e-7; }) << false;
        // NaN makes every ordered comparison false, so a check that only asks whether a value is
        // too small or too large would let it through.
        QTest::newRow("NaN top") << false
                                 << ProfileChange([](SamplingProfile& p, TemplateMapping&) { p.top = std::nan(""); })
                                 << false;

        // From here on the mapping is attached; with false in the first column a change to it
        // would never reach the validator.
        QTest::newRow("valid mapping") << true << ProfileChange([](SamplingProfile&, TemplateMapping&) {}) << true;
        QTest::newRow("mapping version 3")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.version = 3; }) << false;
        QTest::newRow("mapping 8192 wide")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.pixelWidth = 8192; }) << true;
        QTest::newRow("mapping 8193 high")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.pixelHeight = 8193; }) << false;
        QTest::newRow("mapping without positions")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.positions.clear(); }) << false;
        QTest::newRow("position with lamp id 0")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.positions[0].lampId = 0; }) << false;
        // Pixel positions run from 0 up to but not including the size: 64 is refused at width 64,
        // while the base mapping already holds 63.
        QTest::newRow("pixel x at the width")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.positions[0].pixelX = m.pixelWidth; })
            << false;
        // Truncating -0.5 to an integer gives 0, so the sign has to be examined on the fractional
        // value.
        QTest::newRow("negative pixel y")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.positions[0].pixelY = -0.5; })
            << false;
        QTest::newRow("infinite design x")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.positions[0].designX = Inf; })
            << false;
        // Version is left at its default here, and 2.5 lies inside the picture. The next row keeps
        // the same 2.5 and changes only the version, so the refusal there comes from the fraction.
        QTest::newRow("fractional pixel in version 2")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.positions[0].pixelX = 2.5; }) << true;
        QTest::newRow("fractional pixel in version 1")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) {
                   m.version = 1;
                   m.positions[0].pixelX = 2.5;
               })
            << false;
        QTest::newRow("whole pixels in version 1")
            << true << ProfileChange([](SamplingProfile&, TemplateMapping& m) { m.version = 1; }) << true;
    }

    void samplingProfile()
    {
        QFETCH(bool, withMapping);
        QFETCH(ProfileChange, change);
        QFETCH(bool, valid);
        SamplingProfile profile;
        TemplateMapping mapping;
        mapping.pixelWidth = 64;
        mapping.pixelHeight = 32;
        // The second position ends in 63 and 31, the last whole pixel of a 64 by 32 picture, so
        // the base itself sits on the upper edge.
        mapping.positions = {{1, 0, 0, 3, 4}, {2, 5, 5, 63, 31}};
        // Has to run before the mapping is attached: the profile receives a const copy, which
        // later edits to the local mapping would not reach.
        change(profile, mapping);
        if (withMapping)
            profile.templateMapping = std::make_shared<const TemplateMapping>(mapping);
        QCOMPARE(isValidSamplingProfile(profile), valid);
    }

    void bezierPath_data()
    {
        QTest::addColumn<bool>("allowSingleNode");
        QTest::addColumn<PathChange>("change");
        QTest::addColumn<QString>("error");

        // The texts are compared in full, so each row also tells which check refused the path, and
        // rewording a message in the validator means changing it here.
        const QString nodes = QStringLiteral("连续贝塞尔须包含2到2048个节点。");
        const QString sizes = QStringLiteral("贝塞尔灯半径、间距或保持灯数超出范围。");
        const QString coordinates = QStringLiteral("贝塞尔控制点坐标超出允许范围。");
        const QString kind = QStringLiteral("无效的贝塞尔节点类型。");

        QTest::newRow("two nodes") << false << PathChange([](BezierPath&) {}) << QString();
        QTest::newRow("2048 nodes") << false << PathChange([](BezierPath& p) { p.nodes.resize(2048); }) << QString();
        // Single nodes are allowed here, which shows that the flag loosens the lower bound and
        // leaves the upper one at 2048.
        QTest::newRow("2049 nodes") << true << PathChange([](BezierPath& p) { p.nodes.resize(2049); }) << nodes;
        QTest::newRow("one node") << false << PathChange([](BezierPath& p) { p.nodes.resize(1); }) << nodes;
        QTest::newRow("one node allowed") << true << PathChange([](BezierPath& p) { p.nodes.resize(1); }) << QString();
        QTest::newRow("no node allowed") << true << PathChange([](BezierPath& p) { p.nodes.clear(); }) << QString();
        // The flag does not help a closed path: one node is refused as soon as closed is set.
        QTest::newRow("closed single node") << true << PathChange([](BezierPath& p) {
            p.nodes.resize(1);
            p.closed = true;
        }) << nodes;
        // Both the count and the radius are wrong, and the count message must win, which fixes the
        // order of the two checks.
        QTest::newRow("node count wins over sizes") << false << PathChange([](BezierPath& p) {
            p.nodes.clear();
            p.lampRadius = -1;
        }) << nodes;
        QTest::newRow("zero radius") << false << PathChange([](BezierPath& p) { p.lampRadius = 0; }) << sizes;
        QTest::newRow("radius 5e8") << false << PathChange([](BezierPath& p) { p.lampRadius = 5e8; }) << QString();
        // nextafter gives the very next double above 5e8, so no tolerance is allowed at the limit.
        QTest::newRow("radius above 5e8")
            << false << PathChange([](BezierPath& p) { p.lampRadius = std::nextafter(5e8, Inf); }) << sizes;
        // Negative zero compares equal to zero and passes; a test of the sign bit would refuse it.
        // The next row is tiny but truly below zero, and fails.
        QTest::newRow("negative zero gap") << false << PathChange([](BezierPath& p) { p.edgeGap = -0.0; }) << QString();
        QTest::newRow("negative gap") << false << PathChange([](BezierPath& p) { p.edgeGap = -1e-300; }) << sizes;
        // The span is the lamp's diameter plus the gap: 2 * 4e8 + 2e8 = 1e9, still accepted. The
        // next row's gap is 10 larger, giving 1,000,000,010, though radius and gap are each
        // acceptable alone.
        QTest::newRow("span exactly 1e9") << false << PathChange([](BezierPath& p) {
            p.lampRadius = 4e8;
            p.edgeGap = 2e8;
        }) << QString();
        QTest::newRow("span above 1e9") << false << PathChange([](BezierPath& p) {
            p.lampRadius = 4e8;
            p.edgeGap = 2.0000001e8;
        }) << sizes;
        QTest::newRow("2,000,000 fixed lamps")
            << false << PathChange([](BezierPath& p) { p.fixedLampCount = 2000000; }) << QString();
        QTest::newRow("2,000,001 fixed lamps")
            << false << PathChange([](BezierPath& p) { p.fixedLampCount = 2000001; }) << sizes;
        // Handles are bounded like the nodes themselves, here on the negative side; the next row
        // shows that 1e9 exactly is allowed.
        QTest::newRow("handle beyond 1e9")
            << false << PathChange([](BezierPath& p) { p.nodes[1].outY = -1.5e9; }) << coordinates;
        QTest::newRow("handle at 1e9") << false << PathChange([](BezierPath& p) { p.nodes[1].inX = 1e9; }) << QString();
        QTest::newRow("smooth node") << false << PathChange([](BezierPath& p) { p.nodes[0].kind = 1; }) << QString();
        QTest::newRow("unknown kind") << false << PathChange([](BezierPath& p) { p.nodes[0].kind = 2; }) << kind;
        // Node 0 has a bad kind and node 1 a bad coordinate. Expecting the kind message means
        // nodes are checked one after another, not all coordinates first.
        QTest::newRow("first faulty node decides") << false << PathChange([](BezierPath& p) {
            p.nodes[0].kind = 7;
            p.nodes[1].x = Inf;
        }) << kind;
    }

    void bezierPath()
    {
        QFETCH(bool, allowSingleNode);
        QFETCH(PathChange, change);
        QFETCH(QString, error);
        // A fresh path for each row, so no change carries over into the next.
        BezierPath path = twoNodePath();
        change(path);
        QCOMPARE(bezierError(path, allowSingleNode), error);
    }

    // Unlike the Bezier check, this one collects faults and goes on, so one call can report
    // several, even for the same point.
    void lightPointsAppendToTheList()
    {
        // The entry already present must survive in first place, since callers can gather messages
        // from several checks in one list.
        std::vector<std::string> errors{"earlier"};
        std::vector<LightPoint> points(4);
        points[0].id = 3;
        points[0].radius = 1;
        points[1].id = 3;
        points[1].radius = 1;
        points[2].id = 3;
        points[2].radius = 1;
        points[2].x = 1e300; // magnitude is not bounded here
        points[3].id = 0;
        points[3].radius = -1;
        validateLightPoints(errors, points, "Graph 12");
        // Messages follow the order of the points. The first id 3 is fine and the two repeats give
        // one message each; the last point gives two, for its id 0 and for its radius of -1.
        const std::vector<std::string> expected{
            "earlier", "Graph 12 contains duplicate point ids.", "Graph 12 contains duplicate point ids.",
            "Graph 12 contains point id 0.", "Graph 12 contains a point with invalid geometry."};
        QCOMPARE(errors, expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestValidationChecks)
#include "tst_validation_checks.moc"
