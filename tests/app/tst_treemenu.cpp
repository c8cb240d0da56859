// The project tree's context menu over the real main window: which entries the selection enables,
// copying, pasting and deleting lines, the batch controller dialogs committed as one edit unless
// the project changed, and the port lamp limit dialog.
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "support/GlDriverPin.h"
#include "support/ModalDialogs.h"
#include "support/SessionFixtures.h"
#include "tst_sharedwindow_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>

using namespace orvane;
using namespace orvane::testing;

Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

namespace {

// The exact refusal text that changedProjectIsNotCommitted() compares against, so rewording it in
// the window fails that test.
const QString changedDuringPreview = QStringLiteral("工程在预览期间发生变化，请重新预览后提交。");

// Line 1 "A" (lamps 1-3) wholly and line 2 "B" (lamps 4-7) partly on P1 of "ctrl-a" (model
// "vq-a", 2 ports, P2 limited to 300); line 3 "C" (lamps 8, 9) unwired; "ctrl-b" (model "vq-b",
// one empty port).
void project(ProjectDocument& document)
{
    // The arguments are line id, lamp count and first lamp id: 1-3, 4-7 and 8-9. The ranges must
    // not overlap, because routes name lamps by id alone.
    document.mutableGraphs() = {namedLine(1, 3, 1, "A"), namedLine(2, 4, 4, "B"), namedLine(3, 2, 8, "C")};
    ControllerRecord a = routedController("ctrl-a", {{1, 2, 3, 4, 5}, {}});
    a.modelId = "vq-a";
    // One entry for each port, in port order; 0 stands for the model default. limitDialogCommits()
    // reads these back as 0 and 300.
    a.portLampLimits = {0, 300};
    ControllerRecord b = routedController("ctrl-b", {{}});
    b.modelId = "vq-b";
    document.mutableControllers() = {a, b};
}

// While alive, hands the tree's menu to `act` once it is open, then closes it.
class MenuDriver : public QObject {
public:
    // The timer polls because the call that opens the menu returns only after the menu is closed.
    // The action therefore has to run from inside the menu's own event loop, and the driver must
    // be created before the menu is opened.
    explicit MenuDriver(std::function<void(QMenu*)> act)
        : m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Other popups are left alone. The property marks a menu already served, so that a
            // later tick does not run the action on it twice.
            if (!menu || menu->objectName() != QLatin1String("ControllerTreeMenu") ||
                menu->property("testDriven").toBool())
                return;
            // Set before the action runs: triggering an entry can open a modal dialog, whose event
            // loop lets this timer tick again while the action is still in progress.
            menu->setProperty("testDriven", true);
            ++handled;
            m_act(menu);
            menu->close();
        });
        m_timer.start(5);
    }

    // Counts the menus served. openMenu() expects exactly one, so 0 means that no menu appeared
    // while the call was running.
    int handled = 0;

private:
    std::function<void(QMenu*)> m_act;
    QTimer m_timer;
};

// Looks the entry up by object name, not by caption, so the same name works in both interface
// languages; englishCaptions() relies on that. A missing name is reported before null is returned.
QAction* entry(QMenu* menu, const char* name)
{
    QAction* action = menu->findChild<QAction*>(QLatin1String(name));
    if (!action)
        qWarning("no entry %s", name);
    return action;
}

} // namespace

// The cases share one window, and init() gives each a fresh project in it. A test that leaves
// something in the window that outlives the project, such as copied lines or an emptied selector,
// calls windowChanged() first.
class TestTreeMenu : public QObject, SharedWorkbenchWindow {
    Q_OBJECT

    QTreeWidget& tree() { return *named<QTreeWidget>(QStringLiteral("WorkbenchControllerTree")); }
    // Keys are the controller key ("ctrl-a"), the key with a port index counted from 0
    // ("ctrl-a/P0" is the port captioned P1), "Line/<id>" for a line, and "unassigned" for the
    // group of lines.
    QTreeWidgetItem* node(const QString& key) { return nodeWithKey(tree(), key); }

