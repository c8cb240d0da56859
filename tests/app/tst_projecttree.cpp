// The project tree of the work area over the real main window: controllers, ports, lamp pages and
// unassigned lines built from the session's project, the state kept across edits of one project,
// the current controller, and what choosing and selecting nodes does to the canvas.
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "support/GlDriverPin.h"
#include "support/SessionFixtures.h"
#include "tst_sharedwindow_support.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

// QFETCH and addColumn carry values in QVariant, which needs these types declared as metatypes.
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

using Setup = std::function<void(ProjectDocument&)>;

// Line 1 "A" (lamps 1-3) wholly and line 2 "B" (lamps 4-7) partly on port 1 of controller
// "ctrl-a", whose second port is limited to 300; line 3 "C" (lamps 8, 9) unwired; line 5 empty;
// controller "ctrl-b" with one empty port.
void mixedProject(ProjectDocument& document)
{
    // The arguments are line id, number of lamps, first lamp id and name, so namedLine(2, 4, 4,
    // "B") holds lamps 4 to 7. Id 4 is skipped, which keeps line ids apart from positions in the
    // list.
    document.mutableGraphs() = {namedLine(1, 3, 1, "A"), namedLine(2, 4, 4, "B"), namedLine(3, 2, 8, "C"),
                                namedLine(5, 0, 100, "E")};
    ControllerRecord a = routedController("ctrl-a", {{1, 2, 3, 4, 5}, {}});
    // A limit of 0 means the port has none of its own: the tree shows 1024 for P1 and 300 for P2.
    a.portLampLimits = {0, 300};
    document.mutableControllers() = {a, routedController("ctrl-b", {{}})};
}

void linesOnly(ProjectDocument& document)
{
    mixedProject(document);
    document.mutableControllers().clear();
}

void allWired(ProjectDocument& document)
{
    mixedProject(document);
    document.mutableControllers()[1].portRoutes[0] = {6, 7, 8, 9};
}

// One line of `lamps` lamps, all on the single port of "ctrl-a".
Setup onePort(std::uint64_t lamps)
{
    // Captured by value, because the setup runs after onePort() has returned.
    return [lamps](ProjectDocument& document) {
        document.mutableGraphs() = {numberedLine(1, lamps, 1)};
        document.mutableControllers() = {routedController("ctrl-a", {lampIdRange(1, lamps)}, 4096)};
    };
}

// Texts of all nodes in pre-order, indented by two blanks a level.
QStringList outline(const QTreeWidget& tree)
{
    QStringList lines;
    // A std::function rather than auto, since the lambda calls itself by name. Only column 0 is
    // read, so the coordinates of loaded lamp rows would not show up.
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        lines << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i), 0);
    return lines;
}

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template and has to be
// used at global scope.
Q_DECLARE_METATYPE(Setup)

class TestProjectTree : public QObject, SharedWorkbenchWindow {
    Q_OBJECT

    QTreeWidget& tree() { return *window->findChild<QTreeWidget*>(QStringLiteral("WorkbenchControllerTree")); }
    LightCanvasWidget& canvas() { return *window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget")); }
    // Look nodes up again after every committed edit: the tree is rebuilt for it, and item
    // pointers taken before are stale.
    QTreeWidgetItem* node(const QString& key) { return nodeWithKey(tree(), key); }

    // Commits onto the session's current project instead of opening one, so a test can call it a
    // second time to edit what it loaded first.
    bool load(const Setup& setup) { return commitChange(session(), setup, QStringLiteral("project")); }

    // An edit of the same project that leaves the tree's nodes as they are.
    bool touch()
    {
        // The grid spacing appears in no node, yet the commit still rebuilds the tree. That makes
        // it fit to show what a rebuild keeps.
        return commitChange(session(), [](ProjectDocument& document) { document.canvas.gridSpacing += 1; });
    }

    std::vector<std::uint64_t> canvasSelection() { return canvas().selectedIds(); }

private Q_SLOTS:
    // Runs once for the class, whereas Qt Test calls init() before each data row as well as before
    // each plain test.
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }

