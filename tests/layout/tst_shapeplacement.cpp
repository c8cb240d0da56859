// Shapes: parameter checks and derived counts, lamp centres per kind, and placing a shape as a new line.
#include "layout/ShapePlacement.h"

#include "support/DocumentBuilders.h"
#include "LayoutTestFrames.h"
#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>

using namespace orvane;
using namespace orvane::testing;

using Points = QList<QPointF>;
using ParameterEdit = std::function<void(LampShapeParameters&)>;
using ParameterCheck = std::function<void(const LampShapeParameters&)>;
using DocumentEdit = std::function<void(ProjectDocument&)>;
Q_DECLARE_METATYPE(ParameterEdit)
Q_DECLARE_METATYPE(ParameterCheck)
Q_DECLARE_METATYPE(DocumentEdit)

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t MaxU64 = std::numeric_limits<std::uint64_t>::max();

const QString CoordinatesText = QStringLiteral("坐标或参数必须是有限数值，绝对值不超过 1e9。");
const QString SpacingText = QStringLiteral("灯半径须大于零，圆边间距须非负，灯心间距不能超过 1e9。");
const QString LampCountText = QStringLiteral("布灯数量须介于 1 与 300000 之间。");
const QString CircleRadiusText = QStringLiteral("圆周半径须大于零。");
const QString MatrixSizeText = QStringLiteral("矩阵灯数须介于 1 与 300000 之间。");
const QString MatrixWiringText = QStringLiteral("矩阵布线方式无效。");
const QString MatrixStartText = QStringLiteral("矩阵开始位置无效。");
const QString PathNodesText = QStringLiteral("请先绘制至少两个路径节点。");
const QString BezierMissingText = QStringLiteral("请先绘制贝塞尔控制点。");
const QString UnknownKindText = QStringLiteral("造型参数无效。");
const QString PortText = QStringLiteral("控制器与端口编号无效。");
const QString LayerText = QStringLiteral("当前布灯图层已隐藏或锁定。");
const QString CapacityText = QStringLiteral("工程灯数超过容量。");
const QString LampIdsText = QStringLiteral("灯身份编号已耗尽。");
const QString LineIdsText = QStringLiteral("造型编号已耗尽。");
const QString ColorCapacityText = QStringLiteral("新造型将超过动画颜色容量，请减少灯数或帧数。");
const QString NodeCountText = QStringLiteral("连续贝塞尔须包含2到2048个节点。");

const Color ShapeBlue{30, 144, 255, 255, 0};
const Color Black{0, 0, 0, 255, 0};

// A straight line of `lampRadius` 0.5 and no gap (pitch 1) from (0, 0) to (10, 0).
LampShapeParameters lineShape()
{
    LampShapeParameters p;
    p.kind = int(LampShapeKind::Line);
    p.startX = 0;
    p.startY = 0;
    p.endX = 10;
    p.endY = 0;
    p.lampRadius = 0.5;
    p.spacing = 0;
    return p;
}

// A locked rows × columns matrix from (0, 0), pitch 1 both ways.
LampShapeParameters lockedMatrix(std::int32_t rows, std::int32_t columns, MatrixWiringMode mode,
                                 MatrixStartCorner corner)
{
    LampShapeParameters p = lineShape();
    p.kind = int(LampShapeKind::Matrix);
    p.lockLampCount = true;
    p.rows = rows;
    p.columns = columns;
    p.matrixWiring = int(mode);
    p.startCorner = int(corner);
    return p;
}

BezierPath straightCurve(double length, double lampRadius = 0.5)
{
    BezierPath path;
    path.nodes = {BezierNode{0, 0, 0, 0, 0, 0, 0}, BezierNode{length, 0, length, 0, length, 0, 0}};
    path.lampRadius = lampRadius;
    return path;
}

QString text(const std::optional<std::string>& result)
{
    return result ? QString::fromStdString(*result) : QString();
}

