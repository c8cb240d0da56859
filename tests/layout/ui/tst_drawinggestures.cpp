// Canvas gestures on the drawing tool of a stand-in work area whose canvas shows two screen pixels
// a world unit: the drafts of every shape kind and their pixel thresholds, the orthogonal
// constraint, path and curve nodes with their limits, control point and handle drags, and the
// two-point calibration of a reference image started from the layer panel.
#include "StandInWorkArea.h"

#include "i18n/UiLanguage.h"
#include "layout/DesignLayerEdit.h"
#include "support/CanvasGestures.h"
#include "support/DocumentBuilders.h"
#include "support/ImageBytes.h"
#include "support/ModalDialogs.h"
#include "support/StatusLineText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <cmath>
#include <memory>

using namespace orvane;
using testing::StandInWorkArea;

namespace {

// Expected after a press and release too short to count as a drag, for simple shapes and curves
// alike.
const QString holdAndDrag = QStringLiteral("请按住鼠标拖动绘制图形。");

// The tolerance grows with b, the expected point: near 0 it is 1e-9, at 99 it is 1e-7. The 1 keeps
// it above zero when b is 0. It absorbs rounding from the pixel conversion and from dividing a
// drag into parts.
bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) <= 1e-9 * (1 + std::abs(b.x())) &&
           std::abs(a.y() - b.y()) <= 1e-9 * (1 + std::abs(b.y()));
}

// Used for failure messages. Twelve significant digits show small differences that the default six
// would hide.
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
    // Position and scale keep their defaults, so the image covers x from 0 to 100 and y from 0 to
    // 50. The calibration tests choose their presses by this area: (10, 10) is inside, (150, 10)
    // is not.
    DesignLayer layer;
    layer.id = "image-1";
    layer.name = "Ref";
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.imageFormat = ".png";
    // The encoded size must agree with pixelWidth and pixelHeight below, and the encoding with
    // imageFormat.
    layer.imageData = std::make_shared<const QByteArray>(testing::encodedImage(100, 50, "png"));
    layer.pixelWidth = 100;
    layer.pixelHeight = 50;
    return layer;
}

// The stand-in work area with gesture helpers; new lines are not wired.
class GestureArea : public StandInWorkArea, public testing::CanvasGestures {
public:
    // StandInWorkArea is the first base and is therefore built before CanvasGestures takes the
    // callback. The callback reads tool only when a gesture is sent.
    GestureArea()
        : CanvasGestures([this](QPointF point, int phase, Qt::KeyboardModifiers modifiers) {
            // Phase 0 is a press, 1 a move, 2 a release, 3 a cancel as by a right click, and 4 the
            // finish of a drawing.
            tool->canvasGesture(point, phase, modifiers);
        })
    {
        // Two screen pixels make one world unit. Dividing by a power of two is exact, so px() adds
        // no rounding to positions placed right at a threshold: 3 pixels are exactly 1.5 units.
        zoom = 2;
        testing::switchOffWiring(*this);
    }

    // As these tests use the numbers, 0 and 1 are the start's x and y, 2 and 3 the end's, 4 the
    // lamp count and 5 the radius of a circle.
    QLineEdit* field(int n) { return panel().field(n); }
    QString statusText() const { return testing::visibleStatusText(&window); }

    // Screen pixels from the canvas origin as world coordinates, so thresholds are exact.
    QPointF px(QPointF pixels) const { return pixels / zoom; }
    QPointF px(double x, double y) const { return px(QPointF(x, y)); }

    // Returns the outcome instead of checking it, because QVERIFY needs a function without a
    // return value. Callers wrap the call in QVERIFY; the reason for a refusal goes to the test
    // log.
    bool edit(const std::function<std::optional<std::string>(ProjectDocument&)>& change)
    {
        QString error;
        const bool done = session().editDocument(QStringLiteral("set up"), change, &error);
        if (!done)
            qWarning("set up refused: %s", qPrintable(error));
        return done;
    }
    bool setCanvasSettings(bool snap, double spacing, bool orthogonal)
    {
        return edit([&](ProjectDocument& document) -> std::optional<std::string> {
            document.canvas.snapToGrid = snap;
            document.canvas.gridSpacing = spacing;
            document.canvas.orthogonal = orthogonal;
            return std::nullopt;
        });
    }
    // Counts lines in the project, so a draft not yet finished adds nothing.
    std::size_t lineCount() const { return session().document().graphs->size(); }

