// Wiring by hand from the work area's wiring and controller buttons: wiring in order, reversing a
// port, unwiring, moving a tail and adding a controller, each one undoable edit or a refusal.
#include "layout/PointArray.h"
#include "support/DocumentBuilders.h"
#include "support/StatusLineText.h"
#include "tst_sharedwindow_support.h"

#include <QComboBox>
#include <QToolButton>
#include <QTreeWidget>

using namespace orvane;
using namespace orvane::testing;
using orvane::testing::visibleStatusText;

using Routes = QList<QList<qulonglong>>;

namespace {

// Copies the routes port by port, in order, into Qt lists so that QCOMPARE can set them against a
// literal. A port without lamps stays as an empty list, so {{101, 103}, {}} still means two ports.
Routes routesOf(const ControllerRecord& controller)
{
    Routes routes;
    for (const PortRoute& route : controller.portRoutes)
        routes << QList<qulonglong>(route.begin(), route.end());
    return routes;
}

} // namespace

// The window is opened once for the class, and each test or data row starts from a fresh project
// in it. Whatever else a test depends on, such as the chosen model, controller, port, selection
// and visible pages, it sets itself before pressing a button.
class TestHandWiring : public QObject, SharedWorkbenchWindow {
    Q_OBJECT

    QTreeWidget& tree() { return *named<QTreeWidget>(QStringLiteral("WorkbenchControllerTree")); }

    // The visible button with `code` on the toolbar page or, with `inPanel`, in the inspector.
    QToolButton* visibleButton(ActionCode code, bool inPanel)
    {
        // The same action can have a button in two places, so the action code alone does not
        // settle which one is meant; visibility and the ancestors decide.
        for (QToolButton* button : window->centralWidget()->findChildren<QToolButton*>()) {
            // isVisibleTo asks whether the button would show if the window did, so a button on a
            // toolbar page or tab that is not current is passed over. Callers therefore switch to
            // the right page first.
            if (button->property("actionCode").toInt() != codeNumber(code) || !button->isVisibleTo(window.get()))
                continue;
            bool inInspector = false;
            // Any QTabWidget among the ancestors marks the button as the inspector's; a button
            // with none counts as the toolbar's.
            for (QWidget* parent = button->parentWidget(); parent; parent = parent->parentWidget())
                inInspector = inInspector || qobject_cast<QTabWidget*>(parent);
            if (inInspector == inPanel)
                return button;
        }
        qWarning("no visible button for code %d", codeNumber(code));
        return nullptr;
    }

    // Six lamps (lamp ids 101..106) and controller "c1" of `modelId` with 4 lamps a port: P1 holds
    // 101, 102, 103 and P2 holds 104; 105 and 106 are not wired.
    void loadProject(const QString& modelId)
    {
        QString error;
        QVERIFY2(session().editDocument(
                     QStringLiteral("project"),
                     [&](ProjectDocument& document) -> std::optional<std::string> {
                         // Both lists are replaced as a whole, so the lamp ids and routes that the
                         // rows name do not depend on what the fresh project held.
                         document.mutableGraphs() = {numberedLine(1, 6, 101)};
                         ControllerRecord controller = routedController("c1", {{101, 102, 103}, {104}}, 4);
                         // The model id decides whether adding a controller can clash: only a
                         // project controller of the same model as the one selected in the combo
                         // box is compared with it.
                         controller.modelId = modelId.toStdString();
                         document.mutableControllers() = {controller};
                         return std::nullopt;
                     },
                     &error),
                 qPrintable(error));
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }

