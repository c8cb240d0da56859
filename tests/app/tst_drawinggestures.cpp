// Drawing with the mouse on the work area's canvas: world-coordinate gestures for every shape kind,
// snapping and the orthogonal constraint, the continuous curve's nodes, the two-point calibration
// of a reference image, lamp drags, and the canvas keys and delete shortcuts.
#include "layout/DesignLayerEdit.h"
#include "support/DocumentBuilders.h"
#include "support/GlDriverPin.h"
#include "support/ImageBytes.h"
#include "support/ModalDialogs.h"
#include "tst_sharedwindow_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <memory>

using namespace orvane;
using testing::BoxAnswerer;

namespace {

constexpr ActionCode lineTool = ActionCode::Line;
constexpr ActionCode circleTool = ActionCode::Circle;
constexpr ActionCode matrixTool = ActionCode::Matrix;
constexpr ActionCode pathTool = ActionCode::Path;
constexpr ActionCode bezierTool = ActionCode::Bezier;

const QString holdAndDrag = QStringLiteral("请按住鼠标拖动绘制图形。");

bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) <= 1e-9 * (1 + std::abs(b.x())) &&
           std::abs(a.y() - b.y()) <= 1e-9 * (1 + std::abs(b.y()));
}

QString pointsText(const std::vector<QPointF>& points)
{
    QStringList parts;
    for (const QPointF& point : points)
        parts << QStringLiteral("(%1, %2)").arg(point.x(), 0, 'g', 12).arg(point.y(), 0, 'g', 12);
    return parts.join(QLatin1Char(' '));
}

// A 100 x 50 pixel image at the origin, one design unit a pixel, not turned.
DesignLayer imageLayer()
{
    DesignLayer layer;
    layer.id = "image-1";
    layer.name = "Ref";
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.imageFormat = ".png";
    layer.imageData = std::make_shared<const QByteArray>(testing::encodedImage(100, 50, "png"));
    layer.pixelWidth = 100;
    layer.pixelHeight = 50;
    return layer;
}

} // namespace

