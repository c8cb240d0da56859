// Copying and arraying the selected lamps from the work area: the copy and array dialogs driven
// through their widgets, the edits that add and wire the new lamps, the selections and the
// controller and port they leave current, and the refusals.
#include "controllers/ControllerFixtures.h"
#include "controllers/ui/CopiedWiringWidget.h"
#include "layout/ui/PointArrayDialog.h"
#include "support/DocumentBuilders.h"
#include "support/GlDriverPin.h"
#include "support/ModalDialogs.h"
#include "tst_sharedwindow_support.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include <stdexcept>
#include <tuple>

using namespace orvane;
using testing::BoxAnswerer;
using testing::ModalDialogDriver;

namespace {

// Drives the copy and array commands from end to end: a case selects lamps, opens a dialog or
// calls the edit directly, then reads the outcome from the project document, the canvas selection,
// the status line and the undo stack. init() starts each case from one wired line, so the expected
// counts build on six lamps on port 0. The dialogs are modal, so the code that operates them is
// installed before the command that opens them. The window outlives a case, and the wiring choice
// made in one dialog feeds the defaults of the next copy.
const QString arrayChanged = QStringLiteral("工程已改变，请重新打开阵列窗口。");
const QString copyChanged = QStringLiteral("工程已改变，请重新打开复制窗口。");

// Line 1: six lamps (lamp ids 1 to 6, 10 apart at y 5, radius 2) wired in order to port 0 of
// controller "c1", whose second port is empty.
std::optional<std::string> addWiredLine(ProjectDocument& document)
{
    std::vector<LightPoint> points;
    ControllerRecord controller;
    controller.key = "c1";
    controller.portCount = 2;
    // The loop below writes into portRoutes[0], so the routes have to exist first; their number is
    // kept equal to portCount.
    controller.portRoutes.resize(2);
    for (std::uint64_t i = 0; i < 6; ++i) {
        points.push_back(testing::lamp(i + 1, i + 1, 10.0 * double(i), 5, 2));
        // Routes refer to lamps by lamp id, not by position: i = 0 gives lamp 1 at x 0, and i = 5
        // gives lamp 6 at x 50.
        controller.portRoutes[0].mutableIds().push_back(i + 1);
    }
    document.mutableGraphs().push_back(testing::lampLine(1, std::move(points)));
    document.mutableControllers().push_back(controller);
    // An empty optional lets the edit through; a string would be the reason for refusing it.
    return std::nullopt;
}

// Returns null for a missing widget after naming it in the log. Most callers use the result at
// once, so that warning is the clue to a renamed widget; create() is the caller that tests for
// null.
template<typename T>
T* inDialog(QDialog* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    if (!widget)
        qWarning("missing %s", name);
    return widget;
}

// Presses the dialog's create button, or accepts the dialog when that button is disabled, so that
// a test never leaves a modal dialog open.
bool create(QDialog* dialog, const char* buttonName)
{
    QPushButton* button = inDialog<QPushButton>(dialog, buttonName);
    // Read before the click, because the click may close the dialog. A missing button counts as
    // disabled and leads to accept() as well.
    const bool enabled = button && button->isEnabled();
    if (enabled)
        button->click();
    else
        dialog->accept();
    return enabled;
}

} // namespace