    // Each row gives the state before the press and the expected result. Ports count from 0, so
    // port 1 is the one shown as P2. Rows that are refused, or that leave "c1" alone, expect the
    // starting routes.
    void wiringButtons_data()
    {
        QTest::addColumn<ActionCode>("code");
        QTest::addColumn<bool>("inPanel"); // the controller tab's button instead of the toolbar's
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QList<qulonglong>>("selection");
        QTest::addColumn<bool>("chooseController");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("presses");
        QTest::addColumn<Routes>("routes");   // of "c1" afterwards
        QTest::addColumn<QString>("refusal"); // empty: every press is one edit

        const QString test = QStringLiteral("vq-test");
        const Routes before{{101, 102, 103}, {104}};
        // Lamp 102 is already on P1, so it is moved rather than wired twice: P1 keeps 101, 103.
        // The lamps join P2 behind 104 as 102, 105, 106, not in the order the selection lists
        // them, and fill it to exactly its 4.
        QTest::newRow("wire in order onto the current port")
            << ActionCode::WireInOrder << false << test << QList<qulonglong>{105, 106, 102} << true << 1 << 1
            << Routes{{101, 103}, {104, 102, 105, 106}} << QString();
        QTest::newRow("a port reversed once") << ActionCode::ReversePort << false << test << QList<qulonglong>{} << true
                                              << 0 << 1 << Routes{{103, 102, 101}, {104}} << QString();
        // The second press restores the starting order, yet both presses must count as edits, so
        // the undo stack grows by two although the routes end where they began.
        QTest::newRow("a port reversed twice")
            << ActionCode::ReversePort << false << test << QList<qulonglong>{} << true << 0 << 2 << before << QString();
        // Lamps leave both ports in one edit. 106 is not wired and is passed over without a
        // refusal, and P2 stays as an empty port.
        QTest::newRow("unwire the selection from every port, no controller chosen")
            << ActionCode::Unwire << false << test << QList<qulonglong>{102, 104, 106} << false << 0 << 1
            << Routes{{101, 103}, {}} << QString();
        // The tail is the selected lamp and all that follow it on its port: 102 and 103 leave P1
        // and go behind 104 on P2, which then holds 3 of 4.
        QTest::newRow("a tail keeps its order on the new port")
            << ActionCode::TransferTail << false << test << QList<qulonglong>{102} << true << 1 << 1
            << Routes{{101}, {104, 102, 103}} << QString();
        QTest::newRow("add a controller from the toolbar")
            << ActionCode::AddController << false << test << QList<qulonglong>{} << false << 0 << 1 << before
            << QString();

        QTest::newRow("add a controller from the controller tab")
            << ActionCode::AddController << true << test << QList<qulonglong>{} << false << 0 << 1 << before
            << QString();

        QTest::newRow("wire without a controller")
            << ActionCode::WireInOrder << false << test << QList<qulonglong>{105} << false << 0 << 1 << before
            << QStringLiteral("请先选择目标控制器及端口。");
        QTest::newRow("wire without a selection") << ActionCode::WireInOrder << false << test << QList<qulonglong>{}
                                                  << true << 0 << 1 << before << QStringLiteral("请先选择灯点。");
        // Six lamps cannot fit a port of 4. The refusal is for the whole request: P2 is not filled
        // up to its limit, and P1 keeps its lamps.
        QTest::newRow("wire beyond the port's capacity")
            << ActionCode::WireInOrder << false << test << QList<qulonglong>{101, 102, 103, 104, 105, 106} << true << 1
            << 1 << before << QStringLiteral("接线超过目标端口容量。");
        QTest::newRow("reverse without a controller")
            << ActionCode::ReversePort << false << test << QList<qulonglong>{} << false << 0 << 1 << before
            << QStringLiteral("请先选择目标控制器及端口。");
        // "c1" has ports 0 and 1, so port 5 is out of range while the controller itself is a valid
        // choice.
        QTest::newRow("reverse a port the controller lacks")
            << ActionCode::ReversePort << false << test << QList<qulonglong>{} << true << 5 << 1 << before
            << QStringLiteral("目标端口无效。");
        // Unwiring needs no target, so with neither a controller nor lamps chosen it is the
        // missing lamps that are reported.
        QTest::newRow("unwire without a selection") << ActionCode::Unwire << false << test << QList<qulonglong>{}
                                                    << false << 0 << 1 << before << QStringLiteral("请先选择灯点。");
        // A tail has one starting lamp, so two selected lamps are refused even though both lie on
        // the same port.
        QTest::newRow("tail with two lamps selected")
            << ActionCode::TransferTail << false << test << QList<qulonglong>{101, 102} << true << 1 << 1 << before
            << QStringLiteral("请选择一颗灯作为尾段起点，再选择目标端口。");
        QTest::newRow("tail without a controller")
            << ActionCode::TransferTail << false << test << QList<qulonglong>{102} << false << 1 << 1 << before
            << QStringLiteral("请先选择目标控制器及端口。");
        QTest::newRow("tail of an unwired lamp") << ActionCode::TransferTail << false << test << QList<qulonglong>{105}
                                                 << true << 0 << 1 << before << QStringLiteral("起点灯尚未接线。");
        // The project's controller of the selected model has 2 ports, the catalog's model 8.
        QTest::newRow("add a controller whose model preset disagrees")
            << ActionCode::AddController << true << QStringLiteral("vq-px-8w") << QList<qulonglong>{} << false << 0 << 1
            << before << QStringLiteral("工程中同型号预设的端口配置与当前型号不一致，请先检查控制器设置。");
    }