    // Opens the menu at `item` (at an empty spot of the tree when null) and chooses the entry
    // `choice` (none when null); returns the enabled state of every entry.
    std::map<QString, bool> openMenu(QTreeWidgetItem* item, const char* choice = nullptr)
    {
        // Keyed by object name, so iteration gives the names sorted and not in menu order. The
        // driver fills it by reference while showTreeContextMenu() is still running.
        std::map<QString, bool> enabled;
        MenuDriver driver([&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    enabled[action->objectName()] = action->isEnabled();
            }
            // Triggered only after the states are recorded, so the returned map describes the menu
            // as it opened. Choosing copy, for example, does not make paste appear enabled in the
            // same result.
            if (choice)
                entry(menu, choice)->trigger();
        });
        // An item under a collapsed parent has an invalid rectangle, and its centre would point at
        // some other place. init() expands the nodes that the tests click.
        if (item && !tree().visualItemRect(item).isValid())
            qWarning("node %s is not shown", qPrintable(item->text(0)));
        // The spot lies 2 pixels above the bottom edge of the viewport, halfway across. It is
        // empty only as long as the rows of the small test project do not reach down that far.
        const QPoint position = item ? tree().visualItemRect(item).center()
                                     : QPoint(tree().viewport()->width() / 2, tree().viewport()->height() - 2);
        work().showTreeContextMenu(position);
        // Checked after the call, when the menu has already closed. An empty map from a menu that
        // never opened would otherwise look like a menu without entries.
        if (driver.handled != 1)
            qWarning("the menu did not open");
        return enabled;
    }

    // The commit in init() already counts as one step, so tests compare with 1 for "nothing
    // edited" and with 2 for "one edit".
    std::size_t undoSteps() { return session().undoStack().size(); }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }

    void init()
    {
        // The order matters: the fresh project comes first so that the commit below is its only
        // undo step, and the nodes can be expanded only once that commit has put the controllers
        // and lines into the tree.
        freshProject();
        work().execute(ActionCode::ProjectBrowser);
        QVERIFY(commitChange(session(), project, QStringLiteral("project")));
        tree().expandItem(node(QStringLiteral("ctrl-a")));
        tree().expandItem(node(QStringLiteral("ctrl-a/P0")));
        tree().expandItem(node(QStringLiteral("unassigned")));
    }

    void entriesFollowTheSelection_data()
    {
        QTest::addColumn<QStringList>("selected"); // node keys; "P0:<row>" is a lamp row of ctrl-a/P0
        // No row lists TreePasteLines, because nothing has been copied when these menus open. The
        // tests that do copy call windowChanged() for that reason.
        QTest::addColumn<QStringList>("enabledEntries");
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        QTest::newRow("a whole line") << QStringList{"Line/3"}
                                      << QStringList{"TreeCopyLines", "TreeDeleteLines", "TreeAssignControllers"};
        QTest::newRow("part of a line") << QStringList{"P0:3"}
                                        << QStringList{"TreeDeleteLines", "TreeConvertControllers",
                                                       "TreePortLampLimits"};
        QTest::newRow("a controller with a whole line")
            << QStringList{"ctrl-a"}
            << QStringList{"TreeCopyLines", "TreeDeleteLines", "TreeAssignControllers", "TreeConvertControllers",
                           "TreePortLampLimits"};
        // Without wired lamps there is nothing to copy, delete or assign, but the controller
        // itself can still be converted or limited.
        QTest::newRow("an empty controller")
            << QStringList{"ctrl-b"} << QStringList{"TreeConvertControllers", "TreePortLampLimits"};
    }

    void entriesFollowTheSelection()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, enabledEntries);
        tree().clearSelection();
        QTreeWidgetItem* first = nullptr;
        for (const QString& key : selected) {
            // mid(3) drops the "P0:" prefix, so "P0:3" becomes child 3 of the port node.
            QTreeWidgetItem* item = key.startsWith(QLatin1String("P0:"))
                                        ? node(QStringLiteral("ctrl-a/P0"))->child(key.mid(3).toInt())
                                        : node(key);
            item->setSelected(true);
            // Remembers the first selected item, so that the menu opens inside the selection; a
            // click outside would replace it. With no keys it stays null, and the menu opens at an
            // empty spot.
            first = first ? first : item;
        }
        const std::map<QString, bool> enabled = openMenu(first);
        QStringList shown;
        QStringList on;
        for (const auto& [name, isOn] : enabled) {
            shown << name;
            if (isOn)
                on << name;
        }
        // Entries that do not apply are disabled and not hidden, so the count is 6 whatever is
        // selected.
        QCOMPARE(shown.size(), 6);
        // The other list comes out of a map and is already sorted; the expected names are written
        // in menu order and must be sorted to match.
        enabledEntries.sort();
        QCOMPARE(on, enabledEntries);
    }

    // A right click on an unselected node selects only it; inside a selection the selection stays.
    void rightClickSelection()
    {
        node(QStringLiteral("Line/3"))->setSelected(true);
        node(QStringLiteral("ctrl-b"))->setSelected(true);
        openMenu(node(QStringLiteral("ctrl-b")));
        QCOMPARE(tree().selectedItems().size(), 2);

        // Port index 1 is the second port of ctrl-a. Besides replacing the selection, the right
        // click makes that port the current one, which the commands that work on the current
        // controller then use.
        openMenu(node(QStringLiteral("ctrl-a/P1")));
        QCOMPARE(tree().selectedItems(), QList<QTreeWidgetItem*>{node(QStringLiteral("ctrl-a/P1"))});
        QCOMPARE(tree().currentItem(), node(QStringLiteral("ctrl-a/P1")));
        QCOMPARE(work().currentControllerKey(), QStringLiteral("ctrl-a"));
        QCOMPARE(work().currentPort(), 1);
    }

    // Copy takes the lines in project order and replaces the clipboard; paste and delete are one
    // edit each, and paste leaves the clipboard for the next paste.
    void copyPasteAndDelete()
    {
        windowChanged(); // the copied lines stay for a paste into any project
        // Paste is the one entry that depends on earlier copying and not on the selection, so it
        // starts disabled.
        QVERIFY(!openMenu(nullptr)[QStringLiteral("TreePasteLines")]);
        node(QStringLiteral("Line/3"))->setSelected(true);
        node(QStringLiteral("ctrl-a"))->setSelected(true); // holds line 1 wholly
        openMenu(node(QStringLiteral("Line/3")), "TreeCopyLines");
        QCOMPARE(work().copiedLines().size(), std::size_t(2));
        QCOMPARE(work().copiedLines().at(0).id, 1);
        QCOMPARE(work().copiedLines().at(1).id, 3);
        QCOMPARE(statusText(), QStringLiteral("已复制 2 路；粘贴后保持未分配控制器。"));
        // Copying is no edit: the step made by init() is still the only one.
        QCOMPARE(undoSteps(), std::size_t(1));

        tree().clearSelection();
        // The line's own node stands for the whole line, wired lamps included; the pasted copy is
        // checked further down for its four lamps.
        openMenu(node(QStringLiteral("Line/2")), "TreeCopyLines");
        QCOMPARE(work().copiedLines().size(), std::size_t(1));
        QCOMPARE(work().copiedLines().at(0).id, 2);

        BoxAnswerer boxes;
        for (int paste = 1; paste <= 2; ++paste) {
            // The returned state was read before the paste ran, so the second round proves that
            // the first paste left the entry enabled. The rounds give 4 and 5 lines with 2 and 3
            // undo steps.
            QVERIFY(openMenu(nullptr, "TreePasteLines")[QStringLiteral("TreePasteLines")]);
            QCOMPARE(session().document().graphs->size(), std::size_t(3 + paste));
            QCOMPARE(undoSteps(), std::size_t(1 + paste));
            QCOMPARE(session().undoStack().back().label, QStringLiteral("粘贴线路"));
        }
        QCOMPARE(session().document().graphs->back().points.size(), std::size_t(4));
        QCOMPARE(work().copiedLines().size(), std::size_t(1));

        // Delete acts on the lamps selected when the menu opened: all of line 3.
        tree().clearSelection();
        // Deletion asks no question, hence no message boxes. The four steps are the initial
        // project, two pastes and this deletion.
        openMenu(node(QStringLiteral("Line/3")), "TreeDeleteLines");
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(undoSteps(), std::size_t(4));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("删除所选线路 / 灯点"));
        for (const LightGraph& line : *session().document().graphs)
            QVERIFY(line.id != 3);
    }

    // Assigning a line commits the confirmed plan's controller list as one edit.
    void assignmentCommitsThePlan()
    {
        node(QStringLiteral("Line/3"))->setSelected(true);
        QString title;
        // The driver must exist before the menu entry is chosen, because the dialog runs its own
        // event loop and openMenu() does not return until it is closed.
        ModalDialogDriver confirm([&](QDialog* dialog) {
            title = dialog->windowTitle();
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("AssignmentCommit")), Qt::LeftButton);
        });
        BoxAnswerer boxes;
        openMenu(node(QStringLiteral("Line/3")), "TreeAssignControllers");
        // Checked first so that a refusal shows its own text in the test output and not just a
        // mismatch further down.
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(title, QStringLiteral("线路与设备端口分配"));
        QCOMPARE(undoSteps(), std::size_t(2));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("批量分配控制器"));
        const std::vector<ControllerRecord>& controllers = *session().document().controllers;
        QCOMPARE(controllers.size(), std::size_t(3));
        QCOMPARE(controllers.back().modelId, std::string("vq-px-8w"));
        QCOMPARE(controllers.back().portRoutes.at(0), (std::vector<std::uint64_t>{8, 9}));
    }

    // Converting without a controller node uses the current controller.
    void conversionFallsBackToTheCurrentController()
    {
        tree().clearSelection();
        // The selection is empty, so the current controller is the only hint left. It is set with
        // its second port, yet the conversion below covers the whole controller, including the
        // lamps on the first port.
        work().setCurrentController(QStringLiteral("ctrl-a"), 1);
        QString heading;
        ModalDialogDriver confirm([&](QDialog* dialog) {
            heading = dialog->findChild<QLabel*>()->text();
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("AssignmentCommit")), Qt::LeftButton);
        });
        BoxAnswerer boxes;
        work().execute(ActionCode::ApplyModelConversion);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        // The heading gives the number of controllers found: one, although no node was selected.
        QCOMPARE(heading, QStringLiteral("按控制器实例转换：已选择 1 台；选中同台多个端口只转换一次。"));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("批量转换控制器型号"));
        const std::vector<ControllerRecord>& controllers = *session().document().controllers;
        // Conversion replaces the model but keeps the key, the place in the list and the wiring of
        // lamps 1 to 5. ctrl-b was not chosen and keeps its model.
        QCOMPARE(controllers.at(0).key, std::string("ctrl-a"));
        QCOMPARE(controllers.at(0).modelId, std::string("vq-px-8w"));
        QCOMPARE(controllers.at(0).portRoutes.at(0), lampIdRange(1, 5));
        QCOMPARE(controllers.at(1).modelId, std::string("vq-b"));
    }

    // A plan confirmed after the project changed is refused.
    void changedProjectIsNotCommitted()
    {
        node(QStringLiteral("ctrl-a"))->setSelected(true);
        ModalDialogDriver confirm([&](QDialog* dialog) {
            // The edit happens while the dialog is open, before the plan is confirmed. It touches
            // only the grid spacing, so the refusal shows that a change unrelated to controllers
            // is enough to make the plan stale.
            QVERIFY(commitChange(session(), [](ProjectDocument& document) { document.canvas.gridSpacing += 1; }));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("AssignmentCommit")), Qt::LeftButton);
        });
        BoxAnswerer boxes;
        // A copy and not a reference, so that the comparison afterwards has the controllers as
        // they were before the dialog.
        const std::vector<ControllerRecord> before = *session().document().controllers;
        openMenu(node(QStringLiteral("ctrl-a")), "TreeConvertControllers");
        QCOMPARE(confirm.handled, 1);
        QCOMPARE(boxes.texts(), QStringList{changedDuringPreview});
        QCOMPARE(*session().document().controllers, before);
        // The initial project and the grid edit; the refused conversion adds no step of its own.
        QCOMPARE(undoSteps(), std::size_t(2));
    }

    // The controller buttons open the dialogs of the tree menu.
    void controllerButtonsOpenTheDialogs_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        // Codes 31 and 32 lead to the same conversion dialog, so both rows expect one title.
        QTest::newRow("31 preview port mapping") << 31 << QStringLiteral("转换控制器型号");
        QTest::newRow("32 apply model conversion") << 32 << QStringLiteral("转换控制器型号");
        QTest::newRow("34 line and port assignment") << 34 << QStringLiteral("线路与设备端口分配");
        QTest::newRow("35 port lamp limits") << 35 << QStringLiteral("端口灯数上限");
    }

    void controllerButtonsOpenTheDialogs()
    {
        QFETCH(int, code);
        QFETCH(QString, title);
        QString shown;
        // Rejecting leaves the project untouched, which the single undo step at the end confirms.
        // The title is stored here because the dialog is closed by the time execute() returns.
        ModalDialogDriver cancel([&](QDialog* dialog) {
            shown = dialog->windowTitle();
            dialog->reject();
        });
        BoxAnswerer boxes;
        work().execute(ActionCode(code));
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(shown, title);
        QCOMPARE(undoSteps(), std::size_t(1));
    }

    // No dialog without a controller to set: none chosen in a project with controllers, or a
    // catalog selection that makes none in a project without.
    void limitDialogRefusals_data()
    {
        QTest::addColumn<bool>("emptyProject");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no current controller") << false << QStringLiteral("请先在工程树选择控制器或端口。");
        QTest::newRow("no chip chosen") << true << QStringLiteral("请选择目录中的型号与芯片组合。");
    }

    void limitDialogRefusals()
    {
        QFETCH(bool, emptyProject);
        QFETCH(QString, warning);
        if (emptyProject) {
            windowChanged(); // the catalog selection is emptied
            QVERIFY(commitChange(session(), [](ProjectDocument& document) { document.mutableControllers().clear(); }));
            // With the chip selector empty, the catalog selection names no complete model, so no
            // controller can be made from it.
            named<QComboBox>(QStringLiteral("WorkbenchProfile"))->clear();
        } else {
            // No controller has the key "gone", so it counts as having none chosen although the
            // project holds two.
            work().setCurrentController(QStringLiteral("gone"), 0);
        }
        // Should a dialog open after all, it is rejected so that the test fails on the count below
        // and does not hang.
        ModalDialogDriver unexpected([](QDialog* dialog) { dialog->reject(); });
        BoxAnswerer boxes;
        // Read after the setup, since emptying the controllers is a step itself: the count is 2 in
        // that row and 1 in the other.
        const std::size_t steps = undoSteps();
        work().execute(ActionCode::PortLampLimits);
        QCOMPARE(boxes.texts(), QStringList{warning});
        QCOMPARE(unexpected.handled, 0);
        QCOMPARE(undoSteps(), steps);
    }

    // A project without controllers gets the controller of the catalog selection with its limits.
    void limitDialogAddsTheSelectedModel()
    {
        QVERIFY(commitChange(session(), [](ProjectDocument& document) { document.mutableControllers().clear(); }));
        int ports = 0;
        QString firstRow;
        QString defaultText;
        ModalDialogDriver fill([&](QDialog* dialog) {
            // One spin box for each port plus the one that sets all ports, hence the subtraction:
            // 9 boxes mean 8 ports.
            ports = int(dialog->findChildren<QSpinBox*>().size()) - 1;
            firstRow = dialog->findChild<QScrollArea*>()->findChildren<QLabel*>().value(0)->text();
            // An untouched limit reads as the words for the model default and not as the number 0.
            defaultText = dialog->findChild<QSpinBox*>(QStringLiteral("PortLampLimit0"))->text();
            dialog->findChild<QSpinBox*>(QStringLiteral("AllPortLampLimit"))->setValue(300);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ApplyAllPortLampLimits")),
                              Qt::LeftButton);
            // Must follow the button, which writes 300 into each port's box. Setting the last port
            // back to 0 afterwards gives seven limits of 300 and one model default.
            dialog->findChild<QSpinBox*>(QStringLiteral("PortLampLimit7"))->setValue(0);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        BoxAnswerer boxes;
        work().execute(ActionCode::PortLampLimits);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(ports, 8);
        QCOMPARE(firstRow, QStringLiteral("P1 · 已接0灯 · 默认1024"));
        QCOMPARE(defaultText, QStringLiteral("型号默认"));
        const std::vector<ControllerRecord>& controllers = *session().document().controllers;
        // The controller did not exist before the dialog; accepting it stores controller and
        // limits together and makes it the current controller at its first port.
        QCOMPARE(controllers.size(), std::size_t(1));
        QCOMPARE(controllers[0].modelId, std::string("vq-px-8w"));
        QCOMPARE(controllers[0].portLampLimits, (std::vector<std::uint32_t>{300, 300, 300, 300, 300, 300, 300, 0}));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("端口灯数上限"));
        QCOMPARE(work().currentControllerKey().toStdString(), controllers[0].key);
        QCOMPARE(work().currentPort(), 0);
        QVERIFY(node(QString::fromStdString(controllers[0].key)) != nullptr);
    }

    // After the limits are set, the controller's first port is where new wiring goes, and the tree
    // shows it as the current and only selected node, whether the dialog made the controller or
    // another port of it was chosen before.
    void limitDialogHighlightsTheWiringTarget_data()
    {
        QTest::addColumn<bool>("emptyProject");
        QTest::newRow("controller made by the dialog") << true;
        QTest::newRow("another port chosen before") << false;
    }

    void limitDialogHighlightsTheWiringTarget()
    {
        QFETCH(bool, emptyProject);
        if (emptyProject) {
            QVERIFY(commitChange(session(), [](ProjectDocument& document) { document.mutableControllers().clear(); }));
        } else {
            // Chosen through the tree and not with setCurrentController(), so that tree and window
            // both start on the second port and the later move to the first is visible in both.
            tree().setCurrentItem(node(QStringLiteral("ctrl-a/P1")));
            QCOMPARE(work().currentControllerKey(), QStringLiteral("ctrl-a"));
            QCOMPARE(work().currentPort(), 1);
        }
        // Accepts without touching a limit, so the move to the first port does not depend on a
        // changed value.
        ModalDialogDriver accept(
            [](QDialog* dialog) { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
        BoxAnswerer boxes;
        work().execute(ActionCode::PortLampLimits);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(accept.handled, 1);
        QCOMPARE(work().currentPort(), 0);
        // Built from the current controller because the key of one made by the dialog is not known
        // in advance; for the other row it gives "ctrl-a/P0".
        QTreeWidgetItem* target = node(work().currentControllerKey() + QStringLiteral("/P0"));
        QVERIFY(target);
        QCOMPARE(tree().currentItem(), target);
        QCOMPARE(tree().selectedItems(), QList<QTreeWidgetItem*>{target});
    }

    // 0 applied to every port stores the model default; a refused or stale commit keeps the
    // dialog open with a warning over it.
    void limitDialogCommits()
    {
        work().setCurrentController(QStringLiteral("ctrl-a"), 1);
        QStringList afterStale;
        QStringList titles;
        QStringList afterRefusal;
        bool openAfterStale = false;
        bool openAfterRefusal = false;
        std::vector<int> shownLimits;
        {
            // The block ends the first driver and answerer before the dialog is opened again; left
            // alive, they would act on the second dialog too.
            BoxAnswerer boxes;
            ModalDialogDriver fill([&](QDialog* dialog) {
                QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                shownLimits = {dialog->findChild<QSpinBox*>(QStringLiteral("AllPortLampLimit"))->value(),
                               dialog->findChild<QSpinBox*>(QStringLiteral("PortLampLimit0"))->value(),
                               dialog->findChild<QSpinBox*>(QStringLiteral("PortLampLimit1"))->value()};
                // P1 carries lamps 1 to 5, so a limit of 4 is one too small, while 5 or the
                // default 0 would leave room for them.
                dialog->findChild<QSpinBox*>(QStringLiteral("PortLampLimit0"))->setValue(4); // P1 holds 5 lamps
                ok->click();
                // The texts are copied after each press of OK, because the box list keeps growing:
                // one entry after the refusal, two after the stale commit.
                afterRefusal = boxes.texts();
                openAfterRefusal = dialog->isVisible();

                // Confirms that the project really moved on under the open dialog. Without that,
                // the second press would not test staleness.
                const std::uint64_t revision = session().revision();
                QVERIFY(commitChange(session(), [](ProjectDocument& document) { document.canvas.gridSpacing += 1; }));
                QVERIFY(session().revision() != revision);
                ok->click();
                afterStale = boxes.texts();
                openAfterStale = dialog->isVisible();
                // Neither press of OK closed the dialog, so it has to be rejected here before
                // execute() can return.
                dialog->reject();
            });
            work().execute(ActionCode::PortLampLimits);
            titles = boxes.titles();
        }
        QCOMPARE(shownLimits, (std::vector<int>{0, 0, 300}));
        QCOMPARE(afterRefusal, QStringList{QStringLiteral("P1 已有 5 灯，上限不能小于已接灯数。")});
        QVERIFY(openAfterRefusal);
        QCOMPARE(afterStale.size(), 2);
        QCOMPARE(afterStale.back(), QStringLiteral("控制器已变化，请重新打开设置。"));
        QCOMPARE(titles.back(), QStringLiteral("端口灯数上限"));
        QVERIFY(openAfterStale);

        // Reopened on the changed project: 0 for all ports.
        ModalDialogDriver zero([](QDialog* dialog) {
            // The box for all ports is left at 0, the value it opened with above. The button
            // therefore turns limits {0, 300} into {0, 0}.
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ApplyAllPortLampLimits")),
                              Qt::LeftButton);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        BoxAnswerer none;
        const std::size_t steps = undoSteps();
        work().execute(ActionCode::PortLampLimits);
        QVERIFY2(none.texts().isEmpty(), qPrintable(none.texts().join(u'|')));
        // Compared with a count taken just before, since the grid edit inside the first dialog has
        // already added a step.
        QCOMPARE(undoSteps(), steps + 1);
        QCOMPARE(session().document().controllers->at(0).portLampLimits, (std::vector<std::uint32_t>{0, 0}));
        QCOMPARE(work().currentPort(), 0);
    }

    // A committed limit edit reports itself; what an earlier command reported is gone.
    void limitDialogReportsItsOutcome_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Chinese") << false << QStringLiteral("端口灯数上限已设置；可撤销。");
        QTest::newRow("English") << true << QStringLiteral("Port lamp limits set; undo is available.");
    }

    void limitDialogReportsItsOutcome()
    {
        QFETCH(bool, english);
        QFETCH(QString, expected);
        work().setInterfaceLanguage(english);
        work().setCurrentController(QStringLiteral("ctrl-a"), 1);
        // Planted so that a message left over from an earlier command would be seen in place of
        // the expected one.
        work().statusLine()->showMessage(QStringLiteral("绘图命令完成；可撤销。"));
        ModalDialogDriver accept([](QDialog* dialog) {
            // Differs from the stored 300, so accepting commits a real change. The second port has
            // no lamps that could make 250 too small.
            dialog->findChild<QSpinBox*>(QStringLiteral("PortLampLimit1"))->setValue(250);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        BoxAnswerer boxes;
        const std::size_t steps = undoSteps();
        work().execute(ActionCode::PortLampLimits);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(accept.handled, 1);
        QCOMPARE(undoSteps(), steps + 1);
        QCOMPARE(statusText(), expected);
        QVERIFY(!work().statusLine()->showsFailure());
    }

    void englishCaptions()
    {
        windowChanged(); // a line is copied
        work().setInterfaceLanguage(true);
        node(QStringLiteral("Line/3"))->setSelected(true);
        QStringList captions;
        // A driver of its own and not openMenu(), because the captions are compared in menu order
        // and openMenu() returns names sorted in a map.
        MenuDriver driver([&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    captions << action->text();
            }
            entry(menu, "TreeCopyLines")->trigger();
        });
        work().showTreeContextMenu(tree().visualItemRect(node(QStringLiteral("Line/3"))).center());
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Delete"),
                              QStringLiteral("Assign controllers…"), QStringLiteral("Convert controller models…"),
                              QStringLiteral("Port lamp limits…")}));
        QCOMPARE(statusText(), QStringLiteral("Copied 1 lines; pasted lines stay without a controller."));
        // Switching the language also rewrites the message already on the status line; no command
        // runs between the two checks.
        work().setInterfaceLanguage(false);
        QCOMPARE(statusText(), QStringLiteral("已复制 1 路；粘贴后保持未分配控制器。"));
    }
};

ORVANE_TEST_MAIN(TestTreeMenu)
#include "tst_treemenu.moc"
