// Drawing on the work area's canvas through the main window: single lamps on the project's grid,
// lamp drags, and the canvas keys and delete shortcuts. The gestures' own geometry and the
// calibration are tested on the drawing tool (tests/layout/ui).
#include "support/CanvasGestures.h"
#include "support/DocumentBuilders.h"
#include "support/GlDriverPin.h"
#include "tst_sharedwindow_support.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

using namespace orvane;

// Feeds gestures, key presses and canvas signals to one shared main window and reads the outcome
// from the session's document, its undo stack and the canvas. The window is opened once, and a
// fresh project before each case resets the line and step counts. The inherited click and drag
// helpers reach the work area through the callback handed over in the constructor, while key cases
// send key events or emit the canvas's own signals. Cases that need lamps first put a numbered
// line into the document, which is itself an undoable edit.
class TestDrawingGestures : public QObject, testing::SharedWorkbenchWindow, testing::CanvasGestures {
    Q_OBJECT

public:
    // The callback only stores `this`; work() is called when a gesture runs, which is after
    // initTestCase has opened the window.
    TestDrawingGestures()
        : CanvasGestures([this](QPointF point, int phase, Qt::KeyboardModifiers modifiers) {
            work().canvasGesture(point, phase, modifiers);
        })
    {}

private:
    QLineEdit* field(int n) { return named<QLineEdit>(QStringLiteral("WorkbenchGeometry%1").arg(n)); }

    // A failed check returns from this helper alone: the calling case runs on, already marked as
    // failed. A change returns nullopt when it has nothing to refuse.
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
    // A single lamp counts too, as it is stored as a line of its own.
    std::size_t lineCount() { return session().document().graphs->size(); }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }
    void cleanupTestCase() { closeWindow(); }

    void singleLampClicksAreSnapped_data()
    {
        QTest::addColumn<bool>("snap");
        QTest::addColumn<QPointF>("clickAt");
        QTest::addColumn<QPointF>("lampAt");
        // With spacing 10, 12 is 1.2 steps and 13 is 1.3, so both coordinates go to 10.
        QTest::newRow("to the nearest grid point") << true << QPointF(12, 13) << QPointF(10, 10);
        // -15 is -1.5 steps and goes to -2, giving -20; 25 is 2.5 steps and goes to 3, giving 30.
        QTest::newRow("halves away from zero") << true << QPointF(-15, 25) << QPointF(-20, 30);
        // The fractions would be lost if the position were rounded at all.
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
            // The checks below rely on this line having lamps 1, 2 and 3 at x 0, 1 and 2 with y 0.
            document.mutableGraphs() = {testing::numberedLine(1, 3, 1)};
            return std::nullopt;
        });
        work().setWorkspaceMode(mode);
        // Counted after the set-up edit, which adds a step of its own.
        const std::size_t steps = session().undoStack().size();
        const std::vector<PointId> ids = withIds ? std::vector<PointId>{1, 2} : std::vector<PointId>{};
        // The signal is emitted directly, so the case covers the window's answer to a move and not
        // the mouse handling that leads to it.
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
        // Lamp 3 was not among the ids and stays where it was.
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
        // Keyboard focus takes effect only in the active window, so the keys wait for it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        work().setWorkspaceMode(mode);
        canvas()->setSelection({2}, false);
        QCOMPARE(canvas()->selectedIds().size(), std::size_t(1));
        if (source == QLatin1String("canvas")) {
            Q_EMIT canvas()->canvasKeyPressed(key);
        } else {
            auto* tree = named<QTreeWidget>(QStringLiteral("WorkbenchControllerTree"));
            work().execute(ActionCode::ProjectBrowser); // the project browser
            // The key arrives at the tree while the selection lives on the canvas: lamp 2,
            // selected there, is what has to go.
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key(key));
        }
        QCOMPARE(session().document().graphs->front().points.size(), std::size_t(deleted ? 2 : 3));
    }

    void canvasKeysFinishAndCancel()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        work().execute(ActionCode::Line);
        canvas()->setFocus();
        // The drag alone leaves a draft and adds no line to the document; a key has to finish or
        // cancel it.
        drag(QPointF(0, 0), QPointF(80, 0));
        QVERIFY(work().shapeDraftReady());
        QTest::keyClick(canvas(), Qt::Key_Escape);
        QVERIFY(work().shapeDraftPoints().empty());
        QCOMPARE(statusText(), QStringLiteral("已取消本次绘制；可以继续绘图，双击或 Enter 生成。"));

        // The line tool is not chosen again: Escape dropped the draft but left the tool ready for
        // the next drag.
        drag(QPointF(0, 0), QPointF(80, 0));
        QTest::keyClick(canvas(), Qt::Key_Return);
        QCOMPARE(lineCount(), std::size_t(1));
        drag(QPointF(0, 20), QPointF(80, 20));
        // The keypad's Enter is a different key code from Return, so it needs its own check.
        QTest::keyClick(canvas(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(lineCount(), std::size_t(2));
    }
};

ORVANE_TEST_MAIN(TestDrawingGestures)
#include "tst_drawinggestures.moc"