    // Sets up one row's state, presses the button and checks the document, the undo stack and the
    // message boxes together. Refused rows end early; the others go on to the added controller or
    // to the tree.
    void wiringButtons()
    {
        QFETCH(ActionCode, code);
        QFETCH(bool, inPanel);
        QFETCH(QString, modelId);
        QFETCH(QList<qulonglong>, selection);
        QFETCH(bool, chooseController);
        QFETCH(int, port);
        QFETCH(int, presses);
        QFETCH(Routes, routes);
        QFETCH(QString, refusal);

        loadProject(modelId);
        auto* model = named<QComboBox>(QStringLiteral("WorkbenchModel"));
        // The model selected here is the one a new controller gets. It differs from "vq-test", so
        // only the row that loads "vq-px-8w" into the project meets the preset check.
        model->setCurrentIndex(model->findData(QStringLiteral("vq-px-8w")));
        // The wiring or controller family of the toolbar, and the controller tab of the inspector.
        work().execute(code == ActionCode::AddController ? ActionCode::ControllerFamily : ActionCode::WiringFamily);
        work().execute(ActionCode::ControllerTab);
        // A key no controller has stands for no choice.
        work().setCurrentController(chooseController ? QStringLiteral("c1") : QStringLiteral("gone"), port);
        canvas()->setSelection(std::vector<PointId>(selection.begin(), selection.end()), false);
        // Looked up only after both pages are switched, since a button on a hidden page would not
        // be found.
        QToolButton* button = visibleButton(code, inPanel);
        QVERIFY(button);
        // A copy, not a reference: the presses change the session's document, and the refusal
        // checks need its earlier state.
        const ProjectDocument before = session().document();
        // Read after loadProject, so that the edit which sets up the project is not counted among
        // the presses.
        const std::size_t history = session().undoStack().size();

        // Created before the first press, so that a box raised by any of the presses is recorded.
        BoxAnswerer boxes;
        for (int i = 0; i < presses; ++i)
            button->click();

        const ProjectDocument& after = session().document();
        // "c1" is still the front controller after an addition, because the new one goes to the
        // back.
        QCOMPARE(routesOf(after.controllers->front()), routes);
        if (!refusal.isEmpty()) {
            // Exactly one box with exactly this text; every refused row presses once.
            QCOMPARE(boxes.texts(), QStringList{refusal});
            QCOMPARE(session().undoStack().size(), history);
            // Compares the controllers whole, so a changed setting or a controller added in spite
            // of the refusal shows up as well as a changed route.
            QCOMPARE(*after.controllers, *before.controllers);
            QCOMPARE(after.pointCount(), before.pointCount());
            return;
        }
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        QCOMPARE(session().undoStack().size(), history + std::size_t(presses));
        // The four wiring actions share one undo label; only adding a controller has its own.
        QCOMPARE(session().undoStack().back().label,
                 code == ActionCode::AddController ? QStringLiteral("增加控制器") : QStringLiteral("编辑接线"));

        if (code == ActionCode::AddController) {
            QCOMPARE(after.controllers->size(), std::size_t(2));
            const ControllerRecord& added = after.controllers->back();
            QCOMPARE(QString::fromStdString(added.modelId), QStringLiteral("vq-px-8w"));
            QCOMPARE(added.portCount, 8);
            // Every port of the new controller has a route entry from the start, although no lamp
            // is wired to it.
            QCOMPARE(added.portRoutes.size(), std::size_t(8));
            QCOMPARE(work().currentControllerKey(), QString::fromStdString(added.key));
            QCOMPARE(work().currentPort(), 0);
            // Tree keys count ports from 0, so "/P7" is the last of the eight.
            QVERIFY(nodeWithKey(tree(), QString::fromStdString(added.key) + QStringLiteral("/P7")));
            return;
        }
        // The tree shows the ports as they are now.
        for (int p = 0; p < routes.size(); ++p) {
            QTreeWidgetItem* node = nodeWithKey(tree(), QStringLiteral("c1/P%1").arg(p));
            QVERIFY(node);
            // The key counts from 0 but the caption from 1: with 101 and 103 left on the first
            // port, node "c1/P0" starts with "P1 · 2/". The slash belongs to the match so that 2
            // is not taken for the start of 20.
            QVERIFY2(node->text(0).startsWith(QStringLiteral("P%1 · %2/").arg(p + 1).arg(routes[p].size())),
                     qPrintable(node->text(0)));
        }
    }