    // Kind 0 is a quadratic curve, 1 a cubic one and 2 a continuous curve built node by node. The
    // first two are drawn with one drag, the third with a press for each node.
    void chooseCurveKind(int curveKind)
    {
        execute(ActionCode::Bezier);
        panel().findChild<QComboBox*>(QStringLiteral("WorkbenchBezierKind"))->setCurrentIndex(curveKind);
    }

    // The reference image in the project, current in the layer list, its calibration started.
    bool startCalibration()
    {
        // insertReferenceLayer reports its own error, which edit() passes on to the session; a
        // refused layer ends the set-up here.
        if (!edit([](ProjectDocument& document) { return insertReferenceLayer(document, imageLayer()); }))
            return false;
        // beginImageCalibration takes no layer, so the image has to be the current row first.
        layers->findChild<QListWidget*>(QStringLiteral("WorkbenchLayerList"))->setCurrentRow(0);
        layers->beginImageCalibration();
        // Step 0 means no calibration, 1 waits for the first point and 2 for the second.
        return tool->calibrationStep() == 1;
    }
};

// Compares the sizes first, so the loop never reads past the shorter list, and stops at the first
// point that differs. A failure here leaves only this helper: the test is marked failed, but its
// remaining lines still run.
void compareDraft(const GestureArea& area, const std::vector<QPointF>& expected)
{
    const std::vector<QPointF>& draft = area.tool->shapeDraftPoints();
    bool same = draft.size() == expected.size();
    for (std::size_t i = 0; same && i < draft.size(); ++i)
        same = near(draft[i], expected[i]);
    QVERIFY2(same, qPrintable(pointsText(draft) + " != " + pointsText(expected)));
}

} // namespace