// One window serves all the cases, so whatever a case changes outside the project has to be put
// back by init().
class TestCopyArray : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    void buildWiredProject()
    {
        QString error;
        QVERIFY2(session().editDocument(QStringLiteral("line"), addWiredLine, &error), qPrintable(error));
    }

    // An edit that changes the project but no lamp.
    void touchProject()
    {
        QString error;
        QVERIFY(session().editDocument(
            QStringLiteral("grid"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                document.canvas.showGrid = !document.canvas.showGrid;
                return std::nullopt;
            },
            &error));
    }

    // Finds a field by the exact text of the label whose buddy it is. Labels with the same text
    // but no line edit as buddy are passed over, and null means that no such pair exists.
    QLineEdit* transformField(const QString& caption)
    {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() == caption)
                if (auto* edit = qobject_cast<QLineEdit*>(label->buddy()))
                    return edit;
        }
        return nullptr;
    }

    // The boxes are told apart by their order among the panel's children: 0 switches automatic
    // wiring, 1 the automatic adding of controllers. A box inserted before them would shift both
    // indexes.
    QCheckBox* panelBox(int index)
    {
        return named<QWidget>(QStringLiteral("WorkbenchWiringOptions"))->findChildren<QCheckBox*>()[index];
    }

    // Picks the entry by its position in the popup; position 0 opens the rectangular array.
    QAction* arrayAction(int kind) { return named<QMenu>(QStringLiteral("WorkbenchArrayPopup"))->actions()[kind]; }

    std::size_t lineCount() { return session().document().graphs->size(); }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init()
    {
        // The project is replaced before buildWiredProject() runs, since the wired line has to be
        // an edit of the new project.
        freshProject();
        // The drawing panel keeps what earlier cases typed and ticked across projects.
        for (const char* caption : {"X", "Y", "角度"})
            transformField(QString::fromUtf8(caption))->setText(QStringLiteral("0"));
        panelBox(0)->setChecked(true);
        // With this box ticked, a copy that follows the panel expands with the same controller
        // model, which firstCopyFollowsThePanel() relies on.
        panelBox(1)->setChecked(true);
        buildWiredProject();
    }

    void copyDialogCopiesAndWires_data()
    {
        QTest::addColumn<bool>("wired");
        QTest::addColumn<QString>("status");
        QTest::newRow("not wired") << false << QStringLiteral("已复制3个灯点；未接线，可整体撤销。");
        QTest::newRow("continued on the port")
            << true << QStringLiteral("已复制3个灯点；已按所选方式接线，可整体撤销。");
    }

    void copyDialogCopiesAndWires()
    {
        windowKeepsState(); // the dialog's wiring choice is remembered for the next copy
        QFETCH(bool, wired);
        QFETCH(QString, status);
        // Lamps 1 to 3 sit on port 0 while the empty port 1 is made current, so the port that is
        // current afterwards shows whether the copy moved it.
        work().setCurrentController(QStringLiteral("c1"), 1);
        canvas()->setSelection({1, 2, 3}, false);
        transformField(QStringLiteral("X"))->setText(QStringLiteral("100"));
        transformField(QStringLiteral("Y"))->setText(QStringLiteral("0.5"));
        double shownX = 0;
        double shownY = 0;
        // Has to exist before the command runs: execute() returns after the modal dialog has
        // closed, and the driver is what closes it.
        ModalDialogDriver driver([&](QDialog* dialog) {
            shownX = inDialog<QDoubleSpinBox>(dialog, "CopyOffsetX")->value();
            shownY = inDialog<QDoubleSpinBox>(dialog, "CopyOffsetY")->value();
            inDialog<QCheckBox>(dialog, "CopiedWiringEnabled")->setChecked(wired);
            // Differs from the 0.5 typed in the panel, which shows that the dialog's value is the
            // one applied and that it is written back to the panel's field.
            inDialog<QDoubleSpinBox>(dialog, "CopyOffsetY")->setValue(7.25);
            create(dialog, "CopyCreate");
        });
        BoxAnswerer boxes;
        work().execute(ActionCode::Copy);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(driver.handled, 1);
        QCOMPARE(shownX, 100.0);
        QCOMPARE(shownY, 0.5);

        const ProjectDocument document = session().document();
        QCOMPARE(document.graphs->size(), std::size_t(2));
        const LightGraph& copies = document.graphs->back();
        QCOMPARE(copies.points.size(), std::size_t(3));
        QCOMPARE(copies.points.front().x, 100.0);
        // Lamp 1 lies at (0, 5): 0 + 100 gives x 100, and 5 + 7.25 gives y 12.25. With the panel's
        // offset y would have been 5.5.
        QCOMPARE(copies.points.front().y, 12.25);
        std::vector<PointId> copyIds;
        for (const LightPoint& point : copies.points)
            copyIds.push_back(point.lampId);
        QCOMPARE(canvas()->selectedIds(), copyIds); // only the copies
        QCOMPARE(document.controllers->size(), std::size_t(1));
        const PortRoute& port0 = document.controllers->front().portRoutes[0];
        // Six original lamps plus three copies make nine on the port; unwired copies leave it at
        // six.
        QCOMPARE(port0.size(), std::size_t(wired ? 9 : 6));
        QCOMPARE(statusText(), status);
        QCOMPARE(transformField(QStringLiteral("Y"))->text(), QStringLiteral("7.25"));
        QVERIFY(work().lastCopiedWiring().has_value());
        // The remembered mode is compared as a number: 0 after the wiring box was ticked, 3 after
        // it was cleared.
        QCOMPARE(work().lastCopiedWiring()->mode, wired ? 0 : 3);
        QCOMPARE(work().activeTool(), 10);
        // A wired copy makes the port of its last lamp current; an unwired one leaves the choice.
        QCOMPARE(work().currentControllerKey(), QStringLiteral("c1"));
        QCOMPARE(work().currentPort(), wired ? 0 : 1);

        // One undo step takes the copies and their wiring.
        QCOMPARE(session().undoStack().back().label, QStringLiteral("复制并移动节点"));
        QString error;
        QVERIFY(session().undo(&error));
        // A copy recorded as two edits would leave either the second line or the longer route
        // behind after this single undo.
        QCOMPARE(lineCount(), std::size_t(1));
        QCOMPARE(session().document().controllers->front().portRoutes[0].size(), std::size_t(6));
    }

    void failingWiringCopiesNothing()
    {
        canvas()->setSelection({1, 2}, false);
        // Taken after the selection is set, so an unchanged value speaks for the copy alone.
        const std::uint64_t revision = session().revision();
        QString error;
        // No port follows the second, last port of "c1".
        QVERIFY(
            !work().copySelectedPoints(5, 5, &error, fixtures::optionsFor(CopiedWiringOptions::NextFreePort, 0, 1)));
        QVERIFY(!error.isEmpty());
        // The copies and their wiring stand or fall together: when no port can be found, the lamps
        // are not added either and the revision stays put.
        QCOMPARE(session().revision(), revision);
        QCOMPARE(lineCount(), std::size_t(1));
    }

    void wiredCopyAdoptsItsTarget()
    {
        canvas()->setSelection({4, 5}, false);
        QString error;
        QVERIFY2(
            work().copySelectedPoints(0, 20, &error, fixtures::optionsFor(CopiedWiringOptions::NewController, 0, 0)),
            qPrintable(error));
        const ProjectDocument document = session().document();
        QCOMPARE(document.controllers->size(), std::size_t(2));
        // The new controller's key is chosen by the copy, so it is read back from the end of the
        // list, where the controller was appended.
        QCOMPARE(work().currentControllerKey(), QString::fromStdString(document.controllers->back().key));
        QCOMPARE(work().currentPort(), 0);
        // The new port holds the copies of lamps 4 and 5 and nothing else; the originals stay on
        // "c1".
        QCOMPARE(document.controllers->back().portRoutes[0].size(), std::size_t(2));
    }

    // Mode and expansion come from the last dialog choice; controller and port from the panel.
    void secondCopyInheritsTheLastChoice()
    {
        windowKeepsState(); // the dialog's wiring choice is remembered for the next copy
        canvas()->setSelection({1}, false);
        BoxAnswerer boxes;
        {
            // The inner scope ends this driver before the second one is created, so the second
            // dialog is answered by its own code.
            ModalDialogDriver first([](QDialog* dialog) {
                // Expansion is ticked although wiring is then switched off, because the two
                // choices are remembered separately and both are checked below.
                inDialog<QCheckBox>(dialog, "CopiedWiringExpand")->setChecked(true);
                inDialog<QCheckBox>(dialog, "CopiedWiringEnabled")->setChecked(false);
                create(dialog, "CopyCreate");
            });
            work().showCopyPointsDialog(0, 30);
            QCOMPARE(first.handled, 1);
        }
        QCOMPARE(lineCount(), std::size_t(2));

        // The panel now says the opposite of the dialog on both points: wiring on and expansion
        // off, against wiring off and expansion on. The options below therefore reveal which of
        // the two they came from.
        panelBox(0)->setChecked(true);  // "自动接线"
        panelBox(1)->setChecked(false); // "自动增加控制器"
        work().setCurrentController(QStringLiteral("c1"), 1);
        canvas()->setSelection({2}, false);
        const CopiedWiringOptions defaults = work().copyWiringOptions();
        QCOMPARE(defaults.mode, CopiedWiringOptions::NoWiring);
        QVERIFY(defaults.expandWithSameModel);
        QCOMPARE(defaults.controllerIndex, 0);

        // Both start at the opposite of the expected value, so a dialog that was never inspected
        // cannot pass the checks.
        bool enabledShown = true;
        bool expandShown = false;
        ModalDialogDriver second([&](QDialog* dialog) {
            enabledShown = inDialog<QCheckBox>(dialog, "CopiedWiringEnabled")->isChecked();
            expandShown = inDialog<QCheckBox>(dialog, "CopiedWiringExpand")->isChecked();
            dialog->reject();
        });
        work().showCopyPointsDialog(0, 30);
        QCOMPARE(second.handled, 1);
        QVERIFY(!enabledShown);
        QVERIFY(expandShown);
        QVERIFY(boxes.texts().isEmpty());
    }

    // Without a dialog choice the panel's boxes decide, aimed at the port the selection sits on.
    void firstCopyFollowsThePanel()
    {
        canvas()->setSelection({2, 3}, false);
        // The cleared box is tried first and then ticked again, so the same selection yields both
        // modes and the box alone makes the difference.
        panelBox(0)->setChecked(false);
        QCOMPARE(work().copyWiringOptions().mode, CopiedWiringOptions::NoWiring);
        panelBox(0)->setChecked(true);
        const CopiedWiringOptions options = work().copyWiringOptions();
        QCOMPARE(options.mode, CopiedWiringOptions::ContinueAfterLastLamp);
        QVERIFY(options.expandWithSameModel);
        QCOMPARE(options.controllerIndex, 0);
        // Lamps 2 and 3 are wired to port 0, which is where the copies would continue.
        QCOMPARE(options.sourcePortIndex, 0);
    }

    void dialogsRefuseAChangedProject_data()
    {
        QTest::addColumn<bool>("array");
        QTest::newRow("copy") << false;
        QTest::newRow("array") << true;
    }

    void dialogsRefuseAChangedProject()
    {
        QFETCH(bool, array);
        canvas()->setSelection({1, 2, 3}, false);
        QString summary;
        ModalDialogDriver driver([&](QDialog* dialog) {
            // Another edit replaces the project's lines while the dialog is open; the array
            // dialog keeps previewing the lamps it was opened on.
            QString error;
            session().editDocument(
                QStringLiteral("replace"),
                [](ProjectDocument& document) -> std::optional<std::string> {
                    document.mutableGraphs() = {testing::numberedLine(9, 2, 50)};
                    // The old routes name lamps 1 to 6, which go away with the old line, so the
                    // controllers are removed in the same edit.
                    document.mutableControllers().clear();
                    return std::nullopt;
                },
                &error);
            if (array) {
                // Three rows make six copies of the three selected lamps: 18 nodes, 15 of them
                // new. The untouched dialog would show four copies, or 12 nodes.
                inDialog<QSpinBox>(dialog, "ArrayRows")->setValue(3);
                // The preview follows the spin boxes after a short pause; a busy machine lengthens it.
                auto* shown = inDialog<QLabel>(dialog, "ArraySummary");
                // A timeout is not judged here, because the dialog must still be closed; the
                // comparison of the summary at the end reports it.
                std::ignore =
                    QTest::qWaitFor([shown] { return shown->text().contains(QStringLiteral("18节点")); }, 10000);
                summary = shown->text();
                create(dialog, "ArrayCreate");
            } else {
                create(dialog, "CopyCreate");
            }
        });
        BoxAnswerer boxes;
        if (array)
            arrayAction(0)->trigger();
        else
            work().execute(ActionCode::Copy);
        QCOMPARE(driver.handled, 1);
        QCOMPARE(boxes.texts(), QStringList{array ? arrayChanged : copyChanged});
        QCOMPARE(lineCount(), std::size_t(1));
        // The replacement also consists of one line, so the line count alone would not tell it
        // from the original. Two lamps instead of six show that the other edit stands and that
        // nothing was added to it.
        QCOMPARE(session().document().graphs->front().points.size(), std::size_t(2));
        // A refused dialog leaves no wiring choice for a later copy to inherit.
        QVERIFY(!work().lastCopiedWiring());
        if (array)
            QCOMPARE(summary, QStringLiteral("6份 × 3节点 = 18节点；新增15节点。预览不写入工程，生成后可整体撤销。"));
    }

    void arrayDialogAddsWiredCopies()
    {
        windowKeepsState(); // the dialog's wiring choice is remembered for the next copy
        canvas()->setSelection({1, 2, 3}, false);
        QString title;
        bool createEnabled = false;
        ModalDialogDriver driver([&](QDialog* dialog) {
            title = dialog->windowTitle();
            // The result is kept because create() accepts the dialog even when its button is
            // disabled, which would otherwise hide the disabled button.
            createEnabled = create(dialog, "ArrayCreate");
        });
        BoxAnswerer boxes;
        arrayAction(0)->trigger();
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(title, QStringLiteral("矩形阵列"));
        QVERIFY(createEnabled);

        const ProjectDocument document = session().document();
        // Lamps are summed over all lines, so the check does not depend on how the array spreads
        // its copies over new lines.
        std::size_t lamps = 0;
        for (const LightGraph& line : *document.graphs)
            lamps += line.points.size();
        // The untouched dialog makes four copies of three lamps, the originals being one of them:
        // 12 nodes, 9 of them new. The port grows likewise from 6 to 15.
        QCOMPARE(lamps, std::size_t(6 + 9));
        // Continued on the port the selection sits on.
        QCOMPARE(document.controllers->front().portRoutes[0].size(), std::size_t(15));
        const std::vector<PointId> selection = canvas()->selectedIds();
        QCOMPARE(selection.size(), std::size_t(12));
        // The originals come first in the selection, in their old order, with the nine new lamps
        // after them.
        QCOMPARE(std::vector<PointId>(selection.begin(), selection.begin() + 3), (std::vector<PointId>{1, 2, 3}));
        QCOMPARE(statusText(), QStringLiteral("矩形阵列完成：12节点，新增9节点；已按所选方式接线，可整体撤销。"));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("矩形阵列"));
        QCOMPARE(work().lastCopiedWiring()->mode, CopiedWiringOptions::ContinueAfterLastLamp);
        QCOMPARE(work().currentControllerKey(), QStringLiteral("c1"));

        QString error;
        QVERIFY(session().undo(&error));
        QCOMPARE(session().document().graphs->size(), std::size_t(1));
        QCOMPARE(session().document().controllers->front().portRoutes[0].size(), std::size_t(6));
    }

    void arrayWithoutWiringKeepsOldAndNewSelected()
    {
        canvas()->setSelection({2, 4}, false);
        PointArrayParameters parameters;
        parameters.kind = PointArrayKind::Polar;
        // The count includes the originals: three items of two lamps give six selected nodes, four
        // of them new.
        parameters.itemCount = 3;
        parameters.centerX = 25;
        parameters.centerY = -20;
        // The base point (25, 5) lies 25 away from the centre (25, -20).
        parameters.baseX = 25;
        parameters.baseY = 5;
        QString error;
        QVERIFY2(work().applyPointArray(parameters, &error, fixtures::optionsFor(CopiedWiringOptions::NoWiring, 0, 0)),
                 qPrintable(error));
        QCOMPARE(canvas()->selectedIds().size(), std::size_t(6));
        QCOMPARE(statusText(), QStringLiteral("环形阵列完成：6节点，新增4节点；未自动接线，可整体撤销。"));
        QCOMPARE(session().document().controllers->front().portRoutes[0].size(), std::size_t(6));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("环形阵列"));
    }

    void refusalsOutsideTheDesignWorkspace()
    {
        canvas()->setSelection({1}, false);
        // Collects the messages of the whole case, so the list at the end also checks the order of
        // the refusals.
        BoxAnswerer boxes;
        work().setWorkspaceMode(2);
        // Selected again after the switch, so the refusals below come from the workspace and not
        // from an empty selection.
        canvas()->setSelection({1}, false);
        work().showPointArrayDialog(PointArrayKind::Rectangular);
        work().showCopyPointsDialog(1, 1);
        QString error;
        // The direct call reports through its error argument and shows no box, which is why five
        // refusals give four texts below.
        QVERIFY(!work().applyPointArray(PointArrayParameters{}, &error));
        QCOMPARE(error, QStringLiteral("请在设计工作区进行节点阵列。"));
        work().setWorkspaceMode(0);
        // Back in the design workspace, the empty selection is now the sole reason to refuse. The
        // array has its own text for it; the copy uses one text for both reasons.
        canvas()->clearSelection();
        work().showPointArrayDialog(PointArrayKind::Path);
        work().execute(ActionCode::Copy);
        QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("请在设计工作区进行节点阵列。"),
                                             QStringLiteral("请在设计工作区选择要复制的灯点。"),
                                             QStringLiteral("请先选择要阵列的灯点。"),
                                             QStringLiteral("请在设计工作区选择要复制的灯点。")}));
        QCOMPARE(lineCount(), std::size_t(1));
    }

    void copyCodeNeedsValidTransformFields()
    {
        canvas()->setSelection({1}, false);
        // X and Y stay valid: an unreadable angle is enough to stop the copy before its dialog
        // opens.
        transformField(QStringLiteral("角度"))->clear();
        // No dialog is expected; the driver would close one that did open, so the case fails on
        // the count instead of hanging.
        ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
        BoxAnswerer boxes;
        work().execute(ActionCode::Copy);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("变换参数无效。")});
        QCOMPARE(driver.handled, 0);
    }

    void selectionCenterSpansTheSelectedLamps_data()
    {
        QTest::addColumn<QList<PointId>>("selected");
        QTest::addColumn<QPointF>("center");
        QTest::newRow("one lamp") << QList<PointId>{1} << QPointF(0, 5);
        // Lamp 2 is at x 10 and lamp 6 at x 50, so the middle is x 30; both lie at y 5.
        QTest::newRow("two lamps") << QList<PointId>{2, 6} << QPointF(30, 5);
        // The centre in this row is a filler, because an empty selection has to end in an
        // exception.
        QTest::newRow("none") << QList<PointId>{} << QPointF();
    }

    void selectionCenterSpansTheSelectedLamps()
    {
        QFETCH(QList<PointId>, selected);
        QFETCH(QPointF, center);
        canvas()->setSelection({selected.begin(), selected.end()}, false);
        try {
            QCOMPARE(work().selectionCenter(), center);
            // Without this check an empty selection that returned a default point would pass,
            // since it equals the filler centre of that row.
            QVERIFY(!selected.isEmpty());
        } catch (const std::invalid_argument& error) {
            QVERIFY(selected.isEmpty());
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("请先选择要阵列的灯点。"));
        }
    }

    // One lamp at (10, 20) with radius 2 is its own centre.
    void selectionCenterOfOneLampIsTheLamp()
    {
        QString error;
        QVERIFY(session().editDocument(
            QStringLiteral("lamp"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                // init() placed lamp 1 at (0, 5), so a centre taken from the earlier project would
                // be noticed.
                document.mutableGraphs() = {testing::lampLine(1, {testing::lamp(1, 1, 10, 20, 2)})};
                document.mutableControllers().clear();
                return std::nullopt;
            },
            &error));
        canvas()->setSelection({1}, false);
        QCOMPARE(work().selectionCenter(), QPointF(10, 20));
    }
};

ORVANE_TEST_MAIN(TestCopyArray)
#include "tst_copyarray.moc"
