// Nodes of the project tree without a work area: port captions and capacities, the lamp rows of
// a page with their tooltips (also for route entries that name no lamp, which a valid project
// never holds), remembered node state, and the lamps a selection of nodes stands for.
#include "controllers/ui/ProjectTreeNodes.h"
#include "i18n/UiText.h"
#include "support/DocumentBuilders.h"

#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

// Lets Qt store this vector type in a QVariant, which the data columns and QFETCH need. The macro
// belongs at global scope, ahead of the first use of the type.
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

namespace {

// Makes a tree item with the two roles that controller, port, lamp and page nodes share. The
// parent owns it. Callers add LampId or PageOffset to turn it into a lamp row or a page node.
QTreeWidgetItem* node(QTreeWidgetItem* parent, const QString& key, int port)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{key});
    item->setData(0, treerole::ControllerKey, key);
    item->setData(0, treerole::PortIndex, port);
    return item;
}

} // namespace

// Most checks call the free functions directly with small hand-made documents. The selection and
// node state tests build a bare QTreeWidget, since expansion and selection exist only for items
// that belong to a view.
class TestProjectTreeNodes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portNodeTextShowsWiredAndCapacity_data()
    {
        QTest::addColumn<int>("portCount");
        QTest::addColumn<int>("routes");
        QTest::addColumn<QList<int>>("limits");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::newRow("model capacity") << 2 << 2 << QList<int>{} << 0 << false << "P1 · 3/1024灯";
        // Limits are listed by port, so 300 applies to index 1, which is P2. The 0 before it
        // leaves P1 on the model's 1024, as the next row checks.
        QTest::newRow("own limit") << 2 << 2 << QList<int>{0, 300} << 1 << false << "P2 · 3/300灯";
        QTest::newRow("limit 0 is the model's") << 2 << 2 << QList<int>{0, 300} << 0 << false << "P1 · 3/1024灯";
        // Three routes against two ports: P3 still shows its 3 lamps, with a capacity of 0.
        QTest::newRow("route beyond the port count") << 2 << 3 << QList<int>{} << 2 << false << "P3 · 3/0灯";
        // A negative port count must give a capacity of 0 and not wrap round to a huge unsigned
        // number.
        QTest::newRow("negative port count") << -1 << 1 << QList<int>{} << 0 << false << "P1 · 3/0灯";
        QTest::newRow("english") << 2 << 2 << QList<int>{} << 1 << true << "P2 · 3/1024 lamps";
    }

    void portNodeTextShowsWiredAndCapacity()
    {
        QFETCH(int, portCount);
        QFETCH(int, routes);
        QFETCH(QList<int>, limits);
        QFETCH(int, port);
        QFETCH(bool, english);
        QFETCH(QString, text);
        // Creates the wanted number of empty routes, each of which then receives lamps 1 to 3.
        ControllerRecord record = routedController("c", std::vector<std::vector<std::uint64_t>>(std::size_t(routes)));
        for (auto& route : record.portRoutes)
            route = lampIdRange(1, 3);
        // Set apart from the routes, so that the two numbers can disagree as some rows require.
        record.portCount = portCount;
        for (const int limit : limits)
            record.portLampLimits.push_back(std::uint32_t(limit));
        QCOMPARE(portNodeText(record, std::size_t(port), english), text);
    }

    void pagesHold256Rows_data()
    {
        QTest::addColumn<int>("routeLength");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("firstNumber");
        // When lamps remain after the page, this is the offset plus the rows shown, for example
        // 256 + 256 = 512 in a route of 600.
        QTest::addColumn<int>("nextOffset"); // -1: no more-lamps node
        QTest::newRow("exactly one page") << 256 << 0 << 256 << 1 << -1;
        QTest::newRow("one more than a page") << 257 << 0 << 256 << 1 << 256;
        QTest::newRow("the last lamp") << 257 << 256 << 1 << 257 << -1;
        QTest::newRow("middle page") << 600 << 256 << 256 << 257 << 512;
        // 600 - 512 leaves 88 rows. Numbering runs on through the whole route, so the first of
        // them is 513.
        QTest::newRow("short page") << 600 << 512 << 88 << 513 << -1;
        // An offset equal to the route length gives an empty list, without an extra node.
        QTest::newRow("offset at the end") << 256 << 256 << 0 << 0 << -1;
    }

    void pagesHold256Rows()
    {
        QFETCH(int, routeLength);
        QFETCH(int, offset);
        QFETCH(int, rows);
        QFETCH(int, firstNumber);
        QFETCH(int, nextOffset);
        const ProjectDocument document = documentWithLines({numberedLine(1, std::uint64_t(routeLength), 100)});
        const std::vector<std::uint64_t> route = lampIdRange(100, std::uint64_t(routeLength));
        QList<QTreeWidgetItem*> items =
            lampPageRows(document, QStringLiteral("k"), 3, route, std::uint64_t(offset), "C1", "P4", false);
        // The returned items have no parent, so the caller has to delete them. The guard also does
        // so when a failed QCOMPARE leaves the function early.
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });

        QCOMPARE(items.size(), rows + (nextOffset >= 0 ? 1 : 0));
        if (rows > 0) {
            const QTreeWidgetItem* first = items.front();
            QCOMPARE(first->text(0), QString::number(firstNumber));
            // Lamp ids start at 100 while rows start at 1, so row 257 stands for lamp 356. This
            // catches code that mixes up position and id.
            QCOMPARE(first->data(0, treerole::LampId).toString(), QString::number(100 + firstNumber - 1));
            QCOMPARE(first->data(0, treerole::ControllerKey).toString(), QStringLiteral("k"));
            QCOMPARE(first->data(0, treerole::PortIndex).toInt(), 3);
            // PageOffset marks the more-lamps node and LampId marks a lamp row. A node never
            // carries both here, which is how the two kinds are told apart.
            QVERIFY(!first->data(0, treerole::PageOffset).isValid());
            QCOMPARE(items[rows - 1]->text(0), QString::number(firstNumber + rows - 1));
        }
        if (nextOffset >= 0) {
            const QTreeWidgetItem* more = items.back();
            QCOMPARE(more->text(0), QStringLiteral("更多灯序…"));
            QCOMPARE(more->data(0, treerole::PageOffset).toULongLong(), quint64(nextOffset));
            QCOMPARE(more->data(0, treerole::ControllerKey).toString(), QStringLiteral("k"));
            QCOMPARE(more->data(0, treerole::PortIndex).toInt(), 3);
            QVERIFY(!more->data(0, treerole::LampId).isValid());
        }
    }

    // Lamps found by persistent id, by point id while they have none, first match winning; an
    // entry that names no lamp keeps its dashes and says so.
    void lampRowsResolveTheirLamps()
    {
        // The first two arguments of lamp() are the point id and the persistent id. The second
        // lamp has persistent id 0, meaning none, so route entry 2 finds it by its point id.
        LightGraph first = lampLine(1, {lamp(1, 10, 1.5, -2), lamp(2, 0, 3, 4)});
        first.name = "Arc";
        // Persistent id 10 occurs here again at 99, 99. Those coordinates must not appear, as the
        // line before it matches first.
        LightGraph second = lampLine(2, {lamp(1, 10, 99, 99), lamp(5, 11, 7.125, 8)});
        const ProjectDocument document = documentWithLines({first, second});
        QList<QTreeWidgetItem*> rows =
            lampPageRows(document, "k", 0, {10, 999, 2, 11}, 0, "C1 · M · W", "P1 · 4/9灯", false);
        const auto cleanup = qScopeGuard([&] { qDeleteAll(rows); });
        QCOMPARE(rows.size(), 4);

        const QStringList xs{"1.50", "—", "3.00", "7.13"};
        const QStringList ys{"-2.00", "—", "4.00", "8.00"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows[i]->text(1), xs[i]);
            QCOMPARE(rows[i]->text(2), ys[i]);
            QCOMPARE(rows[i]->textAlignment(1), int(Qt::AlignRight | Qt::AlignVCenter));
            QCOMPARE(rows[i]->textAlignment(2), int(Qt::AlignRight | Qt::AlignVCenter));
            QCOMPARE(rows[i]->toolTip(1), rows[i]->toolTip(0));
            QCOMPARE(rows[i]->toolTip(2), rows[i]->toolTip(0));
        }
        QCOMPARE(rows[1]->toolTip(0), QStringLiteral("灯点信息不可用。"));
        // The unresolved row still carries its id, even though it has no coordinates to show.
        QCOMPARE(rows[1]->data(0, treerole::LampId).toString(), QStringLiteral("999"));
        QVERIFY(rows[0]->toolTip(0).startsWith(QStringLiteral("C1 · M · W · P1 · 4/9灯\n造型: Arc\n")));
        // Lamp 11 lies in the second line, which was given no name, so the tooltip uses the
        // substitute text.
        QVERIFY(rows[3]->toolTip(0).contains(QStringLiteral("造型: 未命名造型")));
    }

    void lampRowToolTipListsTheLamp_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("chinese") << false << "Ring"
                                 << "C2 · VQ · WS · P3 · 1/5灯\n造型: Ring\nX: 0.1  Y: -123456.789012\n"
                                    "设计颜色: #0AFF01  W: 7\n半径: 0.25\n坐标使用工程单位。";
        QTest::newRow("english, unnamed") << true << ""
                                          << "C2 · VQ · WS · P3 · 1/5灯\nGeometry: Unnamed shape\nX: 0.1  "
                                             "Y: -123456.789012\nDesign color: #0AFF01  W: 7\nRadius: 0.25\n"
                                             "Coordinates are in project units.";
    }

    void lampRowToolTipListsTheLamp()
    {
        QFETCH(bool, english);
        QFETCH(QString, name);
        QFETCH(QString, toolTip);
        // The line holds no points. The function describes the point it is handed and does not
        // look it up in the line.
        LightGraph line = lampLine(1, {});
        line.name = name.toStdString();
        // Coordinates are shown with up to six decimals and no trailing zeros: -123456.7890123
        // becomes -123456.789012, while 0.1 stays 0.1.
        LightPoint point = lamp(1, 1, 0.1, -123456.7890123, 0.25);
        // The first three bytes give #0AFF01 and the last value gives W: 7. The 0x80 between them
        // does not appear in the tooltip.
        point.color = Color{0x0a, 0xff, 0x01, 0x80, 7};
        QCOMPARE(lampRowToolTip("C2 · VQ · WS", "P3 · 1/5灯", line, point, english), toolTip);
    }

    void nodeStateIsTakenAndApplied()
    {
        QTreeWidget tree;
        auto* controller = new QTreeWidgetItem(&tree, QStringList{"c"});
        auto* port = new QTreeWidgetItem(controller, QStringList{"p"});
        auto* row = new QTreeWidgetItem(port, QStringList{"1"});
        new QTreeWidgetItem(row, QStringList{"leaf"});
        // The key is stored on the item under NodeKey and then looked up in both sets. "c" is in
        // the first set only, so the controller is expanded but not selected.
        applyTreeNodeState({"c", "c/P0"}, {"c/P0"}, controller, "c");
        applyTreeNodeState({"c", "c/P0"}, {"c/P0"}, port, "c/P0");
        row->setExpanded(true); // a node without a key is never remembered
        QCOMPARE(controller->data(0, treerole::NodeKey).toString(), QStringLiteral("c"));
        QVERIFY(controller->isExpanded());
        QVERIFY(!controller->isSelected());
        QVERIFY(port->isExpanded());
        QVERIFY(port->isSelected());

        // The expanded row is left out of the result because it was never given a key.
        const TreeNodeState state = takeTreeNodeState(tree);
        QCOMPARE(state.expanded, (QSet<QString>{"c", "c/P0"}));
        QCOMPARE(state.selected, (QSet<QString>{"c/P0"}));

        // Applying an empty state collapses and deselects.
        applyTreeNodeState({}, {}, port, "c/P0");
        // State is set in both directions, so a key that is absent from the sets undoes what an
        // earlier call did.
        QVERIFY(!port->isExpanded());
        QVERIFY(!port->isSelected());
    }

    void selectedNodesStandForLamps_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<std::vector<std::uint64_t>>("lamps");
        QTest::addColumn<QStringList>("controllers");
        QTest::newRow("nothing") << QStringList{} << std::vector<std::uint64_t>{} << QStringList{};
        // Port 0 of "b" routes 6, 5, 1; port 1 routes 3. Project lamp order is 1..6, then 7, 8.
        QTest::newRow("port in project order")
            << QStringList{"b/P0"} << std::vector<std::uint64_t>{1, 5, 6} << QStringList{"b"};
        QTest::newRow("controller and its port, each once")
            << QStringList{"b", "b/P0"} << std::vector<std::uint64_t>{1, 3, 5, 6} << QStringList{"b"};
        // The rows are selected as 6, 1 and the result is 1, 6: project order wins over both
        // selection and route order.
        QTest::newRow("lamp rows") << QStringList{"row 6", "row 1"} << std::vector<std::uint64_t>{1, 6}
                                   << QStringList{"b"};
        QTest::newRow("page node stands for nothing")
            << QStringList{"more"} << std::vector<std::uint64_t>{} << QStringList{"b"};
        QTest::newRow("unassigned group: whole lines")
            << QStringList{"unassigned"} << std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8} << QStringList{};
        QTest::newRow("one unassigned line")
            << QStringList{"Line/-3"} << std::vector<std::uint64_t>{7, 8} << QStringList{};
        QTest::newRow("controllers in project order")
            << QStringList{"b", "a"} << std::vector<std::uint64_t>{1, 3, 5, 6} << QStringList{"a", "b"};
        // The key is not in the document, so neither lamps nor a controller are reported for it.
        QTest::newRow("unknown controller") << QStringList{"gone"} << std::vector<std::uint64_t>{} << QStringList{};
    }

    void selectedNodesStandForLamps()
    {
        QFETCH(QStringList, selected);
        QFETCH(std::vector<std::uint64_t>, lamps);
        QFETCH(QStringList, controllers);
        ProjectDocument document =
            documentWithLines({numberedLine(1, 6, 1), numberedLine(-3, 2, 7), numberedLine(4, 0, 100)});
        document.mutableControllers() = {routedController("a", {{}}), routedController("b", {{6, 5, 1}, {3}})};

        QTreeWidget tree;
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        QHash<QString, QTreeWidgetItem*> byName;
        byName["a"] = node(tree.invisibleRootItem(), "a", 0);
        byName["b"] = node(tree.invisibleRootItem(), "b", 0);
        // The controller node and its first port node carry the same key, text and port index.
        // What tells them apart is their place in the tree, so keep port nodes below their
        // controller.
        byName["b/P0"] = node(byName["b"], "b", 0);
        node(byName["b"], "b", 1);
        // Lamp 5 gets no row, yet selecting the port must return it. The lamps of a port therefore
        // come from its route in the document, not from the rows that happen to be loaded.
        for (const std::uint64_t id : {6, 1}) {
            QTreeWidgetItem* row = node(byName["b/P0"], "b", 0);
            row->setData(0, treerole::LampId, QString::number(id));
            byName[QStringLiteral("row %1").arg(id)] = row;
        }
        byName["more"] = node(byName["b/P0"], "b", 0);
        byName["more"]->setData(0, treerole::PageOffset, QVariant::fromValue<quint64>(2));
        byName["gone"] = node(tree.invisibleRootItem(), "gone", 0);
        byName["unassigned"] = new QTreeWidgetItem(&tree, QStringList{"group"});
        // The group is recognised by this key, as it belongs to no controller.
        byName["unassigned"]->setData(0, treerole::NodeKey, QStringLiteral("unassigned"));
        // Line 1 is partly wired (lamps 2 and 4 are not), line -3 not at all, line 4 has no lamps.
        for (const int line : {1, -3, 4}) {
            auto* item = new QTreeWidgetItem(byName["unassigned"], QStringList{"line"});
            // Line ids may be negative but are stored unsigned: -3 becomes 4294967293. Code that
            // reads the role has to convert it back to find the line.
            item->setData(0, treerole::LineId, QVariant::fromValue(std::uint32_t(line)));
            byName[QStringLiteral("Line/%1").arg(line)] = item;
        }

        for (const QString& name : selected)
            byName[name]->setSelected(true);
        // Both functions read the same selection but can differ. The page node gives no lamps and
        // still names controller "b".
        QCOMPARE(lampIdsOfSelectedNodes(document, tree), lamps);
        QCOMPARE(controllerKeysOfSelectedNodes(document, tree), controllers);
    }

    void linesCoveredOnlyWhenWhole()
    {
        const ProjectDocument document = documentWithLines(
            {numberedLine(1, 3, 1), numberedLine(2, 2, 4), numberedLine(3, 0, 9), numberedLine(5, 1, 6)});
        QCOMPARE(linesCoveredBy(document, {1, 2, 3, 4, 6}), (std::vector<int>{1, 5}));
        QCOMPARE(linesCoveredBy(document, {}), std::vector<int>{});
    }
};

ORVANE_TEST_MAIN(TestProjectTreeNodes)
#include "tst_projecttreenodes.moc"