// Each test function, and each data row, builds its own GestureArea, so no draft, selection or
// undo step passes from one to the next.
class TestDrawingGestures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setUiLanguage(false); }

    void clickWithoutDraggingLeavesNoDraft_data()
    {
        // The table holds the action as a plain number, which the test casts back to ActionCode.
        QTest::addColumn<int>("tool");
        QTest::newRow("line") << codeNumber(ActionCode::Line);
        QTest::newRow("circle") << codeNumber(ActionCode::Circle);
        QTest::newRow("matrix") << codeNumber(ActionCode::Matrix);
    }

    void clickWithoutDraggingLeavesNoDraft()
    {
        QFETCH(int, tool);
        GestureArea area;
        area.execute(ActionCode(tool));
        area.gesture(area.px(100, 100), 0);
        // A move of (2, 1) pixels is about 2.24 pixels long, under the threshold of 3, so the
        // release drops the draft.
        area.gesture(area.px(102, 101), 1);
        area.gesture(area.px(102, 101), 2);
        QVERIFY(area.tool->shapeDraftPoints().empty());
        QVERIFY(!area.tool->shapeDraftReady());
        QVERIFY(area.previewLamps.empty());
        QCOMPARE(area.statusText(), holdAndDrag);
        // Asking to finish without a ready draft must add no line.
        area.tool->finishDrawingIfComplete();
        QCOMPARE(area.lineCount(), std::size_t(0));
    }

    void dragLeavesAReadyDraft_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("line") << codeNumber(ActionCode::Line);
        QTest::newRow("circle") << codeNumber(ActionCode::Circle);
        QTest::newRow("matrix") << codeNumber(ActionCode::Matrix);
    }

    void dragLeavesAReadyDraft()
    {
        QFETCH(int, tool);
        GestureArea area;
        area.execute(ActionCode(tool));
        // These are world units, not pixels. The drag of (60, 40) is (120, 80) on the screen, far
        // over the threshold.
        const QPointF start(100, 100);
        const QPointF end(160, 140);
        area.gesture(start, 0);
        // A press alone does not make a draft ready, nor does the move below, although the points
        // already follow the pointer. Only the release does.
        QVERIFY(!area.tool->shapeDraftReady());
        area.gesture(end, 1);
        QVERIFY(!area.tool->shapeDraftReady());
        compareDraft(area, {start, end});
        area.gesture(end, 2);
        QVERIFY(area.tool->shapeDraftReady());
        compareDraft(area, {start, end});
        // The panel's fields take the coordinates of the draft, start first and then end.
        QCOMPARE(area.field(0)->text(), QStringLiteral("100"));
        QCOMPARE(area.field(1)->text(), QStringLiteral("100"));
        QCOMPARE(area.field(2)->text(), QStringLiteral("160"));
        QCOMPARE(area.field(3)->text(), QStringLiteral("140"));
        if (ActionCode(tool) == ActionCode::Circle)
            QCOMPARE(area.field(5)->text(), QStringLiteral("72.111")); // |(60, 40)| to six digits
        QVERIFY(!area.previewLamps.empty());
        QVERIFY2(area.statusText().startsWith(QStringLiteral("造型草稿：")), qPrintable(area.statusText()));

        // Finishing turns the draft into exactly one line and empties the draft, so a second
        // finish would have nothing left to add.
        area.gesture(end, 4);
        QVERIFY2(area.warnings.isEmpty(), qPrintable(area.warnings.join(QLatin1Char('\n'))));
        QCOMPARE(area.lineCount(), std::size_t(1));
        QVERIFY(area.tool->shapeDraftPoints().empty());
    }

    // A drag of the matrix decides its growing direction afresh.
    void matrixDirectionFollowsEachDrag()
    {
        // The first drag runs towards smaller x and y and sets both flags. If they were not reset,
        // the second drag, which runs towards larger x, would still report a descending direction.
        GestureArea area;
        area.execute(ActionCode::Matrix);
        area.drag(QPointF(160, 140), QPointF(100, 100));
        QVERIFY(area.panel().matrixDescendingX());
        QVERIFY(area.panel().matrixDescendingY());
        area.gesture(QPointF(0, 0), 3); // cancel
        area.drag(QPointF(100, 100), QPointF(160, 100));
        QVERIFY(!area.panel().matrixDescendingX());
        QVERIFY(!area.panel().matrixDescendingY()); // equal y leaves the reset flag alone
    }

    void pressOnAReadyDraft_data()
    {
        // The threshold includes its limit: exactly 3 pixels count as a drag.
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
        GestureArea area;
        area.execute(ActionCode::Line);
        // At this zoom the ready draft runs from (32, 32) to (128, 32), well away from the press
        // at the origin.
        const QPointF oldStart = area.px(64, 64);
        const QPointF oldEnd = area.px(256, 64);
        area.drag(oldStart, oldEnd);
        QVERIFY(area.tool->shapeDraftReady());

        // From the world origin the moved distance is exactly `pixels` at any zoom.
        const QPointF press(0, 0);
        const QPointF to = area.px(0, pixels);
        area.gesture(press, 0);
        // The press alone leaves the old draft in place, since it is not yet known whether a click
        // or a drag follows.
        compareDraft(area, {oldStart, oldEnd});
        area.gesture(to, 1);
        area.gesture(to, 2);
        // Ready either way: a click keeps the old draft usable, and a drag has completed a new one
        // on release.
        QVERIFY(area.tool->shapeDraftReady());
        if (replaced)
            compareDraft(area, {press, to});
        else
            compareDraft(area, {oldStart, oldEnd});
    }

    void orthogonalConstraint_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QPointF>("end");
        // Only the line follows the constraint here. The matrix rows use the same movement and
        // expect the end point unchanged.
        const int line = codeNumber(ActionCode::Line);
        const int matrix = codeNumber(ActionCode::Matrix);
        QTest::newRow("line, Shift, mostly across") << line << true << false << QPointF(40, 10) << QPointF(40, 0);
        QTest::newRow("line, Shift, mostly down") << line << true << false << QPointF(10, 40) << QPointF(0, 40);
        // Both distances are 30, and the tie goes to x: the end becomes (-30, 0), with its sign
        // kept.
        QTest::newRow("line, Shift, diagonal keeps x") << line << true << false << QPointF(-30, 30) << QPointF(-30, 0);
        QTest::newRow("line, project setting") << line << false << true << QPointF(40, 10) << QPointF(40, 0);
        QTest::newRow("line, free") << line << false << false << QPointF(40, 10) << QPointF(40, 10);
        QTest::newRow("matrix ignores Shift") << matrix << true << false << QPointF(40, 10) << QPointF(40, 10);
        QTest::newRow("matrix ignores the setting") << matrix << false << true << QPointF(40, 10) << QPointF(40, 10);
    }

    void orthogonalConstraint()
    {
        QFETCH(int, tool);
        QFETCH(bool, shift);
        QFETCH(bool, setting);
        QFETCH(QPointF, to);
        QFETCH(QPointF, end);
        GestureArea area;
        // Snapping is off, because on a grid of 20 an end at y = 10 or x = 30 would not stay where
        // it was put.
        QVERIFY(area.setCanvasSettings(false, 20, setting));
        area.execute(ActionCode(tool));
        area.drag(QPointF(0, 0), to, shift ? Qt::ShiftModifier : Qt::NoModifier);
        compareDraft(area, {QPointF(0, 0), end});
    }

    void curvesFollowTheConstraint()
    {
        GestureArea area;
        area.chooseCurveKind(0);
        area.drag(QPointF(0, 0), QPointF(40, 10), Qt::ShiftModifier);
        // The constraint acts on the end before the control is placed: the control lies halfway to
        // (40, 0), at (20, 0), not at (20, 5) as for the free end.
        compareDraft(area, {QPointF(0, 0), QPointF(20, 0), QPointF(40, 0)});
    }

    void pathClicksAddNodes()
    {
        GestureArea area;
        area.execute(ActionCode::Path);
        // Each press adds one node, to the draft and to the nodes shown on the canvas, so the two
        // counts are checked together.
        area.click(QPointF(0, 0));
        area.gesture(QPointF(5, 5), 1); // moves and releases add nothing
        area.gesture(QPointF(5, 5), 2);
        QCOMPARE(area.tool->shapeDraftPoints().size(), std::size_t(1));
        QCOMPARE(area.pathNodes.size(), std::size_t(1));
        area.gesture(QPointF(0, 0), 4); // one node does not finish
        QCOMPARE(area.lineCount(), std::size_t(0));
        QCOMPARE(area.tool->shapeDraftPoints().size(), std::size_t(1));

        // From the second node on, the path can be previewed and finished.
        area.click(QPointF(20, 0));
        area.click(QPointF(20, 20));
        compareDraft(area, {QPointF(0, 0), QPointF(20, 0), QPointF(20, 20)});
        QCOMPARE(area.pathNodes.size(), std::size_t(3));
        QVERIFY(!area.previewLamps.empty());
        area.gesture(QPointF(20, 20), 4);
        QCOMPARE(area.lineCount(), std::size_t(1));
    }

    void pathStopsAt8192Nodes()
    {
        GestureArea area;
        area.execute(ActionCode::Path);
        std::vector<QPointF> nodes;
        // Sets 8191 nodes at once instead of clicking them. The false leaves the draft unfinished,
        // so that the next click still adds a node.
        for (int i = 0; i < 8191; ++i)
            nodes.emplace_back(double(i % 2) * 4, double(i) * 0.5);
        area.tool->setShapeDraft(nodes, false);
        area.click(QPointF(-10, -10));
        QCOMPARE(area.tool->shapeDraftPoints().size(), std::size_t(8192));
        // The limit drops the new node and keeps the old ones: the last node is still the one from
        // the click before.
        area.click(QPointF(-20, -20)); // the 8193rd click
        QCOMPARE(area.tool->shapeDraftPoints().size(), std::size_t(8192));
        QCOMPARE(area.tool->shapeDraftPoints().back(), QPointF(-10, -10));
        QCOMPARE(area.pathNodes.size(), std::size_t(8192));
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
        GestureArea area;
        area.chooseCurveKind(curveKind);
        // The controls divide the drag evenly. For the quadratic curve the one control is at the
        // half, (45, 15); for the cubic the two are at the thirds, (30, 10) and (60, 20).
        area.drag(QPointF(0, 0), QPointF(90, 30));
        QVERIFY(area.tool->shapeDraftReady());
        if (curveKind == 0)
            compareDraft(area, {QPointF(0, 0), QPointF(45, 15), QPointF(90, 30)});
        else
            compareDraft(area, {QPointF(0, 0), QPointF(30, 10), QPointF(60, 20), QPointF(90, 30)});
        QCOMPARE(area.field(2)->text(), QStringLiteral("90"));
        QCOMPARE(area.field(3)->text(), QStringLiteral("30"));
        // A quadratic curve has 3 points and a cubic 4, so the kind number can simply be added.
        QCOMPARE(area.pathNodes.size(), std::size_t(3 + curveKind));
        QVERIFY(area.curve.has_value());
        QVERIFY2(area.statusText().startsWith(QStringLiteral("贝塞尔预览：")), qPrintable(area.statusText()));
        area.gesture(QPointF(90, 30), 4);
        QVERIFY2(area.warnings.isEmpty(), qPrintable(area.warnings.join(QLatin1Char('\n'))));
        QCOMPARE(area.lineCount(), std::size_t(1));
    }

    void shortCurveDragIsDropped()
    {
        GestureArea area;
        area.chooseCurveKind(1);
        area.gesture(area.px(64, 64), 0);
        // Two pixels are under the threshold. Dropping the draft also has to remove the nodes and
        // the curve already shown on the canvas.
        area.gesture(area.px(64, 66), 1);
        area.gesture(area.px(64, 66), 2);
        QVERIFY(area.tool->shapeDraftPoints().empty());
        QVERIFY(!area.tool->shapeDraftReady());
        QVERIFY(area.pathNodes.empty());
        QVERIFY(!area.curve.has_value());
        QCOMPARE(area.statusText(), holdAndDrag);
    }

    // Coordinates in pixels; the cubic draft starts as (0, 0), (32, 0), (64, 0), (96, 0).
    void controlPointDrags_data()
    {
        // The one draft point that varies between rows: it is the control belonging to the start,
        // and a row can place it close to the start to test which of the two is picked.
        QTest::addColumn<QPointF>("secondControl");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("moveTo");
        QTest::addColumn<QList<QPointF>>("expected");
        const QPointF c1(32, 0);
        // The press is (2, 2) off the control, and this offset is kept: the point moves by (0, 40)
        // to (32, 40) and does not jump to the pointer at (34, 42).
        QTest::newRow("a control moves alone")
            << c1 << QPointF(34, 2) << QPointF(34, 42) << QList<QPointF>{{0, 0}, {32, 40}, {64, 0}, {96, 0}};
        // The start and its control both move by (0, 20), so the curve leaves its start in the
        // same direction as before.
        QTest::newRow("the start carries its control")
            << c1 << QPointF(0, 0) << QPointF(0, 20) << QList<QPointF>{{0, 20}, {32, 20}, {64, 0}, {96, 0}};
        QTest::newRow("the end carries its control")
            << c1 << QPointF(96, 0) << QPointF(96, -16) << QList<QPointF>{{0, 0}, {32, 0}, {64, -16}, {96, -16}};
        // The press hits the control exactly, but a movement of 2 pixels still counts as a click.
        QTest::newRow("under three pixels nothing moves")
            << c1 << QPointF(32, 0) << QPointF(32, 2) << QList<QPointF>{{0, 0}, {32, 0}, {64, 0}, {96, 0}};
        // The press lies right on the start and 4 pixels from the control, yet the control is
        // taken and moves by (16, 0). Otherwise a control close to its endpoint could not be
        // pulled away.
        QTest::newRow("a control is picked before its endpoint")
            << QPointF(0, 4) << QPointF(0, 0) << QPointF(16, 0) << QList<QPointF>{{0, 0}, {16, 4}, {64, 0}, {96, 0}};
        // The press is more than 30 pixels from every point and the move is only 1 pixel long, so
        // it neither picks a point nor begins a new curve.
        QTest::newRow("a press off the points keeps the draft")
            << c1 << QPointF(48, 32) << QPointF(48, 33) << QList<QPointF>{{0, 0}, {32, 0}, {64, 0}, {96, 0}};
    }

    void controlPointDrags()
    {
        QFETCH(QPointF, secondControl);
        QFETCH(QPointF, press);
        QFETCH(QPointF, moveTo);
        QFETCH(QList<QPointF>, expected);
        GestureArea area;
        area.chooseCurveKind(1);
        // The true marks the draft as ready, so the press is treated as an edit of it.
        area.tool->setShapeDraft({area.px(0, 0), area.px(secondControl), area.px(64, 0), area.px(96, 0)}, true);
        area.gesture(area.px(press), 0);
        area.gesture(area.px(moveTo), 1);
        area.gesture(area.px(moveTo), 2);
        QVERIFY(area.tool->shapeDraftReady());
        std::vector<QPointF> world;
        for (const QPointF& point : expected)
            world.push_back(area.px(point));
        compareDraft(area, world);
    }

    void continuousCurveNodePicking()
    {
        GestureArea area;
        area.chooseCurveKind(2);
        const QPointF a = area.px(64, 64);
        const QPointF b = area.px(256, 64);
        // A click without a drag makes a corner node, kind 0, with both handles lying on the node
        // itself.
        area.click(a);
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(1));
        BezierNode corner = area.tool->bezierDraft().nodes[0];
        QCOMPARE(corner.kind, 0u);
        QCOMPARE(QPointF(corner.outX, corner.outY), a);
        QCOMPARE(QPointF(corner.inX, corner.inY), a);

        // A click-drag pulls out the handles of a smooth node.
        area.drag(b, b + area.px(32, 0));
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(2));
        // Kind 1 is a smooth node. The out handle follows the pointer and the in handle mirrors
        // it: with b at (128, 32) they lie at (144, 32) and (112, 32).
        const BezierNode smooth = area.tool->bezierDraft().nodes[1];
        QCOMPARE(smooth.kind, 1u);
        QVERIFY(near(QPointF(smooth.outX, smooth.outY), b + area.px(32, 0)));
        QVERIFY(near(QPointF(smooth.inX, smooth.inY), b - area.px(32, 0)));
        QVERIFY(area.curve.has_value());
        QCOMPARE(area.curve->nodes.size(), std::size_t(2));

        // A press within 8 pixels of a node picks it, and the drag moves it.
        area.gesture(a + area.px(5, 5), 0);
        // (5, 5) pixels is about 7.1 from the node, just within reach. Part 0 is the node itself
        // rather than a handle.
        QCOMPARE(area.tool->selectedBezierNode(), 0);
        QCOMPARE(area.tool->selectedBezierPart(), 0);
        // The node lands at the pointer, 64 pixels below a. Unlike a control of a cubic draft, it
        // does not keep the offset of the press.
        area.gesture(a + area.px(0, 64), 1);
        area.gesture(a + area.px(0, 64), 2);
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(2));
        corner = area.tool->bezierDraft().nodes[0];
        QVERIFY(near(QPointF(corner.x, corner.y), a + area.px(0, 64)));

        // A click beyond 8 pixels of every node adds a corner node.
        area.click(b + area.px(0, 128));
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(3));
        QCOMPARE(area.tool->bezierDraft().nodes[2].kind, 0u);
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
        GestureArea area;
        area.chooseCurveKind(2);
        const QPointF b = area.px(256, 64);
        area.click(area.px(64, 64));
        // Makes the second node smooth, with its handles 32 pixels to either side. They are beyond
        // the 8 pixels in which the node itself is picked.
        area.drag(b, b + area.px(32, 0));
        // The out handle, then a drag of it straight down.
        area.gesture(b + area.px(32, 0), 0);
        // Part 2 is the out handle of node 1.
        QCOMPARE(area.tool->selectedBezierNode(), 1);
        QCOMPARE(area.tool->selectedBezierPart(), 2);
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
        // The modifier has to be sent with the moves, since it decides what happens to the
        // opposite handle.
        area.gesture(b + area.px(0, 32), 1, modifiers);
        area.gesture(b + area.px(0, 32), 2, modifiers);
        const BezierNode node = area.tool->bezierDraft().nodes[1];
        QVERIFY(near(QPointF(node.outX, node.outY), b + area.px(0, 32)));
        // Without Alt the in handle turns to the opposite side and the node stays smooth. With Alt
        // it stays where it was, and the node becomes a corner of kind 0.
        QCOMPARE(node.kind, alt ? 0u : 1u);
        QVERIFY(near(QPointF(node.inX, node.inY), alt ? b - area.px(32, 0) : b - area.px(0, 32)));
    }

    void continuousCurveStopsAt2048Nodes()
    {
        GestureArea area;
        area.chooseCurveKind(2);
        // A fixed lamp count keeps each preview small.
        area.panel().findChild<QCheckBox*>(QStringLiteral("WorkbenchLampCountLock"))->setChecked(true);
        area.field(4)->setText(QStringLiteral("2"));
        // Presses alone add nodes. They form 32 rows of 64, 16 pixels apart, which is over the
        // picking distance of 8, so no press takes hold of an earlier node.
        for (int i = 0; i < 2048; ++i)
            area.gesture(area.px(double(i % 64) * 16, double(i / 64) * 16), 0);
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(2048));
        // The last row lies at 31 * 16 = 496 pixels and this press at 640, so it cannot pick a
        // node and has to meet the limit.
        area.gesture(area.px(0, 40 * 16), 0); // the 2049th node
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(2048));
        QCOMPARE(area.statusText(), QStringLiteral("连续贝塞尔最多2048个节点。"));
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
        GestureArea area;
        const QPointF a = area.px(64, 64);
        const QPointF b = area.px(256, 64);
        if (edited) {
            // The line has a lamp at each end of the curve. Both nodes are corners, with their
            // handles on the nodes themselves.
            LightGraph line = testing::lampLine(
                7, {testing::lamp(101, 101, a.x(), a.y(), 0.5), testing::lamp(102, 102, b.x(), b.y(), 0.5)});
            line.bezier = BezierPath{{BezierNode{a.x(), a.y(), a.x(), a.y(), a.x(), a.y(), 0},
                                      BezierNode{b.x(), b.y(), b.x(), b.y(), b.x(), b.y(), 0}},
                                     false,
                                     0.5,
                                     0,
                                     2};
            QVERIFY(area.edit([&](ProjectDocument& document) -> std::optional<std::string> {
                document.mutableGraphs() = {line};
                return std::nullopt;
            }));
            // Has to be set before the tool is chosen: the tool loads the curve of the selected
            // line when it starts. One selected lamp of the line is enough.
            area.selection = {101};
            area.chooseCurveKind(2);
            QCOMPARE(area.tool->editedCurveLineId(), 7);
        } else {
            area.chooseCurveKind(2);
            area.click(a);
            area.click(b);
            // The box is found by its visible text, which depends on the language set in init().
            for (QCheckBox* box : area.window.findChildren<QCheckBox*>()) {
                if (box->text() == QStringLiteral("闭合曲线"))
                    box->setChecked(true);
            }
            QVERIFY(area.tool->bezierDraft().closed);
        }
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(2));

        // The press is over 8 pixels from both nodes, where an open new draft would gain a node.
        // Here it only clears the selection.
        area.click(area.px(128, 256));
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(2));
        QCOMPARE(area.tool->selectedBezierNode(), -1);

        // Existing nodes can still be moved. The drag also leaves node 1 selected, and the two
        // actions below need that.
        area.drag(b, b + area.px(0, 64));
        const BezierNode& moved = area.tool->bezierDraft().nodes[1];
        QVERIFY(near(QPointF(moved.x, moved.y), b + area.px(0, 64)));
        // Action 1 makes the selected node smooth. Action 2 adds a node, so the refusal applies to
        // clicks on the canvas and not to every way of adding one.
        area.tool->onBezierNodeAction(1);
        QCOMPARE(area.tool->bezierDraft().nodes[1].kind, 1u);
        area.tool->onBezierNodeAction(2);
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(3));
    }

    void calibration_data()
    {
        QTest::addColumn<QString>("answer"); // null: the dialog is cancelled
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("scale");
        const QString refused = QStringLiteral("距离必须大于 0。");
        // The points lie at x = 10 and x = 60, 50 units apart at scale 1. A distance of 100
        // therefore gives 100 / 50 = 2, and 25 gives 0.5.
        QTest::newRow("distance 100") << "100" << QString() << "底图尺寸已标定。" << 2.0;
        QTest::newRow("spaces around 25") << " 25 " << QString() << "底图尺寸已标定。" << 0.5;
        QTest::newRow("distance 0") << "0" << refused << refused << 1.0;
        QTest::newRow("distance -5") << "-5" << refused << refused << 1.0;
        QTest::newRow("distance abc") << "abc" << refused << refused << 1.0;
        // "inf" can be read as a number but is not finite, and it gets the same refusal as text
        // that is no number.
        QTest::newRow("infinite distance") << "inf" << refused << refused << 1.0;
        QTest::newRow("cancelled") << QString() << QString() << "标定已取消。" << 1.0;
    }

    void calibration()
    {
        QFETCH(QString, answer);
        QFETCH(QString, warning);
        QFETCH(QString, status);
        QFETCH(double, scale);
        GestureArea area;
        QVERIFY(area.startCalibration());
        // Calibration takes over the canvas input until it ends, whatever the outcome; the check
        // further down expects it released.
        QVERIFY(area.drawingInput);
        const std::size_t steps = area.session().undoStack().size();

        // x = 150 is beyond the image's width of 100. The press is refused, but the calibration
        // goes on waiting for its first point.
        area.gesture(QPointF(150, 10), 0); // outside the image
        QCOMPARE(area.tool->calibrationStep(), 1);
        QCOMPARE(area.statusText(), QStringLiteral("请在底图内选择标定点。"));
        area.gesture(QPointF(10, 10), 1); // moves and releases pick nothing
        area.gesture(QPointF(10, 10), 2);
        QCOMPARE(area.tool->calibrationStep(), 1);
        area.gesture(QPointF(10, 10), 0);
        QCOMPARE(area.tool->calibrationStep(), 2);
        QCOMPARE(area.statusText(), QStringLiteral("请选择第二个标定点。"));

        QString title;
        QString label;
        QString offered;
        // Must exist before the second point is pressed: that press opens a modal dialog and
        // returns only after the dialog has been closed from here.
        testing::ModalDialogDriver driver([&](QDialog* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            title = input->windowTitle();
            label = input->labelText();
            offered = input->textValue();
            if (answer.isNull()) {
                // A null answer stands for cancelling; an empty text would be accepted as an
                // answer instead.
                input->reject();
            } else {
                input->setTextValue(answer);
                input->accept();
            }
        });
        area.gesture(QPointF(60, 10), 0);
        QCOMPARE(driver.handled, 1);
        QCOMPARE(title, QStringLiteral("两点尺寸标定"));
        QCOMPARE(label, QStringLiteral("两点实际距离（与灯距相同单位）"));
        QCOMPARE(offered, QStringLiteral("100"));
        QCOMPARE(area.warnings, warning.isNull() ? QStringList() : QStringList{warning});
        QCOMPARE(area.statusText(), status);
        // Ends the calibration in every row: a refused distance does not ask again.
        QCOMPARE(area.tool->calibrationStep(), 0);
        QVERIFY(!area.drawingInput);
        const DesignLayer& layer = area.session().document().layerSettings->layers.front();
        QCOMPARE(layer.scale, scale);
        // Only a changed scale adds an undo step, so refused and cancelled rows leave the stack as
        // it was.
        QCOMPARE(area.session().undoStack().size(), steps + (scale != 1.0 ? 1 : 0));
        // At scale 2 the origin moves to 10 - 20 = -10, and image pixel 10 is then at -10 + 2 * 10
        // = 10, as before. At 0.5 the origin is 5, and 5 + 5 is again 10.
        if (scale != 1.0) {
            QCOMPARE(area.session().undoStack().back().label, QStringLiteral("两点尺寸标定"));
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
        GestureArea area;
        QVERIFY(area.startCalibration());
        // The image changes after the calibration has started, so the press itself has to check
        // again whether the layer can be edited. The point (10, 10) would otherwise be accepted.
        QVERIFY(area.edit([&](ProjectDocument& document) -> std::optional<std::string> {
            DesignLayer& layer = document.mutableLayerSettings().layers.front();
            layer.locked = lock;
            layer.visible = !hide;
            return std::nullopt;
        }));
        area.gesture(QPointF(10, 10), 0);
        QCOMPARE(area.tool->calibrationStep(), 0);
        QVERIFY(!area.drawingInput);
        QCOMPARE(area.statusText(), QStringLiteral("标定已取消：底图不可编辑。"));
    }

    void calibrationIsCancelledByARightClick()
    {
        GestureArea area;
        QVERIFY(area.startCalibration());
        // The first point is taken before the cancel, so the test covers a calibration already
        // half done, which must also forget its layer.
        area.gesture(QPointF(10, 10), 0);
        QCOMPARE(area.tool->calibrationStep(), 2);
        area.gesture(QPointF(10, 10), 3);
        QCOMPARE(area.tool->calibrationStep(), 0);
        QVERIFY(area.tool->calibrationLayerId().isEmpty());
    }

    void gesturesWaitWhileAPeersProjectIsShown()
    {
        GestureArea area;
        // The tool is armed before the peer's project arrives, so the gesture itself has to be
        // refused and not just the choice of the tool. A drag of 80 units would otherwise leave a
        // draft.
        area.execute(ActionCode::Line);
        area.session().adoptRemoteProject(ProjectDocument{});
        area.drag(QPointF(0, 0), QPointF(80, 0));
        QVERIFY(area.tool->shapeDraftPoints().empty());
    }
};

// As the class with Q_OBJECT is defined in a source file, its moc output is included after it.
ORVANE_TEST_MAIN(TestDrawingGestures)
#include "tst_drawinggestures.moc"