    // A controller added after the user picked C1·P2 in the tree becomes the wiring target, and the
    // tree highlights its first port, where the next wiring goes.
    void theTreeHighlightsTheWiringTarget()
    {
        loadProject(QStringLiteral("vq-test"));
        auto* model = named<QComboBox>(QStringLiteral("WorkbenchModel"));
        model->setCurrentIndex(model->findData(QStringLiteral("vq-px-8w")));
        tree().setCurrentItem(nodeWithKey(tree(), QStringLiteral("c1/P1")));
        // Picking the tree node must have moved the wiring target to the second port; otherwise
        // the later return to the first port would prove nothing.
        QCOMPARE(work().currentPort(), 1);
        work().execute(ActionCode::ControllerFamily);
        work().execute(ActionCode::ControllerTab);
        BoxAnswerer boxes;
        QToolButton* add = visibleButton(ActionCode::AddController, true);
        QVERIFY(add);
        add->click();
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        const QString added = QString::fromStdString(session().document().controllers->back().key);
        QTreeWidgetItem* target = nodeWithKey(tree(), added + QStringLiteral("/P0"));
        QVERIFY(target);
        QCOMPARE(tree().currentItem(), target);
        // Qt keeps the current item and the selection apart, so both are checked: the port picked
        // earlier must no longer be selected.
        QCOMPARE(tree().selectedItems(), QList<QTreeWidgetItem*>{target});

        // Lamp 105 is on no port, so wiring it takes nothing from "c1", whose routes must come out
        // unchanged.
        canvas()->setSelection({105}, false);
        work().execute(ActionCode::WiringFamily);
        QToolButton* wire = visibleButton(ActionCode::WireInOrder, false);
        QVERIFY(wire);
        wire->click();
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        // value(0) gives an empty list if there are no ports, so the comparison fails instead of
        // reading out of range.
        QCOMPARE(routesOf(session().document().controllers->back()).value(0), QList<qulonglong>{105});
        QCOMPARE(routesOf(session().document().controllers->front()), (Routes{{101, 102, 103}, {104}}));
    }

    // The array's report stays until the next action reports: a later wiring edit replaces it.
    void anEarlierReportGivesWayToTheWiring_data()
    {
        QTest::addColumn<ActionCode>("code");
        QTest::addColumn<QList<qulonglong>>("selection");
        QTest::newRow("wire in order") << ActionCode::WireInOrder << QList<qulonglong>{106};
        QTest::newRow("reverse a port") << ActionCode::ReversePort << QList<qulonglong>{};
        QTest::newRow("unwire") << ActionCode::Unwire << QList<qulonglong>{101};
        QTest::newRow("move a tail") << ActionCode::TransferTail << QList<qulonglong>{102};
    }

    // Puts the array's report on the status line, makes one wiring edit and checks that the report
    // is gone.
    void anEarlierReportGivesWayToTheWiring()
    {
        QFETCH(ActionCode, code);
        QFETCH(QList<qulonglong>, selection);
        loadProject(QStringLiteral("vq-test"));
        canvas()->setSelection({105}, false);
        PointArrayParameters parameters;
        parameters.rows = 1;
        parameters.columns = 2;
        parameters.columnSpacing = 50;
        QString error;
        QVERIFY2(work().applyPointArray(parameters, &error), qPrintable(error));
        // Makes sure the report is really showing, or its absence at the end would mean nothing.
        QVERIFY2(visibleStatusText(window.get()).startsWith(QStringLiteral("矩形阵列完成")),
                 qPrintable(visibleStatusText(window.get())));

        // Every row works with P2 as the current port. It holds only 104, so reversing it leaves
        // the order as it was and still has to count as one edit.
        work().setCurrentController(QStringLiteral("c1"), 1);
        // Replaces whatever selection the array left, so each row acts on just its own lamps.
        canvas()->setSelection(std::vector<PointId>(selection.begin(), selection.end()), false);
        work().execute(ActionCode::WiringFamily);
        QToolButton* button = visibleButton(code, false);
        QVERIFY(button);
        // Taken after the array was applied, so that only the button's own edit is counted.
        const std::size_t history = session().undoStack().size();
        BoxAnswerer boxes;
        button->click();
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        QCOMPARE(session().undoStack().size(), history + 1);
        // The wiring edit brings back the plain navigation hint instead of a report of its own.
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("中键平移；滚轮缩放"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included after its
// definition.
ORVANE_TEST_MAIN(TestHandWiring)
#include "tst_handwiring.moc"
