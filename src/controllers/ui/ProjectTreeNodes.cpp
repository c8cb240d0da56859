// Nodes of the project tree: remembered state, selected lamps and lamp-row tooltips.
#include "controllers/ui/ProjectTreeNodes.h"

#include "i18n/UiText.h"
#include "model/FlatIdSet.h"

#include <QStringList>
#include <QTreeWidget>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

namespace {

// Turns project data into tree rows and tree selections back into project ids, with the data roles
// on column 0 linking the two. Lamp rows carry a controller key, a port and a lamp id, and the
// selection functions read those roles to tell the kinds of node apart. Expanded and selected
// state is collected recursively by node key and can be put back item by item, so a node without a
// key is not remembered. Selected nodes resolve to lamp ids, and a list of lamp ids can in turn be
// reduced to the lines it covers completely.
void collectState(const QTreeWidgetItem* item, TreeNodeState& state)
{
    const QString key = item->data(0, treerole::NodeKey).toString();
    if (!key.isEmpty()) {
        if (item->isExpanded())
            state.expanded.insert(key);
        if (item->isSelected())
            state.selected.insert(key);
    }
    for (int i = 0; i < item->childCount(); ++i)
        collectState(item->child(i), state);
}

// Returns the first record with the key, as a pointer into the document that must not outlive its
// controller list. The result is null for an empty key, a document without controllers or an
// unknown key.
const ControllerRecord* controllerWithKey(const ProjectDocument& document, const QString& key)
{
    if (!document.controllers || key.isEmpty())
        return nullptr;
    const std::string wanted = key.toStdString();
    for (const ControllerRecord& controller : *document.controllers) {
        if (controller.key == wanted)
            return &controller;
    }
    return nullptr;
}

// Both pointers stay null until the lamp is found, and they point into the document, so they hold
// only while it is unchanged.
struct FoundLamp {
    const LightGraph* line = nullptr;
    const LightPoint* lamp = nullptr;
};

// The lamps of one page by id: a lamp is matched by its persistent id, or by its point id while
// it has none; the first match wins, and the scan stops after the line that held the last one.
std::unordered_map<std::uint64_t, FoundLamp> resolvePage(const ProjectDocument& document, const PortRoute& route,
                                                         std::uint64_t begin, std::uint64_t end)
{
    std::unordered_map<std::uint64_t, FoundLamp> found;
    found.reserve(std::size_t(end - begin));
    for (std::uint64_t p = begin; p < end; ++p)
        found.emplace(route[std::size_t(p)], FoundLamp{});
    // Counted from the map and not from the page length, because repeated ids collapse: a page of
    // 5, 5, 9 is missing two lamps. Counting three would keep the scan from ever stopping early.
    std::size_t missing = found.size();
    if (!document.graphs)
        return found;
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& lamp : line.points) {
            const auto entry = found.find(lamp.persistentId());
            if (entry != found.end() && !entry->second.lamp) {
                entry->second = FoundLamp{&line, &lamp};
                --missing;
            }
        }
        if (missing == 0)
            break;
    }
    return found;
}

} // namespace

// Ports are numbered from 0 in the data and from 1 on screen: port 0 with 120 lamps and an
// effective limit of 512 reads "P1 · 120/512" before the unit. A port without a route counts as 0
// lamps.
QString portNodeText(const ControllerRecord& controller, std::size_t port, bool english)
{
    const std::size_t wired = port < controller.portRoutes.size() ? controller.portRoutes[port].size() : 0;
    return QStringLiteral("P%1 · %2/%3").arg(port + 1).arg(wired).arg(controller.effectivePortLimit(port)) +
           translateUiText(QStringLiteral("灯"), english);
}

