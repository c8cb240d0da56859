// The drawing tool and the command box as parts of a stand-in work area, without the main window:
// the panel's fields read into shape parameters, canvas gestures fill drafts that the fields mirror
// and the canvas previews, finishing and cancelling drafts, typed shape commands, refusals on the
// status line, and the calibration pick of a layer that is not there.
#include "StandInWorkArea.h"

#include "i18n/UiLanguage.h"
#include "support/StatusLineText.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace orvane;
using namespace orvane::geometryfield;
using testing::lampCount;
using testing::StandInWorkArea;

// Each test and data row builds its own StandInWorkArea, so no draft, field text or warning
// carries over. Canvas input arrives as canvasGesture calls whose second argument is the phase: 0
// press, 1 move, 2 release, 3 right click, 4 double click. Results are read back from the
// session's document, the recorded preview and the status line.
class TestDrawingTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before every test function and data row. The texts expected below are the
    // Chinese ones, so the language has to be fixed before any work area is built.
    void init() { setUiLanguage(false); }

    // An empty error means that the read must succeed; otherwise it is the exact text of the
    // exception. One field is changed per row, and the others keep the panel's starting values.
    void panelReadsShapeParameters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        const QString invalid = QStringLiteral("造型参数无效。");
        const QString countRange = QStringLiteral("灯数量、行数和列数须为1至300000的整数。");
        QTest::newRow("line as shown") << 1 << false << int(StartX) << QStringLiteral("12.5") << QString();
        QTest::newRow("word in a coordinate") << 1 << false << int(StartY) << QStringLiteral("abc") << invalid;
        QTest::newRow("infinite radius") << 1 << false << int(LampRadius) << QStringLiteral("inf") << invalid;
        // This row and the next show the lock at work: an unlocked count is computed and its text
        // is not read, so "x" passes, while a locked count is read and 0 is refused.
        QTest::newRow("unlocked count not read") << 1 << false << int(LampCount) << QStringLiteral("x") << QString();
        QTest::newRow("locked count of 0") << 1 << true << int(LampCount) << QStringLiteral("0") << countRange;
        QTest::newRow("locked count of 2.5") << 2 << true << int(LampCount) << QStringLiteral("2.5") << countRange;
        QTest::newRow("locked rows of 300001") << 3 << true << int(Rows) << QStringLiteral("300001") << countRange;
        // The typed start x is valid here. The refusal comes from the draft, which holds no
        // control points when the parameters are read.
        QTest::newRow("quadratic curve without points")
            << 5 << false << int(StartX) << QStringLiteral("0")
            << QStringLiteral("二次贝塞尔需3个控制点，三次贝塞尔需4个控制点。");
    }

    void panelReadsShapeParameters()
    {
        QFETCH(int, kind);
        QFETCH(bool, locked);
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, error);
        StandInWorkArea area;
        area.tool->selectShapeKind(kind);
        // The panel starts with the continuous kind, 2, which does not ask for a fixed number of
        // control points. Kind 0 is the quadratic one that the row's refusal is about.
        if (kind == 5)
            area.panel().setBezierKind(0);
        area.panel().findChild<QCheckBox*>(QStringLiteral("WorkbenchLampCountLock"))->setChecked(locked);
        // The text goes in last, after the kind and the lock, so that whatever those two steps
        // write into the fields does not replace it.
        area.panel().field(field)->setText(text);
        // Both outcomes are checked: a read that succeeds fails the test if the row expects an
        // error, and an exception fails it if the row expects none, because its text is then
        // compared with an empty string.
        try {
            const LampShapeParameters parameters = area.tool->shapeParameters();
            QVERIFY2(error.isEmpty(), "the fields were read");
            QCOMPARE(parameters.kind, kind);
            // 100 is the start x the panel begins with. The first row typed 12.5 into that very
            // field and so expects 12.5; the other rows expect the untouched 100.
            QCOMPARE(parameters.startX, field == StartX ? text.toDouble() : 100.0);
        } catch (const std::invalid_argument& thrown) {
            QCOMPARE(QString::fromUtf8(thrown.what()), error);
        }
    }

    // The expected fields stand in ascending order of their index, because the test collects them
    // by counting upwards.
    void kindsArmTheirToolAndShowTheirFields_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tool");
        QTest::addColumn<QList<int>>("fields");
        QTest::newRow("single lamp") << 0 << codeNumber(ActionCode::SingleLamp)
                                     << QList<int>{StartX, StartY, LampRadius};
        QTest::newRow("circle") << 2 << codeNumber(ActionCode::Circle)
                                << QList<int>{StartX, StartY, LampCount, CircleRadius, Gap, LampRadius};
        QTest::newRow("matrix") << 3 << codeNumber(ActionCode::Matrix)
                                << QList<int>{StartX, StartY,  EndX, EndY,   LampCount,
                                              Rows,   Columns, Gap,  RowGap, LampRadius};
        // Kind 9 does not exist and is brought to the nearest one, 5, so the Bezier tool is armed
        // with its own fields.
        QTest::newRow("beyond the last kind")
            << 9 << codeNumber(ActionCode::Bezier) << QList<int>{StartX, StartY, LampCount, Gap, LampRadius};
    }

    void kindsArmTheirToolAndShowTheirFields()
    {
        QFETCH(int, kind);
        QFETCH(int, tool);
        QFETCH(QList<int>, fields);
        StandInWorkArea area;
        area.tool->selectShapeKind(kind);
        QCOMPARE(codeNumber(area.activeTool), tool);
        QVERIFY(area.tool->drawingActive());
        QVERIFY(area.drawingInput);
        QList<int> shown;
        // isHidden tells whether the field itself was hidden. isVisible would be false for all of
        // them here, since this test does not show the window.
        for (int n = 0; n < Count; ++n) {
            if (!area.panel().field(n)->isHidden())
                shown << n;
        }
        QCOMPARE(shown, fields);
    }

    // A status ending in an asterisk is compared as a beginning only, and a null draftEnd stands
    // for a gesture that must leave no draft.
    void dragsFillTheDraftAndItsFields_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPointF>("draftEnd");
        QTest::addColumn<QString>("status");

        const QString ready = QStringLiteral("造型草稿：*");
        QTest::newRow("line") << 1 << QPointF(100, 10) << int(Qt::NoModifier) << QPointF(100, 10) << ready;
        // Shift straightens the line to the nearer axis: the end (100, 10) keeps its x, loses its
        // y and becomes (100, 0). The matrix row below has the same end and the same key but keeps
        // (100, 10).
        QTest::newRow("line with shift") << 1 << QPointF(100, 10) << int(Qt::ShiftModifier) << QPointF(100, 0) << ready;
        QTest::newRow("matrix ignores shift")
            << 3 << QPointF(100, 10) << int(Qt::ShiftModifier) << QPointF(100, 10) << ready;
        QTest::newRow("click without a drag")
            << 1 << QPointF(1, 1) << int(Qt::NoModifier) << QPointF() << QStringLiteral("请按住鼠标拖动绘制图形。");
    }

    void dragsFillTheDraftAndItsFields()
    {
        QFETCH(int, kind);
        QFETCH(QPointF, end);
        QFETCH(int, modifiers);
        QFETCH(QPointF, draftEnd);
        QFETCH(QString, status);
        StandInWorkArea area;
        area.tool->selectShapeKind(kind);
        const auto keys = Qt::KeyboardModifiers(modifiers);
        area.tool->canvasGesture(QPointF(0, 0), 0, keys);
        // A move to the halfway point, (50, 5) for an end of (100, 10), comes between press and
        // release, as in a real drag.
        area.tool->canvasGesture((QPointF(0, 0) + end) / 2, 1, keys);
        area.tool->canvasGesture(end, 2, keys);

        const QString shown = testing::visibleStatusText(&area.window);
        if (status.endsWith(QLatin1Char('*')))
            QVERIFY2(shown.startsWith(status.chopped(1)), qPrintable(shown));
        else
            QCOMPARE(shown, status);
        // QPointF::isNull is true when both coordinates are 0, so a row of this table cannot
        // expect a real draft end at the origin.
        if (draftEnd.isNull()) {
            QVERIFY(area.tool->shapeDraftPoints().empty());
            QVERIFY(!area.tool->shapeDraftReady());
            QVERIFY(area.previewLamps.empty());
            return;
        }
        QVERIFY(area.tool->shapeDraftReady());
        QCOMPARE(area.tool->shapeDraftPoints(), (std::vector<QPointF>{QPointF(0, 0), draftEnd}));
        // The fields must mirror the draft's end and not the mouse position: for the line with
        // shift the y field reads "0", although the button was released at y 10.
        QCOMPARE(area.panel().field(EndX)->text(), QString::number(draftEnd.x()));
        QCOMPARE(area.panel().field(EndY)->text(), QString::number(draftEnd.y()));
        QVERIFY(!area.previewLamps.empty());
    }

    void finishingGeneratesAndCancellingKeepsTheToolArmed()
    {
        StandInWorkArea area;
        switchOffWiring(area);
        area.tool->selectShapeKind(1);
        area.tool->canvasGesture(QPointF(0, 0), 0, Qt::NoModifier);
        // No move comes between press and release here; the release alone has to complete the
        // draft for the double click to generate it.
        area.tool->canvasGesture(QPointF(50, 0), 2, Qt::NoModifier);
        area.tool->canvasGesture(QPointF(50, 0), 4, Qt::NoModifier); // double click

        QVERIFY2(area.warnings.isEmpty(), qPrintable(area.warnings.join(QLatin1Char('\n'))));
        QCOMPARE(area.session().document().graphs->size(), std::size_t(1));
        const LightGraph& line = area.session().document().graphs->front();
        QVERIFY(line.points.size() > 1);
        QCOMPARE(QPointF(line.points.front().x, line.points.front().y), QPointF(0, 0));
        QVERIFY(area.tool->shapeDraftPoints().empty());
        // Generating empties the draft but leaves the line tool armed, so the next line can be
        // drawn without choosing the tool again.
        QVERIFY(area.tool->drawingActive());
        QCOMPARE(area.activeTool, ActionCode::Line);

        // A right click on a new draft drops it and drawing goes on.
        area.tool->canvasGesture(QPointF(0, 10), 0, Qt::NoModifier);
        area.tool->canvasGesture(QPointF(50, 10), 2, Qt::NoModifier);
        area.tool->canvasGesture(QPointF(50, 10), 3, Qt::NoModifier);
        QVERIFY(area.tool->shapeDraftPoints().empty());
        QVERIFY(area.drawingInput);
        QCOMPARE(testing::visibleStatusText(&area.window),
                 QStringLiteral("已取消本次绘制；可以继续绘图，双击或 Enter 生成。"));
        // The count is still 1, so the dropped draft added no second line.
        QCOMPARE(area.session().document().graphs->size(), std::size_t(1));

        // Without an armed tool, cancelling hands over to the select tool.
        area.execute(ActionCode::Select);
        // Choosing the select tool above has already been recorded. The record is emptied so that
        // the comparison below sees just what cancelShapeDraft itself runs.
        area.executed.clear();
        area.tool->cancelShapeDraft();
        QCOMPARE(area.executed, std::vector<ActionCode>{ActionCode::Select});
        QVERIFY(!area.drawingInput);
    }

    void continuousCurveNodes()
    {
        StandInWorkArea area;
        area.tool->selectShapeKind(5);
        QCOMPARE(area.panel().bezierKind(), 2);
        // A press adds a node; dragging from it pulls out both handles.
        area.tool->canvasGesture(QPointF(0, 0), 0, Qt::NoModifier);
        // The node sits at the press point (0, 0). Dragging to (10, 0) puts the outgoing handle
        // there and mirrors the incoming one through the node to (-10, 0).
        area.tool->canvasGesture(QPointF(10, 0), 1, Qt::NoModifier);
        area.tool->canvasGesture(QPointF(10, 0), 2, Qt::NoModifier);
        area.tool->canvasGesture(QPointF(100, 0), 0, Qt::NoModifier);
        area.tool->canvasGesture(QPointF(100, 0), 2, Qt::NoModifier);
        const BezierPath& curve = area.tool->bezierDraft();
        QCOMPARE(curve.nodes.size(), std::size_t(2));
        QCOMPARE(QPointF(curve.nodes[0].outX, curve.nodes[0].outY), QPointF(10, 0));
        QCOMPARE(QPointF(curve.nodes[0].inX, curve.nodes[0].inY), QPointF(-10, 0));
        QVERIFY(area.curve.has_value());
        QVERIFY(!area.previewLamps.empty());

        // Deleting the last of two nodes leaves one and no lamps to preview.
        area.tool->onBezierNodeAction(3);
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(1));
        QVERIFY(area.previewLamps.empty());
        // Inserting needs two nodes: refused with a warning, the draft unchanged.
        area.tool->onBezierNodeAction(2);
        QCOMPARE(area.warnings, QStringList{QStringLiteral("至少绘制两个节点后才能插入曲线节点。")});
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(1));
    }

    // The cleared column says whether the command box is emptied. An accepted command empties it,
    // while a refused one stays in the box and can be corrected.
    void typedShapeCommands_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("drawn");

        const QString done = QStringLiteral("绘图命令完成；可撤销。");
        const QString usage = QStringLiteral("用法：LINE x1 y1 x2 y2；CIRCLE x y 半径；PLINE x1 y1 x2 y2 …");
        // The lower-case word shows that case does not matter, and 0.1 and -2 bring a fraction and
        // a sign into the comparison of the first lamp.
        QTest::newRow("LINE") << 0 << QStringLiteral("line 0.1 -2 100 0") << done << true << true;
        QTest::newRow("CIRCLE") << 0 << QStringLiteral("C 0 0 20") << done << true << true;
        QTest::newRow("PLINE") << 0 << QStringLiteral("PL 0 0 50 0 50 50") << done << true << true;
        QTest::newRow("LINE with three values") << 0 << QStringLiteral("LINE 0 0 100") << usage << false << false;
        // Five numbers make two points and a lone x, so the path is refused as a whole instead of
        // being drawn up to its last full point.
        QTest::newRow("odd path values") << 0 << QStringLiteral("PL 0 0 10 10 20") << usage << false << false;
        QTest::newRow("circle of radius 0")
            << 0 << QStringLiteral("C 0 0 0") << QStringLiteral("圆周半径须大于零。") << false << false;
        // The command word without numbers is accepted and empties the box, yet draws nothing: it
        // arms the tool, and the points come from the canvas.
        QTest::newRow("LINE alone arms the tool")
            << 0 << QStringLiteral("L") << QStringLiteral("直线：在画布指定起点与终点。") << true << false;
        QTest::newRow("drawing outside design")
            << 1 << QStringLiteral("LINE 0 0 1 1") << QStringLiteral("请在设计工作区使用绘图、复制和节点阵列命令。")
            << false << false;
        QTest::newRow("MOVE outside design")
            << 2 << QStringLiteral("MOVE 1 2") << QStringLiteral("请在设计工作区移动灯点。") << false << false;
        QTest::newRow("unknown word") << 0 << QStringLiteral("HELLO")
                                      << QStringLiteral(
                                             "设计命令：L/LINE、C/CIRCLE、PL/PLINE、COPY x y、AR/ARRAYRECT、ARRAYPATH、"
                                             "ARRAYPOLAR、MOVE、DEL、UNDO、REDO、FIT。")
                                      << false << false;
    }

    void typedShapeCommands()
    {
        QFETCH(int, mode);
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(bool, cleared);
        QFETCH(bool, drawn);
        StandInWorkArea area;
        switchOffWiring(area);
        area.mode = mode;
        area.input->setText(line);
        QTest::keyClick(area.input, Qt::Key_Return);

        QCOMPARE(testing::visibleStatusText(&area.window), status);
        QCOMPARE(area.input->text().isEmpty(), cleared);
        QCOMPARE(lampCount(area.session()) > 0, drawn);
        QVERIFY2(area.warnings.isEmpty(), qPrintable(area.warnings.join(QLatin1Char('\n'))));
        if (drawn) {
            // The typed numbers reach the lamps exactly, and the select tool takes over.
            const LightPoint& first = area.session().document().graphs->back().points.front();
            const QStringList values = line.split(QLatin1Char(' '));
            // Of the drawn rows only LINE splits into five parts, the word and four numbers. Its
            // first lamp lies on the typed start, (0.1, -2), while a circle's numbers begin with
            // its centre, where no lamp is expected.
            if (values.size() == 5)
                QCOMPARE(QPointF(first.x, first.y), QPointF(values[1].toDouble(), values[2].toDouble()));
            QCOMPARE(area.activeTool, ActionCode::Select);
            QVERIFY(!area.tool->drawingActive());
        }
    }

    void moveCommandWritesTheTransformFields()
    {
        StandInWorkArea area;
        area.input->setText(QStringLiteral("MOVE 0.1 -3"));
        QTest::keyClick(area.input, Qt::Key_Return);
        // The number is written with 17 significant digits, enough to read the same double back:
        // 0.1 becomes 0.10000000000000001, while -3 needs no more than "-3".
        QCOMPARE(area.panel().transformX()->text(), QString::number(0.1, 'g', 17));
        QCOMPARE(area.panel().transformY()->text(), QStringLiteral("-3"));
        QCOMPARE(area.executed, std::vector<ActionCode>{ActionCode::Move});
        QVERIFY(area.input->text().isEmpty());
    }

    void calibrationOfAMissingLayerIsCancelled()
    {
        StandInWorkArea area;
        area.tool->reset();
        area.tool->startImageCalibration(QStringLiteral("no-such-layer"));
        // Drawing input is switched on by hand, so that finding it off at the end proves that the
        // cancelled calibration switched it off.
        area.setDrawingInput(true);
        QCOMPARE(area.tool->calibrationStep(), 1);
        area.tool->canvasGesture(QPointF(5, 5), 0, Qt::NoModifier);
        // The step falls from 1 back to 0 on the first press, because the layer is looked up then
        // and not found.
        QCOMPARE(area.tool->calibrationStep(), 0);
        QVERIFY(!area.drawingInput);
        QCOMPARE(testing::visibleStatusText(&area.window), QStringLiteral("标定已取消：底图不可编辑。"));
        QCOMPARE(testing::statusKind(&area.window), QStringLiteral("warning"));
        // The press must not be taken for a drawing gesture either, so the document still has no
        // lamps.
        QCOMPARE(lampCount(area.session()), std::size_t(0));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
ORVANE_TEST_MAIN(TestDrawingTool)
#include "tst_drawingtool.moc"