QString toText(const std::vector<QPointF>& points)
{
    QStringList parts;
    for (const QPointF& p : points)
        parts << QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
    return parts.join(QLatin1Char(' '));
}

bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) <= 1e-9 && std::abs(a.y() - b.y()) <= 1e-9;
}

} // namespace

class TestShapePlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        QTest::addColumn<ParameterEdit>("edit");
        QTest::addColumn<ParameterCheck>("check");
        QTest::addColumn<QString>("error");

        const auto none = ParameterCheck([](const LampShapeParameters&) {});
        const auto count = [](std::int32_t n) {
            return ParameterCheck([n](const LampShapeParameters& p) { QCOMPARE(p.lampCount, n); });
        };

        QTest::newRow("defaults: a line of 16 pitches")
            << ParameterEdit([](LampShapeParameters&) {}) << count(16) << QString();
        QTest::newRow("line of pitch 1 over 10")
            << ParameterEdit([](LampShapeParameters& p) { p = lineShape(); }) << count(11) << QString();
        QTest::newRow("line of pitch 1.5 over 10") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.spacing = 0.5;
        }) << count(7) << QString();
        QTest::newRow("locked line keeps its count") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.lockLampCount = true;
            p.lampCount = 1;
        }) << count(1) << QString();
        QTest::newRow("circle of radius 10, pitch 1") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.kind = int(LampShapeKind::Circle);
            p.radius = 10;
        }) << count(62) << QString();
        QTest::newRow("circle narrower than the pitch") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.kind = int(LampShapeKind::Circle);
            p.radius = 0.4;
        }) << count(1) << QString();
        QTest::newRow("unlocked matrix from corners (0, 0)-(10, 5)") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.kind = int(LampShapeKind::Matrix);
            p.matrixFromCorners = true;
            p.endY = 5;
            p.lampRadius = 1;
            p.spacing = 1;
            p.rowSpacing = 1;
        }) << ParameterCheck([](const LampShapeParameters& p) {
            QCOMPARE(p.columns, 4);
            QCOMPARE(p.rows, 2);
            QCOMPARE(p.lampCount, 8);
            QCOMPARE(p.endX, 10.0); // unlocked: the drawn corner stays
        }) << QString();
        QTest::newRow("unlocked matrix not from corners keeps its size") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Matrix);
            p.rows = 3;
            p.columns = 4;
        }) << count(12) << QString();
        QTest::newRow("locked matrix drawn towards negative x and y") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.kind = int(LampShapeKind::Matrix);
            p.lockLampCount = true;
            p.matrixFromCorners = true;
            p.rows = 2;
            p.columns = 3;
            p.endX = -5;
            p.endY = -5;
            p.lampRadius = 1;
            p.spacing = 1;
            p.rowSpacing = 1;
        }) << ParameterCheck([](const LampShapeParameters& p) {
            QCOMPARE(p.columnsReversed, std::optional<bool>(true));
            QCOMPARE(p.rowsReversed, std::optional<bool>(true));
            QCOMPARE(p.endX, -6.0);
            QCOMPARE(p.endY, -3.0);
            QCOMPARE(p.lampCount, 6);
        }) << QString();
        QTest::newRow("locked matrix keeps given reversal flags") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(2, 3, MatrixWiringMode::SerpentineRows, MatrixStartCorner::TopLeft);
            p.matrixFromCorners = true;
            p.endX = -5;
            p.endY = -5;
            p.columnsReversed = false;
        }) << ParameterCheck([](const LampShapeParameters& p) {
            QCOMPARE(p.columnsReversed, std::optional<bool>(false));
            QCOMPARE(p.rowsReversed, std::optional<bool>(true));
            QCOMPARE(p.endX, 2.0);
            QCOMPARE(p.endY, -1.0);
        }) << QString();
        QTest::newRow("single lamp needs no count") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::SingleLamp);
            p.lockLampCount = true;
            p.lampCount = 0;
        }) << count(0) << QString();

        QTest::newRow("locked circle of 300 001") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Circle);
            p.lockLampCount = true;
            p.lampCount = 300001;
        }) << none << LampCountText;
        QTest::newRow("locked path of 0") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Path);
            p.lockLampCount = true;
            p.lampCount = 0;
        }) << none << LampCountText;
        QTest::newRow("locked circle of radius 0") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Circle);
            p.lockLampCount = true;
            p.radius = 0;
        }) << none << CircleRadiusText;
        QTest::newRow("unlocked circle of negative radius") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Circle);
            p.radius = -1;
        }) << none << CircleRadiusText;
        QTest::newRow("unlocked line far too long for its pitch") << ParameterEdit([](LampShapeParameters& p) {
            p.startX = -1e9;
            p.endX = 1e9;
            p.lampRadius = 0.001;
        }) << none << LampCountText;
        QTest::newRow("matrix side from corners past 300 000") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Matrix);
            p.matrixFromCorners = true;
            p.startX = 0;
            p.endX = 300000;
        }) << none << LampCountText;
        QTest::newRow("300 001 cells") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(611, 491, MatrixWiringMode::SerpentineRows, MatrixStartCorner::TopLeft);
        }) << none << MatrixSizeText;
        QTest::newRow("no rows") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Matrix);
            p.rows = 0;
        }) << none << MatrixSizeText;
        QTest::newRow("wiring mode 4") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(2, 2, MatrixWiringMode::SerpentineRows, MatrixStartCorner::TopLeft);
            p.matrixWiring = 4;
        }) << none << MatrixWiringText;
        QTest::newRow("wiring mode -1") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(2, 2, MatrixWiringMode::SerpentineRows, MatrixStartCorner::TopLeft);
            p.matrixWiring = -1;
        }) << none << MatrixWiringText;
        QTest::newRow("start corner 4") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(2, 2, MatrixWiringMode::SerpentineRows, MatrixStartCorner::TopLeft);
            p.startCorner = 4;
        }) << none << MatrixStartText;
        QTest::newRow("locked matrix corner past 1e9") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(1, 1000, MatrixWiringMode::SerpentineRows, MatrixStartCorner::TopLeft);
            p.startX = 9e8;
            p.lampRadius = 5e5;
        }) << none << CoordinatesText;
        QTest::newRow("start NaN") << ParameterEdit([](LampShapeParameters& p) { p.startY = NaN; }) << none
                                   << CoordinatesText;
        QTest::newRow("circle radius past 1e9")
            << ParameterEdit([](LampShapeParameters& p) { p.radius = 1.0000001e9; }) << none << CoordinatesText;
        QTest::newRow("lamp radius 0") << ParameterEdit([](LampShapeParameters& p) { p.lampRadius = 0; }) << none
                                       << SpacingText;
        QTest::newRow("negative row gap")
            << ParameterEdit([](LampShapeParameters& p) { p.rowSpacing = -0.1; }) << none << SpacingText;
        QTest::newRow("pitch past 1e9") << ParameterEdit([](LampShapeParameters& p) {
            p.lampRadius = 5e8;
            p.spacing = 1;
        }) << none << SpacingText;
    }

    void normalize()
    {
        QFETCH(ParameterEdit, edit);
        QFETCH(ParameterCheck, check);
        QFETCH(QString, error);

        LampShapeParameters parameters;
        edit(parameters);
        LampShapeParameters normalized;
        QCOMPARE(refusal([&] { normalized = normalizeLampShapeParameters(parameters); }), error);
        if (error.isEmpty())
            check(normalized);
    }

    void positions_data()
    {
        QTest::addColumn<ParameterEdit>("edit");
        QTest::addColumn<int>("count");
        QTest::addColumn<Points>("expected"); // the first positions
        QTest::addColumn<QString>("error");

        QTest::newRow("single lamp") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::SingleLamp);
        }) << 1 << Points{{100, 100}} << QString();
        QTest::newRow("line of 11") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
        }) << 11 << Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}}
                                    << QString();
        QTest::newRow("line of 7 spread over the whole length") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.spacing = 0.5;
        }) << 7 << Points{{0, 0}, {10.0 / 6, 0}, {20.0 / 6, 0}, {5, 0}, {40.0 / 6, 0}, {50.0 / 6, 0}, {10, 0}}
                                                                << QString();
        QTest::newRow("locked line of 1 on the start") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.startX = 3;
            p.lockLampCount = true;
            p.lampCount = 1;
        }) << 1 << Points{{3, 0}} << QString();
        QTest::newRow("circle starts at angle 0")
            << ParameterEdit([](LampShapeParameters& p) {
                   p = lineShape();
                   p.kind = int(LampShapeKind::Circle);
                   p.startX = 5;
                   p.radius = 10;
               })
            << 62
            << Points{{15, 0}, {5 + 10 * std::cos(2 * std::numbers::pi / 62), 10 * std::sin(2 * std::numbers::pi / 62)}}
            << QString();
        QTest::newRow("circle of one lamp") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.kind = int(LampShapeKind::Circle);
            p.radius = 0.4;
        }) << 1 << Points{{0.4, 0}} << QString();
        QTest::newRow("3 × 4 serpentine rows from the top left") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(3, 4, MatrixWiringMode::SerpentineRows, MatrixStartCorner::TopLeft);
        }) << 12 << Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                           {1, 1}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}
                                                                 << QString();
        QTest::newRow("3 × 4 one-way columns from the bottom right") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(3, 4, MatrixWiringMode::OneWayColumns, MatrixStartCorner::BottomRight);
        }) << 12 << Points{{3, 2}, {3, 1}, {3, 0}, {2, 2}, {2, 1}, {2, 0},
                           {1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}}
                                                                     << QString();
        QTest::newRow("2 × 3 serpentine columns from the top right") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(2, 3, MatrixWiringMode::SerpentineColumns, MatrixStartCorner::TopRight);
        }) << 6 << Points{{2, 0}, {2, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}}
                                                                     << QString();
        QTest::newRow("without a wiring mode the serpentine flag chooses") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(2, 2, MatrixWiringMode::SerpentineRows, MatrixStartCorner::BottomLeft);
            p.matrixWiring.reset();
            p.serpentine = false;
        }) << 4 << Points{{0, 1}, {1, 1}, {0, 0}, {1, 0}} << QString();
        QTest::newRow("unlocked matrix spans both corners") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.kind = int(LampShapeKind::Matrix);
            p.matrixFromCorners = true;
            p.endY = 5;
            p.lampRadius = 1;
            p.spacing = 1;
            p.rowSpacing = 1;
        }) << 8 << Points{{0, 0}, {10.0 / 3, 0}, {20.0 / 3, 0}, {10, 0}, {10, 5}, {20.0 / 3, 5}, {10.0 / 3, 5}, {0, 5}}
                                                            << QString();
        QTest::newRow("locked matrix grows towards negative x and y") << ParameterEdit([](LampShapeParameters& p) {
            p = lineShape();
            p.kind = int(LampShapeKind::Matrix);
            p.lockLampCount = true;
            p.matrixFromCorners = true;
            p.rows = 2;
            p.columns = 3;
            p.endX = -5;
            p.endY = -5;
            p.lampRadius = 1;
            p.spacing = 1;
            p.rowSpacing = 1;
        }) << 6 << Points{{-6, -3}, {-3, -3}, {0, -3}, {0, 0}, {-3, 0}, {-6, 0}}
                                                                      << QString();
        QTest::newRow("path at the pitch") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Path);
            p.lampRadius = 1.5;
            p.pathPoints = {{0, 0}, {10, 0}};
        }) << 4 << Points{{0, 0}, {3, 0}, {6, 0}, {9, 0}}
                                           << QString();
        QTest::newRow("locked path by count") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Path);
            p.lockLampCount = true;
            p.lampCount = 3;
            p.pathPoints = {{0, 0}, {10, 0}};
        }) << 3 << Points{{0, 0}, {5, 0}, {10, 0}}
                                              << QString();
        QTest::newRow("Bezier along its curve") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Bezier);
            p.bezier = straightCurve(4);
        }) << 5 << Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}
                                                << QString();

        QTest::newRow("path of one node") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Path);
            p.pathPoints = {{0, 0}};
        }) << 0 << Points{} << PathNodesText;
        QTest::newRow("path of 8193 nodes") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Path);
            for (int i = 0; i < 8193; ++i)
                p.pathPoints.emplace_back(i, 0);
        }) << 0 << Points{} << PathNodesText;
        QTest::newRow("Bezier without a curve")
            << ParameterEdit([](LampShapeParameters& p) { p.kind = int(LampShapeKind::Bezier); }) << 0 << Points{}
            << BezierMissingText;
        QTest::newRow("Bezier refusals pass through") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Bezier);
            p.bezier = straightCurve(4);
            p.bezier->nodes.pop_back();
        }) << 0 << Points{} << NodeCountText;
        QTest::newRow("Bezier fixing more lamps than a shape holds") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Bezier);
            p.bezier = straightCurve(4);
            p.bezier->fixedLampCount = 300001;
        }) << 0 << Points{} << LampCountText;
        QTest::newRow("circle reaching past 1e9") << ParameterEdit([](LampShapeParameters& p) {
            p.kind = int(LampShapeKind::Circle);
            p.startX = 1e9;
            p.radius = 10;
        }) << 0 << Points{} << CoordinatesText;
        QTest::newRow("unknown kind") << ParameterEdit([](LampShapeParameters& p) { p.kind = 6; }) << 0 << Points{}
                                      << UnknownKindText;
    }

    void positions()
    {
        QFETCH(ParameterEdit, edit);
        QFETCH(int, count);
        QFETCH(Points, expected);
        QFETCH(QString, error);

        LampShapeParameters parameters;
        edit(parameters);
        const LampShapeParameters before = parameters;
        std::vector<QPointF> result;
        QCOMPARE(refusal([&] { result = generateShapeLampPositions(parameters); }), error);
        QVERIFY(parameters == before);
        if (!error.isEmpty())
            return;
        QVERIFY2(result.size() == std::size_t(count), qPrintable(toText(result)));
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(near(result[std::size_t(i)], expected[i]), qPrintable(toText(result)));
    }

    void placedLineCarriesTheShape()
    {
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(4, {lamp(7, 3)}), lampLine(2, {lamp(1, 5)})};
        document.mutableBackgroundPoints() = {lamp(6, 0)};
        LampShapeParameters parameters = lineShape();
        parameters.columns = 4;

        QCOMPARE(text(placeShapeLamps(document, parameters, 3, 2)), QString());
        QCOMPARE(document.graphs->size(), std::size_t(3));
        const LightGraph& line = document.graphs->back();
        QCOMPARE(line.id, 5);
        QCOMPARE(line.name, std::string("造型"));
        QCOMPARE(line.layerId, std::string(LayerSettings::DefaultLampLayerId));
        QCOMPARE(line.controllerIndex, 3);
        QCOMPARE(line.portIndex, 2);
        QVERIFY(!line.bezier);
        QCOMPARE(line.points.size(), std::size_t(11));
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            const LightPoint& point = line.points[i];
            // The identity base is the point id 7 of the first line.
            QCOMPARE(point.id, 8 + i);
            QCOMPARE(point.lampId, 8 + i);
            QCOMPARE(point.x, double(i));
            QCOMPARE(point.y, 0.0);
            QCOMPARE(point.radius, 0.5);
            QCOMPARE(point.row, std::int32_t(i / 4));
            QCOMPARE(point.column, std::int32_t(i % 4));
            QCOMPARE(point.color, ShapeBlue);
            QVERIFY(point.label.empty());
        }
        QCOMPARE(line.edges, chainEdges(line.points));
        QCOMPARE(line.edges.size(), std::size_t(10));
    }

    void placedLampRowsAndColumns_data()
    {
        QTest::addColumn<ParameterEdit>("edit");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("columns");

        const auto line16 = [](std::int32_t columns) {
            return ParameterEdit([columns](LampShapeParameters& p) {
                p = lineShape();
                p.lockLampCount = true;
                p.lampCount = 16;
                p.columns = columns;
            });
        };
        QList<int> index(16);
        std::iota(index.begin(), index.end(), 0);
        QTest::newRow("line of 16, 8 columns")
            << line16(8) << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("line of 16, 1 column") << line16(1) << index << QList<int>(16, 0);
        QTest::newRow("line of 16, 0 columns") << line16(0) << index << QList<int>(16, 0);
        QTest::newRow("matrix: grid cell after the start corner") << ParameterEdit([](LampShapeParameters& p) {
            p = lockedMatrix(2, 3, MatrixWiringMode::SerpentineRows, MatrixStartCorner::BottomRight);
        }) << QList<int>{1, 1, 1, 0, 0, 0} << QList<int>{2, 1, 0, 0, 1, 2};
    }

    void placedLampRowsAndColumns()
    {
        QFETCH(ParameterEdit, edit);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, columns);

        ProjectDocument document;
        LampShapeParameters parameters;
        edit(parameters);
        QCOMPARE(text(placeShapeLamps(document, parameters, 0, 0)), QString());
        const LightGraph& line = document.graphs->back();
        QCOMPARE(line.points.size(), std::size_t(rows.size()));
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            QCOMPARE(line.points[i].row, rows[qsizetype(i)]);
            QCOMPARE(line.points[i].column, columns[qsizetype(i)]);
        }
    }

    void edgesOnlyWithAutoWire_data()
    {
        QTest::addColumn<bool>("autoWire");
        QTest::addColumn<int>("edges");
        QTest::newRow("auto wire") << true << 10;
        QTest::newRow("no auto wire") << false << 0;
    }

    void edgesOnlyWithAutoWire()
    {
        QFETCH(bool, autoWire);
        QFETCH(int, edges);

        ProjectDocument document;
        LampShapeParameters parameters = lineShape();
        parameters.autoWire = autoWire;
        QCOMPARE(text(placeShapeLamps(document, parameters, 0, 0)), QString());
        QCOMPARE(document.graphs->back().edges.size(), std::size_t(edges));
        QCOMPARE(document.graphs->back().id, 0); // first line of the project
    }

    void bezierShapeKeepsItsCurve()
    {
        ProjectDocument document;
        LampShapeParameters parameters;
        parameters.kind = int(LampShapeKind::Bezier);
        parameters.bezier = straightCurve(4);
        parameters.bezier->fixedLampCount = 3;
        QCOMPARE(text(placeShapeLamps(document, parameters, 0, 0)), QString());
        const LightGraph& line = document.graphs->back();
        QCOMPARE(line.bezier, parameters.bezier);
        QCOMPARE(line.points.size(), std::size_t(3));
        QCOMPARE(line.points[2].x, 4.0);
    }

    void placementRefusals_data()
    {
        QTest::addColumn<DocumentEdit>("prepare");
        QTest::addColumn<int>("controller");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error");

        const auto nothing = DocumentEdit([](ProjectDocument&) {});
        QTest::newRow("controller -1") << nothing << -1 << 0 << PortText;
        QTest::newRow("port -1") << nothing << 0 << -1 << PortText;
        QTest::newRow("hidden active layer")
            << DocumentEdit([](ProjectDocument& d) { d.mutableLayerSettings().layers[0].visible = false; }) << 0 << 0
            << LayerText;
        QTest::newRow("locked active layer")
            << DocumentEdit([](ProjectDocument& d) { d.mutableLayerSettings().layers[0].locked = true; }) << 0 << 0
            << LayerText;
        QTest::newRow("active layer missing")
            << DocumentEdit([](ProjectDocument& d) { d.mutableLayerSettings().activeLampLayerId = "gone"; }) << 0 << 0
            << LayerText;
        QTest::newRow("last lamp identity leaves too little room")
            << DocumentEdit([](ProjectDocument& d) { d.mutableGraphs() = {lampLine(1, {lamp(1, MaxU64 - 300000)})}; })
            << 0 << 0 << LampIdsText;
        QTest::newRow("last line identity taken")
            << DocumentEdit([](ProjectDocument& d) { d.mutableGraphs() = {lampLine(2147483647, {lamp(1, 1)})}; }) << 0
            << 0 << LineIdsText;
    }

    void placementRefusals()
    {
        QFETCH(DocumentEdit, prepare);
        QFETCH(int, controller);
        QFETCH(int, port);
        QFETCH(QString, error);

        ProjectDocument document;
        prepare(document);
        QCOMPARE(text(placeShapeLamps(document, lineShape(), controller, port)), error);
    }

    void lampIdentitiesUpToTheLastRoom()
    {
        // 300 001 ids must stay above the base; the largest base that leaves them is accepted.
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(1, {lamp(1, MaxU64 - 300001)})};
        QCOMPARE(text(placeShapeLamps(document, lineShape(), 0, 0)), QString());
        QCOMPARE(document.graphs->back().points.back().lampId, MaxU64 - 300001 + 11);
    }

    void projectCapacityCountsBackgroundPoints()
    {
        ProjectDocument document;
        document.mutableBackgroundPoints() = std::vector<LightPoint>(2000000 - 11 - 1);
        document.mutableGraphs() = {lampLine(1, {lamp(1, 1)})};
        QCOMPARE(text(placeShapeLamps(document, lineShape(), 0, 0)), QString());

        document.mutableGraphs() = {lampLine(1, {lamp(1, 1), lamp(2, 2)})};
        QCOMPARE(text(placeShapeLamps(document, lineShape(), 0, 0)), CapacityText);
    }

    void missingLampIdsAreAssignedFirst()
    {
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(1, {lamp(1, 0), lamp(2, 9)})};
        QCOMPARE(text(placeShapeLamps(document, lineShape(), 0, 0)), QString());
        QCOMPARE((*document.graphs)[0].points[0].lampId, std::uint64_t(10));
        // The base counts the id just given: new lamps start above 10.
        QCOMPARE(document.graphs->back().points[0].lampId, std::uint64_t(11));
    }

    void existingFramesShowNewLampsBlack()
    {
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(1, {lamp(1, 1), lamp(2, 2)})};
        addFrames(document, 2);
        QCOMPARE(text(placeShapeLamps(document, lineShape(), 0, 0)), QString());
        for (std::size_t f = 0; f < 2; ++f) {
            const std::vector<Color> colors = frameColors(document, f);
            QCOMPARE(colors.size(), std::size_t(13));
            QCOMPARE(colors[0], shade(std::uint8_t(10 * f)));
            QCOMPARE(colors[1], shade(std::uint8_t(10 * f + 1)));
            for (std::size_t i = 2; i < colors.size(); ++i)
                QCOMPARE(colors[i], Black);
        }
    }

    void colourCapacityCountsTheNewLamps()
    {
        // 300 000 new lamps leave room for ⌊16e9 / 300 000⌋ = 53 333 frames.
        ProjectDocument document;
        EffectRecord effect;
        effect.frames.resize(53334);
        document.effects.push_back(std::move(effect));
        LampShapeParameters parameters = lineShape();
        parameters.lockLampCount = true;
        parameters.lampCount = 300000;
        QCOMPARE(text(placeShapeLamps(document, parameters, 0, 0)), ColorCapacityText);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestShapePlacement)
#include "tst_shapeplacement.moc"