// Builds one page of lamp rows starting at `offset`, plus a final row when more lamps follow. The
// rows have no parent yet, so the caller has to place them in a tree or delete them.
QList<QTreeWidgetItem*> lampPageRows(const ProjectDocument& document, const QString& controllerKey, int port,
                                     const PortRoute& route, std::uint64_t offset, const QString& controllerText,
                                     const QString& portText, bool english)
{
    QList<QTreeWidgetItem*> rows;
    // An offset at or past the end gives no rows; it also keeps the unsigned `end - offset` below
    // from wrapping around.
    if (offset >= route.size())
        return rows;
    const std::uint64_t end = std::min<std::uint64_t>(offset + LampRowsPerPage, route.size());
    const auto found = resolvePage(document, route, offset, end);
    const QString unavailable = translateUiText(QStringLiteral("灯点信息不可用。"), english);
    const QString dash = QStringLiteral("—");
    constexpr Qt::Alignment numberAlignment = Qt::AlignRight | Qt::AlignVCenter;
    rows.reserve(qsizetype(end - offset) + 1);
    for (std::uint64_t p = offset; p < end; ++p) {
        const std::uint64_t id = route[std::size_t(p)];
        // The number is the position in the whole route, not in the page. The dashes remain if the
        // lamp cannot be found.
        auto* row = new QTreeWidgetItem(QStringList{QString::number(p + 1), dash, dash});
        row->setData(0, treerole::ControllerKey, controllerKey);
        row->setData(0, treerole::PortIndex, port);
        // Stored as text, which the selection code parses back. It is set even for a lamp that was
        // not found, so such a row still identifies its id.
        row->setData(0, treerole::LampId, QString::number(id));
        row->setTextAlignment(1, numberAlignment);
        row->setTextAlignment(2, numberAlignment);
        QString toolTip = unavailable;
        const auto entry = found.find(id);
        if (entry != found.end() && entry->second.lamp) {
            const LightPoint& lamp = *entry->second.lamp;
            row->setText(1, QString::number(lamp.x, 'f', 2));
            row->setText(2, QString::number(lamp.y, 'f', 2));
            toolTip = lampRowToolTip(controllerText, portText, *entry->second.line, lamp, english);
        }
        for (int column = 0; column < 3; ++column)
            row->setToolTip(column, toolTip);
        rows << row;
    }
    if (end < route.size()) {
        auto* more = new QTreeWidgetItem(QStringList{translateUiText(QStringLiteral("更多灯序…"), english)});
        more->setData(0, treerole::ControllerKey, controllerKey);
        more->setData(0, treerole::PortIndex, port);
        // `end` is the first position not shown, so it serves as the offset of the next page. The
        // role also marks this row as something other than a lamp or port.
        more->setData(0, treerole::PageOffset, QVariant::fromValue<quint64>(end));
        rows << more;
    }
    return rows;
}

TreeNodeState takeTreeNodeState(const QTreeWidget& tree)
{
    TreeNodeState state;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        collectState(tree.topLevelItem(i), state);
    return state;
}

// Expansion and selection are applied through the tree widget that owns the item, so the item must
// already be in the tree.
void applyTreeNodeState(const QSet<QString>& expanded, const QSet<QString>& selected, QTreeWidgetItem* item,
                        const QString& key)
{
    item->setData(0, treerole::NodeKey, key);
    item->setExpanded(expanded.contains(key));
    item->setSelected(selected.contains(key));
}

// Works in two stages: the selected nodes are reduced to lamp ids and line ids, then one pass over
// the document gathers the matching lamps. The result is therefore in document order without
// repeats, and ids that the document lacks drop out. The tests in the loop run from the most
// specific kind of node to the most general, and their order matters.
std::vector<std::uint64_t> lampIdsOfSelectedNodes(const ProjectDocument& document, const QTreeWidget& tree)
{
    const QList<QTreeWidgetItem*> items = tree.selectedItems();
    std::vector<std::uint64_t> chosen;
    std::unordered_set<std::uint32_t> chosenLines;
    // One selected controller is enough to stand for many routes; look each key up once.
    std::unordered_map<std::string, const ControllerRecord*> controllers;
    auto controllerOf = [&](const QString& key) {
        const std::string text = key.toStdString();
        const auto found = controllers.find(text);
        if (found != controllers.end())
            return found->second;
        // A failed lookup is cached as null too, so an unknown key is searched for only once.
        return controllers.emplace(text, controllerWithKey(document, key)).first->second;
    };
    auto addRoute = [&chosen](const PortRoute& route) { chosen.insert(chosen.end(), route.begin(), route.end()); };

    for (const QTreeWidgetItem* item : items) {
        // The row for further lamps also carries a controller key and a port; without this test,
        // selecting it would select the whole port.
        if (item->data(0, treerole::PageOffset).isValid())
            continue;
        const QVariant line = item->data(0, treerole::LineId);
        if (line.isValid()) {
            chosenLines.insert(line.toUInt());
            continue;
        }
        // The group of unassigned lines stands for the lines directly beneath it.
        if (item->data(0, treerole::NodeKey).toString() == QLatin1String(UnassignedNodeKey)) {
            for (int i = 0; i < item->childCount(); ++i) {
                const QVariant childLine = item->child(i)->data(0, treerole::LineId);
                if (childLine.isValid())
                    chosenLines.insert(childLine.toUInt());
            }
            continue;
        }
        bool isNumber = false;
        // A node without a lamp id yields empty text, which does not parse, and falls through to
        // the controller test. Lamp rows have to be caught here because they also carry a port,
        // and would otherwise select all its lamps.
        const std::uint64_t lampId = item->data(0, treerole::LampId).toString().toULongLong(&isNumber);
        if (isNumber && lampId != 0) {
            chosen.push_back(lampId);
            continue;
        }
        const ControllerRecord* controller = controllerOf(item->data(0, treerole::ControllerKey).toString());
        if (!controller)
            continue;
        // Of the nodes that get this far, one with a parent is taken as a port and a top-level one
        // as a controller with all its routes.
        if (item->parent()) {
            const int port = item->data(0, treerole::PortIndex).toInt();
            if (port >= 0 && std::size_t(port) < controller->portRoutes.size())
                addRoute(controller->portRoutes[std::size_t(port)]);
        } else {
            for (const PortRoute& route : controller->portRoutes)
                addRoute(route);
        }
    }

    FlatIdSet wanted(chosen.size());
    for (const std::uint64_t id : chosen)
        wanted.insert(id);
    std::vector<std::uint64_t> result;
    if (!document.graphs || (wanted.size() == 0 && chosenLines.empty()))
        return result;
    FlatIdSet given(wanted.size());
    for (const LightGraph& graph : *document.graphs) {
        const bool wholeLine = chosenLines.count(std::uint32_t(graph.id)) > 0;
        for (const LightPoint& point : graph.points) {
            // The insertion comes last so that only matching lamps are recorded, and its result
            // filters repeats: lamp 7, chosen through both its port and its line, is added once.
            // Lamps with id 0 are skipped.
            if (point.lampId != 0 && (wholeLine || wanted.contains(point.lampId)) && given.insert(point.lampId))
                result.push_back(point.lampId);
        }
    }
    return result;
}