class TestDrawingGestures : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    QLineEdit* field(int n) { return named<QLineEdit>(QStringLiteral("WorkbenchGeometry%1").arg(n)); }
    double fieldValue(int n) { return field(n)->text().toDouble(); }

    // Screen pixels from the canvas origin as world coordinates, so thresholds are exact.
    QPointF px(QPointF pixels) { return pixels / canvas()->zoom(); }
    QPointF px(double x, double y) { return px(QPointF(x, y)); }

    void gesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        work().canvasGesture(point, phase, modifiers);
    }
    void click(QPointF point)
    {
        gesture(point, 0);
        gesture(point, 2);
    }
    // Press, two moves and a release at `to`.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        gesture(from, 0, modifiers);
        gesture((from + to) / 2, 1, modifiers);
        gesture(to, 1, modifiers);
        gesture(to, 2, modifiers);
    }

    void edit(const std::function<std::optional<std::string>(ProjectDocument&)>& change)
    {
        QString error;
        QVERIFY2(session().editDocument(QStringLiteral("set up"), change, &error), qPrintable(error));
    }
    void setCanvasSettings(bool snap, double spacing, bool orthogonal)
    {
        edit([&](ProjectDocument& document) -> std::optional<std::string> {
            document.canvas.snapToGrid = snap;
            document.canvas.gridSpacing = spacing;
            document.canvas.orthogonal = orthogonal;
            return std::nullopt;
        });
    }
    std::size_t lineCount() { return session().document().graphs->size(); }

    void chooseCurveKind(int curveKind)
    {
        work().execute(bezierTool);
        named<QComboBox>(QStringLiteral("WorkbenchBezierKind"))->setCurrentIndex(curveKind);
    }

    void compareDraft(const std::vector<QPointF>& expected)
    {
        const std::vector<QPointF>& draft = work().shapeDraftPoints();
        bool same = draft.size() == expected.size();
        for (std::size_t i = 0; same && i < draft.size(); ++i)
            same = near(draft[i], expected[i]);
        QVERIFY2(same, qPrintable(pointsText(draft) + " != " + pointsText(expected)));
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }
    void cleanupTestCase() { closeWindow(); }

    void clickWithoutDraggingLeavesNoDraft_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("line") << codeNumber(lineTool);
        QTest::newRow("circle") << codeNumber(circleTool);
        QTest::newRow("matrix") << codeNumber(matrixTool);
    }

    void clickWithoutDraggingLeavesNoDraft()
    {
        QFETCH(int, tool);
        work().execute(ActionCode(tool));
        gesture(px(100, 100), 0);
        gesture(px(102, 101), 1);
        gesture(px(102, 101), 2);
        QVERIFY(work().shapeDraftPoints().empty());
        QVERIFY(!work().shapeDraftReady());
        QVERIFY(canvas()->draftLamps().empty());
        QCOMPARE(statusText(), holdAndDrag);
        work().finishDrawingIfComplete();
        QCOMPARE(lineCount(), std::size_t(0));
    }

    void dragLeavesAReadyDraft_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("line") << codeNumber(lineTool);
        QTest::newRow("circle") << codeNumber(circleTool);
        QTest::newRow("matrix") << codeNumber(matrixTool);
    }

    void dragLeavesAReadyDraft()
    {
        QFETCH(int, tool);
        work().execute(ActionCode(tool));
        const QPointF start(100, 100);
        const QPointF end(160, 140);
        gesture(start, 0);
        QVERIFY(!work().shapeDraftReady());
        gesture(end, 1);
        QVERIFY(!work().shapeDraftReady());
        compareDraft({start, end});
        gesture(end, 2);
        QVERIFY(work().shapeDraftReady());
        compareDraft({start, end});
        QCOMPARE(field(0)->text(), QStringLiteral("100"));
        QCOMPARE(field(1)->text(), QStringLiteral("100"));
        QCOMPARE(field(2)->text(), QStringLiteral("160"));
        QCOMPARE(field(3)->text(), QStringLiteral("140"));
        if (ActionCode(tool) == circleTool)
            QCOMPARE(field(5)->text(), QStringLiteral("72.111")); // |(60, 40)| to six digits
        QVERIFY(!canvas()->draftLamps().empty());
        QVERIFY2(statusText().startsWith(QStringLiteral("造型草稿：")), qPrintable(statusText()));

        const std::size_t before = lineCount();
        gesture(end, 4);
        QCOMPARE(lineCount(), before + 1);
        QVERIFY(work().shapeDraftPoints().empty());
    }

    // A drag of the matrix decides its growing direction afresh.
    void matrixDirectionFollowsEachDrag()
    {
        work().execute(matrixTool);
        drag(QPointF(160, 140), QPointF(100, 100));
        QVERIFY(work().matrixDescendingX());
        QVERIFY(work().matrixDescendingY());
        gesture(QPointF(0, 0), 3); // cancel
        drag(QPointF(100, 100), QPointF(160, 100));
        QVERIFY(!work().matrixDescendingX());
        QVERIFY(!work().matrixDescendingY()); // equal y leaves the reset flag alone
    }

    void pressOnAReadyDraft_data()
    {
        QTest::addColumn<double>("pixels");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("click of 2.9 pixels keeps it") << 2.9 << false;
        QTest::newRow("drag of 3 pixels replaces it") << 3.0 << true;
        QTest::newRow("long drag replaces it") << 40.0 << true;
    }

    void pressOnAReadyDraft()
    {
        QFETCH(double, pixels);
        QFETCH(bool, replaced);
        work().execute(lineTool);
        const QPointF oldStart = px(64, 64);
        const QPointF oldEnd = px(256, 64);
        drag(oldStart, oldEnd);
        QVERIFY(work().shapeDraftReady());

        // From the world origin the moved distance is exactly `pixels` at any zoom.
        const QPointF press(0, 0);
        const QPointF to = px(0, pixels);
        gesture(press, 0);
        compareDraft({oldStart, oldEnd});
        gesture(to, 1);
        gesture(to, 2);
        QVERIFY(work().shapeDraftReady());
        if (replaced)
            compareDraft({press, to});
        else
            compareDraft({oldStart, oldEnd});
    }

    void orthogonalConstraint_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QPointF>("end");
        QTest::newRow("line, Shift, mostly across")
            << codeNumber(lineTool) << true << false << QPointF(40, 10) << QPointF(40, 0);
        QTest::newRow("line, Shift, mostly down")
            << codeNumber(lineTool) << true << false << QPointF(10, 40) << QPointF(0, 40);
        QTest::newRow("line, Shift, diagonal keeps x")
            << codeNumber(lineTool) << true << false << QPointF(-30, 30) << QPointF(-30, 0);
        QTest::newRow("line, project setting")
            << codeNumber(lineTool) << false << true << QPointF(40, 10) << QPointF(40, 0);
        QTest::newRow("line, free") << codeNumber(lineTool) << false << false << QPointF(40, 10) << QPointF(40, 10);
        QTest::newRow("matrix ignores Shift")
            << codeNumber(matrixTool) << true << false << QPointF(40, 10) << QPointF(40, 10);
        QTest::newRow("matrix ignores the setting")
            << codeNumber(matrixTool) << false << true << QPointF(40, 10) << QPointF(40, 10);
    }

    void orthogonalConstraint()
    {
        QFETCH(int, tool);
        QFETCH(bool, shift);
        QFETCH(bool, setting);
        QFETCH(QPointF, to);
        QFETCH(QPointF, end);
        setCanvasSettings(false, 20, setting);
        work().execute(ActionCode(tool));
        drag(QPointF(0, 0), to, shift ? Qt::ShiftModifier : Qt::NoModifier);
        compareDraft({QPointF(0, 0), end});
    }

    void curvesFollowTheConstraint()
    {
        chooseCurveKind(0);
        drag(QPointF(0, 0), QPointF(40, 10), Qt::ShiftModifier);
        compareDraft({QPointF(0, 0), QPointF(20, 0), QPointF(40, 0)});
    }

    void singleLampClicksAreSnapped_data()
    {
        QTest::addColumn<bool>("snap");
        QTest::addColumn<QPointF>("clickAt");
        QTest::addColumn<QPointF>("lampAt");
        QTest::newRow("to the nearest grid point") << true << QPointF(12, 13) << QPointF(10, 10);
        QTest::newRow("halves away from zero") << true << QPointF(-15, 25) << QPointF(-20, 30);
        QTest::newRow("snapping off") << false << QPointF(12.5, 13.25) << QPointF(12.5, 13.25);
    }

    void singleLampClicksAreSnapped()
    {
        QFETCH(bool, snap);
        QFETCH(QPointF, clickAt);
        QFETCH(QPointF, lampAt);
        setCanvasSettings(snap, 10, false);
        work().execute(ActionCode::SingleLamp);
        click(clickAt);
        QCOMPARE(lineCount(), std::size_t(1));
        const LightPoint& lamp = session().document().graphs->back().points.front();
        QCOMPARE(QPointF(lamp.x, lamp.y), lampAt);
        QCOMPARE(field(0)->text().toDouble(), lampAt.x());
        QCOMPARE(field(1)->text().toDouble(), lampAt.y());
        click(clickAt + QPointF(100, 0)); // every click places one lamp
        QCOMPARE(lineCount(), std::size_t(2));
    }

    void pathClicksAddNodes()
    {
        work().execute(pathTool);
        click(QPointF(0, 0));
        gesture(QPointF(5, 5), 1); // moves and releases add nothing
        gesture(QPointF(5, 5), 2);
        QCOMPARE(work().shapeDraftPoints().size(), std::size_t(1));
        QCOMPARE(canvas()->draftPathNodes().size(), std::size_t(1));
        gesture(QPointF(0, 0), 4); // one node does not finish
        QCOMPARE(lineCount(), std::size_t(0));
        QCOMPARE(work().shapeDraftPoints().size(), std::size_t(1));

        click(QPointF(20, 0));
        click(QPointF(20, 20));
        compareDraft({QPointF(0, 0), QPointF(20, 0), QPointF(20, 20)});
        QCOMPARE(canvas()->draftPathNodes().size(), std::size_t(3));
        QVERIFY(!canvas()->draftLamps().empty());
        gesture(QPointF(20, 20), 4);
        QCOMPARE(lineCount(), std::size_t(1));
    }

    void pathStopsAt8192Nodes()
    {
        work().execute(pathTool);
        std::vector<QPointF> nodes;
        for (int i = 0; i < 8191; ++i)
            nodes.emplace_back(double(i % 2) * 4, double(i) * 0.5);
        work().setShapeDraft(nodes, false);
        click(QPointF(-10, -10));
        QCOMPARE(work().shapeDraftPoints().size(), std::size_t(8192));
        click(QPointF(-20, -20)); // the 8193rd click
        QCOMPARE(work().shapeDraftPoints().size(), std::size_t(8192));
        QCOMPARE(work().shapeDraftPoints().back(), QPointF(-10, -10));
        QCOMPARE(canvas()->draftPathNodes().size(), std::size_t(8192));
    }

    void curveDragPlacesEvenControls_data()
    {
        QTest::addColumn<int>("curveKind");
        QTest::newRow("quadratic") << 0;
        QTest::newRow("cubic") << 1;
    }

    void curveDragPlacesEvenControls()
    {
        QFETCH(int, curveKind);
        chooseCurveKind(curveKind);
        drag(QPointF(0, 0), QPointF(90, 30));
        QVERIFY(work().shapeDraftReady());
        if (curveKind == 0)
            compareDraft({QPointF(0, 0), QPointF(45, 15), QPointF(90, 30)});
        else
            compareDraft({QPointF(0, 0), QPointF(30, 10), QPointF(60, 20), QPointF(90, 30)});
        QCOMPARE(field(2)->text(), QStringLiteral("90"));
        QCOMPARE(field(3)->text(), QStringLiteral("30"));
        QCOMPARE(canvas()->draftPathNodes().size(), std::size_t(3 + curveKind));
        QVERIFY(canvas()->bezierDraft().has_value());
        QVERIFY2(statusText().startsWith(QStringLiteral("贝塞尔预览：")), qPrintable(statusText()));
        const std::size_t before = lineCount();
        gesture(QPointF(90, 30), 4);
        QCOMPARE(lineCount(), before + 1);
    }

    void shortCurveDragIsDropped()
    {
        chooseCurveKind(1);
        gesture(px(64, 64), 0);
        gesture(px(64, 66), 1);
        gesture(px(64, 66), 2);
        QVERIFY(work().shapeDraftPoints().empty());
        QVERIFY(!work().shapeDraftReady());
        QVERIFY(canvas()->draftPathNodes().empty());
        QVERIFY(!canvas()->bezierDraft().has_value());
        QCOMPARE(statusText(), holdAndDrag);
    }

    // Coordinates in pixels; the cubic draft starts as (0, 0), (32, 0), (64, 0), (96, 0).
    void controlPointDrags_data()
    {
        QTest::addColumn<QPointF>("secondControl");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("moveTo");
        QTest::addColumn<QList<QPointF>>("expected");
        const QPointF c1(32, 0);
        QTest::newRow("a control moves alone")
            << c1 << QPointF(34, 2) << QPointF(34, 42) << QList<QPointF>{{0, 0}, {32, 40}, {64, 0}, {96, 0}};
        QTest::newRow("the start carries its control")
            << c1 << QPointF(0, 0) << QPointF(0, 20) << QList<QPointF>{{0, 20}, {32, 20}, {64, 0}, {96, 0}};
        QTest::newRow("the end carries its control")
            << c1 << QPointF(96, 0) << QPointF(96, -16) << QList<QPointF>{{0, 0}, {32, 0}, {64, -16}, {96, -16}};
        QTest::newRow("under three pixels nothing moves")
            << c1 << QPointF(32, 0) << QPointF(32, 2) << QList<QPointF>{{0, 0}, {32, 0}, {64, 0}, {96, 0}};
        QTest::newRow("a control is picked before its endpoint")
            << QPointF(0, 4) << QPointF(0, 0) << QPointF(16, 0) << QList<QPointF>{{0, 0}, {16, 4}, {64, 0}, {96, 0}};
        QTest::newRow("a press off the points keeps the draft")
            << c1 << QPointF(48, 32) << QPointF(48, 33) << QList<QPointF>{{0, 0}, {32, 0}, {64, 0}, {96, 0}};
    }

    void controlPointDrags()
    {
        QFETCH(QPointF, secondControl);
        QFETCH(QPointF, press);
        QFETCH(QPointF, moveTo);
        QFETCH(QList<QPointF>, expected);
        chooseCurveKind(1);
        work().setShapeDraft({px(0, 0), px(secondControl), px(64, 0), px(96, 0)}, true);
        gesture(px(press), 0);
        gesture(px(moveTo), 1);
        gesture(px(moveTo), 2);
        QVERIFY(work().shapeDraftReady());
        std::vector<QPointF> world;
        for (const QPointF& point : expected)
            world.push_back(px(point));
        compareDraft(world);
    }

    void continuousCurveNodes()
    {
        chooseCurveKind(2);
        const QPointF a = px(64, 64);
        const QPointF b = px(256, 64);
        click(a);
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(1));
        BezierNode corner = work().bezierDraft().nodes[0];
        QCOMPARE(corner.kind, 0u);
        QCOMPARE(QPointF(corner.outX, corner.outY), a);
        QCOMPARE(QPointF(corner.inX, corner.inY), a);

        // A click-drag pulls out the handles of a smooth node.
        drag(b, b + px(32, 0));
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(2));
        const BezierNode smooth = work().bezierDraft().nodes[1];
        QCOMPARE(smooth.kind, 1u);
        QVERIFY(near(QPointF(smooth.outX, smooth.outY), b + px(32, 0)));
        QVERIFY(near(QPointF(smooth.inX, smooth.inY), b - px(32, 0)));
        QVERIFY(canvas()->bezierDraft().has_value());
        QCOMPARE(canvas()->bezierDraft()->nodes.size(), std::size_t(2));

        // A press within 8 pixels of a node picks it, and the drag moves it.
        gesture(a + px(5, 5), 0);
        QCOMPARE(work().selectedBezierNode(), 0);
        QCOMPARE(work().selectedBezierPart(), 0);
        gesture(a + px(0, 64), 1);
        gesture(a + px(0, 64), 2);
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(2));
        corner = work().bezierDraft().nodes[0];
        QVERIFY(near(QPointF(corner.x, corner.y), a + px(0, 64)));

        // A click beyond 8 pixels of every node adds a corner node.
        click(b + px(0, 128));
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(3));
        QCOMPARE(work().bezierDraft().nodes[2].kind, 0u);
    }

    void handleDragsKeepOrBreakTheNode_data()
    {
        QTest::addColumn<bool>("alt");
        QTest::newRow("mirrored") << false;
        QTest::newRow("Alt breaks the symmetry") << true;
    }

    void handleDragsKeepOrBreakTheNode()
    {
        QFETCH(bool, alt);
        chooseCurveKind(2);
        const QPointF b = px(256, 64);
        click(px(64, 64));
        drag(b, b + px(32, 0));
        // The out handle, then a drag of it straight down.
        gesture(b + px(32, 0), 0);
        QCOMPARE(work().selectedBezierNode(), 1);
        QCOMPARE(work().selectedBezierPart(), 2);
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
        gesture(b + px(0, 32), 1, modifiers);
        gesture(b + px(0, 32), 2, modifiers);
        const BezierNode node = work().bezierDraft().nodes[1];
        QVERIFY(near(QPointF(node.outX, node.outY), b + px(0, 32)));
        QCOMPARE(node.kind, alt ? 0u : 1u);
        QVERIFY(near(QPointF(node.inX, node.inY), alt ? b - px(32, 0) : b - px(0, 32)));
    }

    void continuousCurveStopsAt2048Nodes()
    {
        chooseCurveKind(2);
        // A fixed lamp count keeps each preview small.
        named<QCheckBox>(QStringLiteral("WorkbenchLampCountLock"))->setChecked(true);
        field(4)->setText(QStringLiteral("2"));
        for (int i = 0; i < 2048; ++i)
            gesture(px(double(i % 64) * 16, double(i / 64) * 16), 0);
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(2048));
        gesture(px(0, 40 * 16), 0); // the 2049th node
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(2048));
        QCOMPARE(statusText(), QStringLiteral("连续贝塞尔最多2048个节点。"));
    }

    void closedOrEditedCurvesTakeNoNewNodes_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("a curve line loaded for editing") << true;
        QTest::newRow("a closed draft") << false;
    }

    void closedOrEditedCurvesTakeNoNewNodes()
    {
        QFETCH(bool, edited);
        const QPointF a = px(64, 64);
        const QPointF b = px(256, 64);
        if (edited) {
            LightGraph line = testing::lampLine(
                7, {testing::lamp(101, 101, a.x(), a.y(), 0.5), testing::lamp(102, 102, b.x(), b.y(), 0.5)});
            line.bezier = BezierPath{{BezierNode{a.x(), a.y(), a.x(), a.y(), a.x(), a.y(), 0},
                                      BezierNode{b.x(), b.y(), b.x(), b.y(), b.x(), b.y(), 0}},
                                     false,
                                     0.5,
                                     0,
                                     2};
            edit([&](ProjectDocument& document) -> std::optional<std::string> {
                document.mutableGraphs() = {line};
                return std::nullopt;
            });
            canvas()->setSelection({101}, false);
            chooseCurveKind(2);
            QCOMPARE(work().editedCurveLineId(), 7);
        } else {
            chooseCurveKind(2);
            click(a);
            click(b);
            for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
                if (box->text() == QStringLiteral("闭合曲线"))
                    box->setChecked(true);
            }
            QVERIFY(work().bezierDraft().closed);
        }
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(2));

        click(px(128, 256));
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(2));
        QCOMPARE(work().selectedBezierNode(), -1);

        drag(b, b + px(0, 64));
        QVERIFY(near(QPointF(work().bezierDraft().nodes[1].x, work().bezierDraft().nodes[1].y), b + px(0, 64)));
        work().onBezierNodeAction(1);
        QCOMPARE(work().bezierDraft().nodes[1].kind, 1u);
        work().onBezierNodeAction(2);
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(3));
    }

    void calibration_data()
    {
        QTest::addColumn<QString>("answer"); // null: the dialog is cancelled
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("scale");
        QTest::newRow("distance 100") << "100" << QString() << "底图尺寸已标定。" << 2.0;
        QTest::newRow("spaces around 25") << " 25 " << QString() << "底图尺寸已标定。" << 0.5;
        QTest::newRow("distance 0") << "0"
                                    << "距离必须大于 0。"
                                    << "距离必须大于 0。" << 1.0;
        QTest::newRow("distance -5") << "-5"
                                     << "距离必须大于 0。"
                                     << "距离必须大于 0。" << 1.0;
        QTest::newRow("distance abc") << "abc"
                                      << "距离必须大于 0。"
                                      << "距离必须大于 0。" << 1.0;
        QTest::newRow("infinite distance") << "inf"
                                           << "距离必须大于 0。"
                                           << "距离必须大于 0。" << 1.0;
        QTest::newRow("cancelled") << QString() << QString() << "标定已取消。" << 1.0;
    }

    void calibration()
    {
        QFETCH(QString, answer);
        QFETCH(QString, warning);
        QFETCH(QString, status);
        QFETCH(double, scale);
        edit([](ProjectDocument& document) { return insertReferenceLayer(document, imageLayer()); });
        named<QListWidget>(QStringLiteral("WorkbenchLayerList"))->setCurrentRow(0);
        work().beginImageCalibration();
        QCOMPARE(work().calibrationStep(), 1);
        const std::size_t steps = session().undoStack().size();

        gesture(QPointF(150, 10), 0); // outside the image
        QCOMPARE(work().calibrationStep(), 1);
        QCOMPARE(statusText(), QStringLiteral("请在底图内选择标定点。"));
        gesture(QPointF(10, 10), 1); // moves and releases pick nothing
        gesture(QPointF(10, 10), 2);
        QCOMPARE(work().calibrationStep(), 1);
        gesture(QPointF(10, 10), 0);
        QCOMPARE(work().calibrationStep(), 2);
        QCOMPARE(statusText(), QStringLiteral("请选择第二个标定点。"));

        QString title;
        QString label;
        QString offered;
        testing::ModalDialogDriver driver([&](QDialog* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            title = input->windowTitle();
            label = input->labelText();
            offered = input->textValue();
            if (answer.isNull()) {
                input->reject();
            } else {
                input->setTextValue(answer);
                input->accept();
            }
        });
        BoxAnswerer boxes;
        gesture(QPointF(60, 10), 0);
        QCOMPARE(driver.handled, 1);
        QCOMPARE(title, QStringLiteral("两点尺寸标定"));
        QCOMPARE(label, QStringLiteral("两点实际距离（与灯距相同单位）"));
        QCOMPARE(offered, QStringLiteral("100"));
        QCOMPARE(boxes.texts(), warning.isNull() ? QStringList() : QStringList{warning});
        QCOMPARE(statusText(), status);
        QCOMPARE(work().calibrationStep(), 0);
        QVERIFY(!canvas()->drawingInput());
        const DesignLayer& layer = session().document().layerSettings->layers.front();
        QCOMPARE(layer.scale, scale);
        QCOMPARE(session().undoStack().size(), steps + (scale != 1.0 ? 1 : 0));
        if (scale != 1.0) {
            QCOMPARE(session().undoStack().back().label, QStringLiteral("两点尺寸标定"));
            // The image pixel under the first point stays in place.
            QCOMPARE(QPointF(layer.x, layer.y), QPointF(10 - 10 * scale, 10 - 10 * scale));
        }
    }

    void calibrationStopsWhenTheImageCannotBeEdited_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("hide");
        QTest::newRow("locked") << true << false;
        QTest::newRow("hidden") << false << true;
    }

    void calibrationStopsWhenTheImageCannotBeEdited()
    {
        QFETCH(bool, lock);
        QFETCH(bool, hide);
        edit([](ProjectDocument& document) { return insertReferenceLayer(document, imageLayer()); });
        named<QListWidget>(QStringLiteral("WorkbenchLayerList"))->setCurrentRow(0);
        work().beginImageCalibration();
        QCOMPARE(work().calibrationStep(), 1);
        edit([&](ProjectDocument& document) -> std::optional<std::string> {
            DesignLayer& layer = document.mutableLayerSettings().layers.front();
            layer.locked = lock;
            layer.visible = !hide;
            return std::nullopt;
        });
        gesture(QPointF(10, 10), 0);
        QCOMPARE(work().calibrationStep(), 0);
        QVERIFY(!canvas()->drawingInput());
        QCOMPARE(statusText(), QStringLiteral("标定已取消：底图不可编辑。"));
    }

    void calibrationIsCancelledByARightClick()
    {
        edit([](ProjectDocument& document) { return insertReferenceLayer(document, imageLayer()); });
        named<QListWidget>(QStringLiteral("WorkbenchLayerList"))->setCurrentRow(0);
        work().beginImageCalibration();
        gesture(QPointF(10, 10), 0);
        QCOMPARE(work().calibrationStep(), 2);
        gesture(QPointF(10, 10), 3);
        QCOMPARE(work().calibrationStep(), 0);
        QVERIFY(work().calibrationLayerId().isEmpty());
    }

    void lampDragsMoveTheLamps_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withIds");
        QTest::addColumn<bool>("moved");
        QTest::newRow("design") << 0 << true << true;
        QTest::newRow("animation workspace") << 1 << true << false;
        QTest::newRow("no ids") << 0 << false << false;
    }

    void lampDragsMoveTheLamps()
    {
        QFETCH(int, mode);
        QFETCH(bool, withIds);
        QFETCH(bool, moved);
        edit([](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableGraphs() = {testing::numberedLine(1, 3, 1)};
            return std::nullopt;
        });
        work().setWorkspaceMode(mode);
        const std::size_t steps = session().undoStack().size();
        const std::vector<PointId> ids = withIds ? std::vector<PointId>{1, 2} : std::vector<PointId>{};
        Q_EMIT canvas()->moveSelectedRequested(ids, 5, -2);
        const auto& points = session().document().graphs->front().points;
        if (!moved) {
            QCOMPARE(session().undoStack().size(), steps);
            QCOMPARE(points[0].x, 0.0);
            return;
        }
        QCOMPARE(session().undoStack().size(), steps + 1);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("拖动灯 / 组"));
        QCOMPARE(QPointF(points[0].x, points[0].y), QPointF(5, -2));
        QCOMPARE(QPointF(points[2].x, points[2].y), QPointF(2, 0));
        QCOMPARE(canvas()->selectedIds(), ids);
    }

    void deleteKeys_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("source"); // "canvas" key signal, or a key on the project tree
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("canvas, design") << 0 << "canvas" << int(Qt::Key_Delete) << true;
        QTest::newRow("canvas, composite") << 2 << "canvas" << int(Qt::Key_Delete) << false;
        QTest::newRow("tree Delete, design") << 0 << "tree" << int(Qt::Key_Delete) << true;
        QTest::newRow("tree Backspace, design") << 0 << "tree" << int(Qt::Key_Backspace) << true;
        QTest::newRow("tree Delete, composite") << 2 << "tree" << int(Qt::Key_Delete) << false;
    }

    void deleteKeys()
    {
        QFETCH(int, mode);
        QFETCH(QString, source);
        QFETCH(int, key);
        QFETCH(bool, deleted);
        edit([](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableGraphs() = {testing::numberedLine(1, 3, 1)};
            return std::nullopt;
        });
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        work().setWorkspaceMode(mode);
        canvas()->setSelection({2}, false);
        QCOMPARE(canvas()->selectedIds().size(), std::size_t(1));
        if (source == QLatin1String("canvas")) {
            Q_EMIT canvas()->canvasKeyPressed(key);
        } else {
            auto* tree = named<QTreeWidget>(QStringLiteral("WorkbenchControllerTree"));
            work().execute(ActionCode::ProjectBrowser); // the project browser
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key(key));
        }
        QCOMPARE(session().document().graphs->front().points.size(), std::size_t(deleted ? 2 : 3));
    }

    void canvasKeysFinishAndCancel()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        work().execute(lineTool);
        canvas()->setFocus();
        drag(QPointF(0, 0), QPointF(80, 0));
        QVERIFY(work().shapeDraftReady());
        QTest::keyClick(canvas(), Qt::Key_Escape);
        QVERIFY(work().shapeDraftPoints().empty());
        QCOMPARE(statusText(), QStringLiteral("已取消本次绘制；可以继续绘图，双击或 Enter 生成。"));

        drag(QPointF(0, 0), QPointF(80, 0));
        QTest::keyClick(canvas(), Qt::Key_Return);
        QCOMPARE(lineCount(), std::size_t(1));
        drag(QPointF(0, 20), QPointF(80, 20));
        QTest::keyClick(canvas(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(lineCount(), std::size_t(2));
    }

    void gesturesWaitWhileAPeersProjectIsShown()
    {
        work().execute(lineTool);
        session().adoptRemoteProject(ProjectDocument{});
        drag(QPointF(0, 0), QPointF(80, 0));
        QVERIFY(work().shapeDraftPoints().empty());
    }
};

ORVANE_TEST_MAIN(TestDrawingGestures)
#include "tst_drawinggestures.moc"