    void treeListsControllersPortsAndUnassignedLines_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("nodes");
        const QStringList mixedNodes{"C1 · VQ-TEST · WS2811",
                                     "  P1 · 5/1024灯",
                                     "    展开灯序…",
                                     "  P2 · 0/300灯",
                                     "C2 · VQ-TEST · WS2811",
                                     "  P1 · 0/1024灯",
                                     "未分配线路 · 2 路",
                                     "  Line2 · B · 4灯（部分接线，保留原映射）",
                                     "  Line3 · C · 2灯（未分配控制器）"};
        QTest::newRow("mixed") << Setup(mixedProject) << mixedNodes;
        // Routed ids far apart, and lamps of a line past the highest routed id: the mixed project's tree.
        QTest::newRow("scattered lamp ids") << Setup([](ProjectDocument& document) {
            // Every lamp id moves up by 1'000'000 together with the route. Node texts show counts
            // and line ids but no lamp ids, so the outline must not change.
            mixedProject(document);
            document.mutableGraphs() = {namedLine(1, 3, 1'000'001, "A"), namedLine(2, 4, 1'000'004, "B"),
                                        namedLine(3, 2, 1'000'008, "C"), namedLine(5, 0, 100, "E")};
            document.mutableControllers()[0].portRoutes[0] = {1'000'001, 1'000'002, 1'000'003, 1'000'004, 1'000'005};
        }) << mixedNodes;
        QTest::newRow("unwired lamps past the routed ids") << Setup([](ProjectDocument& document) {
            mixedProject(document);
            document.mutableGraphs()[2] = namedLine(3, 2, 1'000'008, "C");
        }) << mixedNodes;
        QTest::newRow("no controllers") << Setup(linesOnly)
                                        << QStringList{"未分配线路 · 3 路", "  Line1 · A · 3灯（未分配控制器）",
                                                       "  Line2 · B · 4灯（未分配控制器）",
                                                       "  Line3 · C · 2灯（未分配控制器）"};
        QTest::newRow("everything wired: no group")
            << Setup(allWired)
            << QStringList{"C1 · VQ-TEST · WS2811", "  P1 · 5/1024灯", "    展开灯序…", "  P2 · 0/300灯",
                           "C2 · VQ-TEST · WS2811", "  P1 · 4/1024灯", "    展开灯序…"};
        QTest::newRow("display numbers from source numbers") << Setup([](ProjectDocument& document) {
            mixedProject(document);
            // The first controller takes number 2 from its source. The second would be C2 by its
            // place in the list, but shows C1, so the two numbers stay distinct.
            document.mutableControllers()[0].sourceControllerNumber = 2;
            auto& lines = document.mutableGraphs();
            lines.erase(lines.cbegin() + 1, lines.cend());
            document.mutableControllers()[0].portRoutes[0] = {1, 2, 3};
        }) << QStringList{"C2 · VQ-TEST · WS2811", "  P1 · 3/1024灯",       "    展开灯序…",
                          "  P2 · 0/300灯",        "C1 · VQ-TEST · WS2811", "  P1 · 0/1024灯"};
    }

    void treeListsControllersPortsAndUnassignedLines()
    {
        QFETCH(Setup, setup);
        QFETCH(QStringList, nodes);
        QVERIFY(load(setup));
        QCOMPARE(outline(tree()), nodes);
        // A port with an empty route cannot be expanded: it has no child.
        for (int i = 0; i < tree().topLevelItemCount(); ++i)
            QVERIFY(!tree().topLevelItem(i)->isExpanded());
    }

    void nodesCarryTheirIdentities()
    {
        QVERIFY(load(mixedProject));
        const QTreeWidgetItem* controller = tree().topLevelItem(0);
        // The roles start at Qt::UserRole, which is 256. The checks here and in the paging test
        // show what they hold: 256 the controller's key, 257 the port, 258 the lamp id, 259 the
        // row a page starts at, 260 the line id and 261 the key that node() is given.
        QCOMPARE(controller->data(0, 256).toString(), QStringLiteral("ctrl-a"));
        // A controller node carries port 0, which is why choosing one also makes its first port
        // current.
        QCOMPARE(controller->data(0, 257).toInt(), 0);
        QCOMPARE(controller->data(0, 261).toString(), QStringLiteral("ctrl-a"));
        const QTreeWidgetItem* port = controller->child(1);
        QCOMPARE(port->data(0, 256).toString(), QStringLiteral("ctrl-a"));
        QCOMPARE(port->data(0, 257).toInt(), 1);
        // Ports count from 0 in keys and data but from 1 in texts: "ctrl-a/P1" is the node shown
        // as P2.
        QCOMPARE(port->data(0, 261).toString(), QStringLiteral("ctrl-a/P1"));
        const QTreeWidgetItem* placeholder = controller->child(0)->child(0);
        QCOMPARE(placeholder->data(0, 259).toULongLong(), 0ULL);
        // An absent value would also convert to 0, so validity is checked separately to prove that
        // the start row 0 is really stored.
        QVERIFY(placeholder->data(0, 259).isValid());
        QCOMPARE(placeholder->data(0, 257).toInt(), 0);
        // With no key of its own a placeholder can be reached only through its port.
        QVERIFY(!placeholder->data(0, 261).isValid());

        const QTreeWidgetItem* group = tree().topLevelItem(2);
        QCOMPARE(group->data(0, 261).toString(), QStringLiteral("unassigned"));
        // Having no controller key is what marks the group as belonging to none; choosing such
        // nodes leaves the current controller alone.
        QVERIFY(!group->data(0, 256).isValid());
        const QTreeWidgetItem* line = group->child(1);
        QCOMPARE(line->data(0, 260).toUInt(), 3U);
        QCOMPARE(line->data(0, 261).toString(), QStringLiteral("Line/3"));
        QCOMPARE(line->toolTip(0), QStringLiteral("线路身份为 LineId；导入名称不代表已分配的物理控制器。"));
        // These nodes have text in the first column alone and span the others. Lamp rows fill
        // three columns and must not span.
        for (const QTreeWidgetItem* item : {controller, port, placeholder, group, line})
            QVERIFY2(item->isFirstColumnSpanned(), qPrintable(item->text(0)));
    }

    void expandingAPortLoadsPagesOf256_data()
    {
        // The two sizes lie on either side of the page limit: 256 lamps must not leave a row
        // offering more, 257 must.
        QTest::addColumn<int>("lamps");
        QTest::newRow("256: one page, nothing more") << 256;
        QTest::newRow("257: a page and more") << 257;
    }

    void expandingAPortLoadsPagesOf256()
    {
        QFETCH(int, lamps);
        QVERIFY(load(onePort(std::uint64_t(lamps))));
        // This pointer stays usable for the whole test, because expanding and paging change only
        // the port's children and nothing edits the project.
        QTreeWidgetItem* port = node(QStringLiteral("ctrl-a/P0"));
        // The one child is the placeholder, which the first expansion replaces with lamp rows.
        QCOMPARE(port->childCount(), 1);
        tree().expandItem(tree().topLevelItem(0));
        tree().expandItem(port);
        const bool more = lamps > 256;
        QCOMPARE(port->childCount(), 256 + (more ? 1 : 0));
        // Row 9 is the tenth lamp: order 10, x 9.00 and y 0.00. Its lamp id is also 10 only
        // because the route runs from 1 upwards.
        const QTreeWidgetItem* row = port->child(9);
        QCOMPARE(row->text(0), QStringLiteral("10"));
        QCOMPARE(row->text(1), QStringLiteral("9.00"));
        QCOMPARE(row->text(2), QStringLiteral("0.00"));
        QCOMPARE(row->data(0, 258).toString(), QStringLiteral("10"));
        QVERIFY(!row->isFirstColumnSpanned());
        QVERIFY(row->toolTip(0).startsWith(QStringLiteral("C1 · VQ-TEST · WS2811 · P1 · %1/4096灯\n").arg(lamps)));
        if (!more)
            return;

        QTreeWidgetItem* next = port->child(256);
        QCOMPARE(next->text(0), QStringLiteral("更多灯序…"));
        // Rows 0 to 255 are loaded, so the next page starts at row 256. The placeholder uses the
        // same role with 0.
        QCOMPARE(next->data(0, 259).toULongLong(), 256ULL);
        QVERIFY(next->isFirstColumnSpanned());
        // Making the row current is what loads the next page. Lamp 257 takes its place, so the
        // count is 257 before and after, and only the texts checked below prove the load. Don't
        // use next beyond this point.
        tree().setCurrentItem(next);
        QCOMPARE(port->childCount(), 257);
        const QTreeWidgetItem* last = port->child(256);
        QCOMPARE(last->text(0), QStringLiteral("257"));
        QCOMPARE(last->data(0, 258).toString(), QStringLiteral("257"));
        // The row offering more carries its controller and port, so choosing it sets the current
        // ones like any other node of that port.
        QCOMPARE(work().currentControllerKey(), QStringLiteral("ctrl-a"));
        QCOMPARE(work().currentPort(), 0);
        // Collapsing and expanding again keeps the rows that are loaded.
        tree().collapseItem(port);
        tree().expandItem(port);
        QCOMPARE(port->childCount(), 257);
    }

    void stateSurvivesEditsOfTheSameProject()
    {
        QVERIFY(load(mixedProject));
        tree().expandItem(node("ctrl-a"));
        tree().expandItem(node("ctrl-a/P0"));
        tree().expandItem(node("unassigned"));
        // setSelected() adds to the selection, so all three nodes are selected together when the
        // edit comes.
        node("unassigned")->setSelected(true);
        node("Line/3")->setSelected(true);
        node("ctrl-b")->setSelected(true);
        QVERIFY(touch());

        QVERIFY(node("ctrl-a")->isExpanded());
        QVERIFY(!node("ctrl-b")->isExpanded());
        QVERIFY(node("unassigned")->isExpanded());
        // The port opens again on its first page.
        QTreeWidgetItem* port = node("ctrl-a/P0");
        QVERIFY(port->isExpanded());
        // Five lamp rows for lamps 1 to 5 and no placeholder: the rebuild has to load the page
        // itself, not merely mark the port as expanded.
        QCOMPARE(port->childCount(), 5);
        QCOMPARE(port->child(4)->text(0), QStringLiteral("5"));
        QStringList selected;
        for (const QTreeWidgetItem* item : tree().selectedItems())
            selected << item->data(0, 261).toString();
        // The order of selectedItems() is not defined. Sorting puts capitals first, hence "Line/3"
        // at the front.
        selected.sort();
        QCOMPARE(selected, (QStringList{"Line/3", "ctrl-b", "unassigned"}));
        // Restoring the nodes is no choice of the user's: the canvas selection, cleared by the
        // edit, stays empty.
        QVERIFY(canvasSelection().empty());
    }

    // Each edit after the first changes the lines or the wiring alone, the way most edits do;
    // the unassigned lines always follow the project as it is then.
    void unassignedLinesFollowEachEdit_data()
    {
        QTest::addColumn<Setup>("edit");
        QTest::addColumn<QStringList>("lines");
        const QStringList before{"  Line2 · B · 4灯（部分接线，保留原映射）", "  Line3 · C · 2灯（未分配控制器）"};
        QTest::newRow("unwired lamp added to a wired line")
            << Setup([](ProjectDocument& d) { d.mutableGraph(0).points.push_back(lamp(60, 60, 9, 9, 0.5)); })
            << (QStringList{"  Line1 · A · 4灯（部分接线，保留原映射）"} + before);
        // Node texts hold no positions, so moving lamps leaves the list as it was.
        QTest::newRow("unwired line moved") << Setup([](ProjectDocument& d) {
            for (LightPoint& point : d.mutableGraph(2).points)
                point.x += 10;
        }) << before;
        QTest::newRow("rest of a line wired") << Setup([](ProjectDocument& d) {
            d.mutableControllers()[1].portRoutes[0] = {6, 7};
        }) << QStringList{"  Line3 · C · 2灯（未分配控制器）"};
        QTest::newRow("a wired lamp unwired") << Setup([](ProjectDocument& d) {
            d.mutableControllers()[0].portRoutes[0] = {1, 2, 4, 5};
        }) << (QStringList{"  Line1 · A · 3灯（部分接线，保留原映射）"} + before);
        QTest::newRow("lines reordered") << Setup([](ProjectDocument& d) {
            std::swap(d.mutableGraphs()[0], d.mutableGraphs()[2]);
        }) << QStringList{"  Line3 · C · 2灯（未分配控制器）", "  Line2 · B · 4灯（部分接线，保留原映射）"};
    }

    void unassignedLinesFollowEachEdit()
    {
        QFETCH(Setup, edit);
        QFETCH(QStringList, lines);
        QVERIFY(load(mixedProject));
        QVERIFY(commitChange(session(), edit));
        // Only line nodes start with two blanks and "Line"; the filter leaves out the controllers,
        // ports and group header, whose counts differ between the rows.
        QCOMPARE(outline(tree()).filter(QRegularExpression("^  Line")), lines);
        // Undone, the project is the loaded one again.
        QVERIFY(session().undo(nullptr));
        QCOMPARE(outline(tree()).filter(QRegularExpression("^  Line")),
                 (QStringList{"  Line2 · B · 4灯（部分接线，保留原映射）", "  Line3 · C · 2灯（未分配控制器）"}));
    }

    // An edit announces its document, timeline and state; the tree is built again once for it.
    void oneChangeRebuildsTheTreeOnce_data()
    {
        QTest::addColumn<Setup>("step");
        QTest::newRow("first edit") << Setup([](ProjectDocument& d) { d.canvas.gridSpacing += 1; });
        QTest::newRow("wiring edit") << Setup(
            [](ProjectDocument& d) { d.mutableControllers()[1].portRoutes[0] = {6}; });
    }

    void oneChangeRebuildsTheTreeOnce()
    {
        QFETCH(Setup, step);
        QVERIFY(load(mixedProject));
        ProjectSaveResult saved;
        saved.ok = true;
        // Marking the current revision as saved lets the following edit change the saved state
        // too, so that announcement comes along with the others.
        QVERIFY(session().markSavedLocally(QStringLiteral("saved.vqx"), saved, session().revision()));
        // Created after loading and saving so that their rebuilds are not counted. A rebuild shows
        // up as one reset of the model: the edit, the undo and the redo bring the count to 1, 2
        // and 3.
        QSignalSpy rebuilt(tree().model(), &QAbstractItemModel::modelReset);
        QVERIFY(commitChange(session(), step));
        QCOMPARE(rebuilt.count(), 1);
        QVERIFY(session().undo(nullptr));
        QCOMPARE(rebuilt.count(), 2);
        QVERIFY(session().redo(nullptr));
        QCOMPARE(rebuilt.count(), 3);
    }

    void stateIsDroppedForAnotherProject_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("saved under a new path") << 0;
        QTest::newRow("another project opened") << 1;
    }

    void stateIsDroppedForAnotherProject()
    {
        QFETCH(int, change);
        QTemporaryDir dir;
        QVERIFY(load(mixedProject));
        const QString path = dir.filePath(QStringLiteral("other.vqx"));
        QString error;
        // Writes the file that the second row opens. It comes before the nodes are expanded and
        // selected, so nothing but the change under test lies between that state and the checks.
        QVERIFY2(session().saveCopyAs(path, &error), qPrintable(error));
        tree().expandItem(node("ctrl-a"));
        node("ctrl-a/P0")->setSelected(true);

        if (change == 0) {
            // The result is filled in by hand to report a successful save, which gives the session
            // a new path while the project's content stays the same.
            ProjectSaveResult saved;
            saved.ok = true;
            QVERIFY(session().markSavedLocally(path, saved, session().revision()));
        } else {
            QList<QString> notes;
            QVERIFY2(session().openProject(path, &error, &notes, false), qPrintable(error));
        }
        // Both controllers and the unassigned group are back, so the state was lost through the
        // new identity and not because the nodes are missing.
        QCOMPARE(tree().topLevelItemCount(), 3);
        QVERIFY(!node("ctrl-a")->isExpanded());
        QVERIFY(tree().selectedItems().isEmpty());

        // From then on the new identity keeps the state again.
        tree().expandItem(node("ctrl-a"));
        QVERIFY(touch());
        QVERIFY(node("ctrl-a")->isExpanded());
    }

    void currentControllerFollowsDeletions()
    {
        // A project with controllers and none chosen makes the last one current.
        QVERIFY(load(mixedProject));
        QCOMPARE(work().currentControllerKey(), QStringLiteral("ctrl-b"));
        // Choosing a port explicitly moves the current controller away from the default, so that
        // the deletion below hits the current one.
        tree().setCurrentItem(node("ctrl-a/P1"));
        QCOMPARE(work().currentControllerKey(), QStringLiteral("ctrl-a"));
        QCOMPARE(work().currentPort(), 1);
        QCOMPARE(work().currentControllerIndex(), 0);

        // Removing "ctrl-a" leaves "ctrl-b" and "ctrl-c". The current key no longer names a
        // controller, so the last one takes over again.
        QVERIFY(load([](ProjectDocument& document) {
            document.mutableControllers().erase(document.mutableControllers().begin());
            document.mutableControllers().push_back(routedController("ctrl-c", {{}}));
        }));
        QCOMPARE(work().currentControllerKey(), QStringLiteral("ctrl-c"));
        // The port stays as it was.
        QCOMPARE(work().currentPort(), 1);

        QVERIFY(load([](ProjectDocument& document) { document.mutableControllers().clear(); }));
        // With no controller left to fall back on, the old key remains. Use the index, which is
        // -1, to tell whether the current controller exists.
        QCOMPARE(work().currentControllerKey(), QStringLiteral("ctrl-c"));
        QCOMPARE(work().currentControllerIndex(), -1);
    }

    void choosingANodeSelectsItsLamps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("child"); // -1: the node itself, else its child of that row
        QTest::addColumn<std::vector<std::uint64_t>>("lamps");
        QTest::addColumn<QString>("controller");
        QTest::addColumn<int>("port");
        QTest::newRow("controller") << "ctrl-a" << -1 << std::vector<std::uint64_t>{1, 2, 3, 4, 5} << "ctrl-a" << 0;
        QTest::newRow("port") << "ctrl-a/P0" << -1 << std::vector<std::uint64_t>{1, 2, 3, 4, 5} << "ctrl-a" << 0;
        QTest::newRow("empty port") << "ctrl-a/P1" << -1 << std::vector<std::uint64_t>{} << "ctrl-a" << 1;
        QTest::newRow("lamp row") << "ctrl-a/P0" << 3 << std::vector<std::uint64_t>{4} << "ctrl-a" << 0;
        // Nodes without a controller change neither the choice nor the canvas.
        QTest::newRow("unassigned line") << "Line/3" << -1 << std::vector<std::uint64_t>{7} << "ctrl-b" << 0;
    }

    void choosingANodeSelectsItsLamps()
    {
        QFETCH(QString, key);
        QFETCH(int, child);
        QFETCH(std::vector<std::uint64_t>, lamps);
        QFETCH(QString, controller);
        QFETCH(int, port);
        QVERIFY(load(mixedProject));
        tree().expandItem(node("ctrl-a"));
        tree().expandItem(node("ctrl-a/P0"));
        // Lamp 7 is on no port, so a node that selects lamps visibly replaces it. This separates
        // the empty port, which must clear the selection, from the unassigned line, which must
        // leave {7} in place.
        canvas().setSelection({7}, false);
        const QPointF pan = canvas().pan();
        // Child 3 of the expanded port is its fourth lamp row, lamp 4.
        QTreeWidgetItem* item = child < 0 ? node(key) : node(key)->child(child);
        // Only the current item changes; the selection handler has its own test.
        tree().selectionModel()->setCurrentIndex(tree().indexFromItem(item), QItemSelectionModel::NoUpdate);
        QCOMPARE(canvasSelection(), lamps);
        QCOMPARE(work().currentControllerKey(), controller);
        QCOMPARE(work().currentPort(), port);
        // Choosing a whole node must not move the view. Lamp rows are exempt from this check.
        if (child < 0)
            QCOMPARE(canvas().pan(), pan);
    }

    void selectionSelectsLampsOnTheCanvas_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("lampRows"); // rows of port ctrl-a/P0
        QTest::addColumn<std::vector<std::uint64_t>>("lamps");
        QTest::addColumn<std::vector<int>>("lines");
        QTest::addColumn<QStringList>("controllers");
        QTest::newRow("unassigned group")
            << QStringList{"unassigned"} << QList<int>{} << std::vector<std::uint64_t>{4, 5, 6, 7, 8, 9}
            << std::vector<int>{2, 3} << QStringList{};
        QTest::newRow("controller and its port, each lamp once")
            << QStringList{"ctrl-a", "ctrl-a/P0"} << QList<int>{} << std::vector<std::uint64_t>{1, 2, 3, 4, 5}
            << std::vector<int>{1} << QStringList{"ctrl-a"};
        // Rows 3 and 1 are lamps 4 and 2. The result is {2, 4}, so it does not follow the order of
        // selection. A lamp row also reports the controller it belongs to.
        QTest::newRow("part of a line is no line")
            << QStringList{} << QList<int>{3, 1} << std::vector<std::uint64_t>{2, 4} << std::vector<int>{}
            << QStringList{"ctrl-a"};
        QTest::newRow("two controllers in project order")
            << QStringList{"ctrl-b", "Line/3", "ctrl-a/P1"} << QList<int>{} << std::vector<std::uint64_t>{8, 9}
            << std::vector<int>{3} << QStringList{"ctrl-a", "ctrl-b"};
    }

    void selectionSelectsLampsOnTheCanvas()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, lampRows);
        QFETCH(std::vector<std::uint64_t>, lamps);
        QFETCH(std::vector<int>, lines);
        QFETCH(QStringList, controllers);
        QVERIFY(load(mixedProject));
        tree().expandItem(node("ctrl-a"));
        tree().expandItem(node("ctrl-a/P0"));
        for (const QString& key : keys)
            node(key)->setSelected(true);
        for (const int row : lampRows)
            node("ctrl-a/P0")->child(row)->setSelected(true);
        // The lamps worked out from the tree and those shown on the canvas have to agree, since
        // the selection handler passes the one to the other.
        QCOMPARE(Workbench::selectedTreeLampIds(session(), tree()), lamps);
        QCOMPARE(canvasSelection(), lamps);
        QCOMPARE(work().selectedTreeLineIds(), lines);
        QCOMPARE(work().selectedTreeControllerKeys(), controllers);
    }

    void textsFollowTheLanguage()
    {
        QVERIFY(load(mixedProject));
        // No edit follows, so the switch alone has to renew the texts. Line and controller names
        // come from the project and stay untranslated.
        work().setInterfaceLanguage(true);
        QCOMPARE(outline(tree()),
                 (QStringList{"C1 · VQ-TEST · WS2811", "  P1 · 5/1024 lamps", "    Show lamp order…",
                              "  P2 · 0/300 lamps", "C2 · VQ-TEST · WS2811", "  P1 · 0/1024 lamps",
                              "Unassigned lines · 2", "  Line2 · B · 4 lamps (partly wired, original mapping kept)",
                              "  Line3 · C · 2 lamps (no controller assigned)"}));
        // Looked up after the switch, as items from before it may be gone. The lamp rows are
        // created only now and must take the new language as well.
        tree().expandItem(node("ctrl-a/P0"));
        QVERIFY(node("ctrl-a/P0")->child(0)->toolTip(0).endsWith(QStringLiteral("Coordinates are in project units.")));
        QCOMPARE(tree().headerItem()->text(0), QStringLiteral("Lamp order"));
    }
};

ORVANE_TEST_MAIN(TestProjectTree)
#include "tst_projecttree.moc"