// Returns the lines whose lamps are all in the list: with three lamps on a line and two of them
// listed, the line is left out.
std::vector<int> linesCoveredBy(const ProjectDocument& document, const std::vector<std::uint64_t>& lampIds)
{
    std::vector<int> lines;
    if (!document.graphs || lampIds.empty())
        return lines;
    FlatIdSet chosen(lampIds.size());
    for (const std::uint64_t id : lampIds)
        chosen.insert(id);
    for (const LightGraph& graph : *document.graphs) {
        // An empty line would pass the test below without a single lamp being chosen, so it is
        // skipped.
        if (graph.points.empty())
            continue;
        bool all = true;
        for (const LightPoint& point : graph.points) {
            if (!chosen.contains(point.lampId)) {
                all = false;
                break;
            }
        }
        if (all)
            lines.push_back(graph.id);
    }
    return lines;
}

// Returns the keys in the order of the document's controllers, whatever the selection order, and
// drops keys the document does not have.
QStringList controllerKeysOfSelectedNodes(const ProjectDocument& document, const QTreeWidget& tree)
{
    QSet<QString> keys;
    for (const QTreeWidgetItem* item : tree.selectedItems()) {
        // Lamp and paging rows carry the key of their controller, so selecting one of them counts
        // as selecting that controller.
        const QString key = item->data(0, treerole::ControllerKey).toString();
        if (!key.isEmpty())
            keys.insert(key);
    }
    QStringList result;
    if (!document.controllers || keys.isEmpty())
        return result;
    for (const ControllerRecord& controller : *document.controllers) {
        const QString key = QString::fromStdString(controller.key);
        // remove() keeps a key that two records share (an invalid project) from listing twice.
        if (keys.remove(key))
            result << key;
    }
    return result;
}

QString lampRowToolTip(const QString& controllerText, const QString& portText, const LightGraph& line,
                       const LightPoint& lamp, bool english)
{
    // Up to 12 significant digits, so the tooltip shows more than the two decimals in the row:
    // 1234.56789 appears there as 1234.57.
    const auto number = [](double value) { return QString::number(value, 'g', 12); };
    const QString name =
        line.name.empty() ? translateUiText(QStringLiteral("未命名造型"), english) : QString::fromStdString(line.name);
    // Each channel is padded to two hex digits, so 255, 10, 0 gives #FF0A00; without the padding
    // the digits of neighbouring channels would run together.
    const QString colour = QStringLiteral("#%1%2%3")
                               .arg(lamp.color.r, 2, 16, QLatin1Char('0'))
                               .arg(lamp.color.g, 2, 16, QLatin1Char('0'))
                               .arg(lamp.color.b, 2, 16, QLatin1Char('0'))
                               .toUpper();
    const QStringList lines{
        controllerText + QStringLiteral(" · ") + portText,
        translateUiText(QStringLiteral("造型"), english) + QStringLiteral(": ") + name,
        QStringLiteral("X: ") + number(lamp.x) + QStringLiteral("  Y: ") + number(lamp.y),
        translateUiText(QStringLiteral("设计颜色"), english) + QStringLiteral(": ") + colour + QStringLiteral("  W: ") +
            QString::number(lamp.color.w),
        translateUiText(QStringLiteral("半径"), english) + QStringLiteral(": ") + number(lamp.radius),
        translateUiText(QStringLiteral("坐标使用工程单位。"), english),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace orvane
