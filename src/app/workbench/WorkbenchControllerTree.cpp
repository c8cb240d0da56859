// The project tree of the sidebar: controllers, their ports, the lamps of a port loaded a page at
// a time, and the lines not (or not wholly) wired; choosing nodes selects lamps on the canvas and
// sets the current controller and port.
#include "app/workbench/Workbench.h"

#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/ProjectTreeNodes.h"
#include "controllers/PortCapacity.h"
#include "i18n/UiText.h"
#include "model/FlatIdSet.h"
#include "session/ProjectSession.h"
#include "ui_MainWindow.h"

#include <QTreeWidget>

#include <algorithm>

namespace orvane {

// Fills the sidebar tree from the session's document and turns choices made in it into a canvas
// selection and a current controller and port. A rebuild gives a port with lamps a single
// placeholder child; expanding the port or choosing the placeholder swaps it for rows of lamps.
// Nodes carry keys and indexes as item data, and the handlers look the records up again in the
// document, so no node holds a pointer into it. The handlers for the current item and the
// selection do nothing while m_panelRefreshGuard is set, but the expansion handler still runs.
void Workbench::connectProjectTree()
{
    // Before the panels' own connection, so that their refresh sees the new generation.
    connect(m_session, &ProjectSession::documentChanged, this, [this] { ++m_documentGeneration; });
    connect(m_controllerTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onProjectTreeCurrentItem(current); });
    connect(m_controllerTree, &QTreeWidget::itemSelectionChanged, this, &Workbench::onProjectTreeSelection);
    connect(m_controllerTree, &QTreeWidget::itemExpanded, this, &Workbench::onProjectTreeExpanded);
    // Qt emits this signal only while the tree's context menu policy is CustomContextMenu.
    connect(m_controllerTree, &QTreeWidget::customContextMenuRequested, this, &Workbench::showTreeContextMenu);
}

// Throws all nodes away and builds them again in two parts: controllers with their ports, then the
// lines that have lamps on no route. The first part collects the wired ids that the second one
// tests, so their order is fixed. Expansion and selection survive through node keys.
void Workbench::rebuildControllerTree()
{
    // Has to come before clear(), because the state is read from the nodes that are about to go.
    TreeNodeState state = takeTreeNodeState(*m_controllerTree);
    // The newline keeps the two paths apart, as "ab" with "c" would otherwise equal "a" with "bc".
    // When either path changes, the remembered state is dropped: a key such as "Line/3" could
    // match an unrelated line of another project.
    const QString identity = m_session->savePath() + QLatin1Char('\n') + m_session->filePath();
    if (identity != m_treeIdentity) {
        state = {};
        m_treeIdentity = identity;
    }
    m_controllerTree->clear();

    const ProjectDocument& document = m_session->document();
    // A lasting empty list lets the reference below bind without a copy; a temporary in the
    // conditional would make it copy all controllers.
    static const std::vector<ControllerRecord> noControllers;
    const std::vector<ControllerRecord>& controllers = document.controllers ? *document.controllers : noControllers;
    // Falls back to the last controller when the current key matches none. Only the key changes
    // here; m_currentPort keeps its value.
    if (currentControllerIndex() < 0 && !controllers.empty())
        m_currentControllerKey = QString::fromStdString(controllers.back().key);

    const std::vector<int> numbers = controllerDisplayNumbers(controllers);
    std::uint64_t routed = 0;
    for (const ControllerRecord& controller : controllers)
        routed += controller.wiredLampCount();
    FlatIdSet wired{std::size_t(routed)};

    // Nodes are built away from the tree and added in one step each: a tree tells its view about
    // every single insertion and data change, and a project has thousands of ports.
    const QString expandText = translateUiText(QStringLiteral("展开灯序…"), m_uiLanguage);
    QList<QTreeWidgetItem*> controllerNodes;
    controllerNodes.reserve(qsizetype(controllers.size()));
    for (std::size_t c = 0; c < controllers.size(); ++c) {
        const ControllerRecord& controller = controllers[c];
        const QString key = QString::fromStdString(controller.key);
        auto* controllerNode = new QTreeWidgetItem(QStringList{
            QStringLiteral("C%1 · %2 · %3")
                .arg(numbers[c])
                .arg(QString::fromStdString(controller.modelName), QString::fromStdString(controller.chipName))});
        controllerNode->setData(0, treerole::ControllerKey, key);
        // Choosing the controller node itself therefore makes its port 0 current.
        controllerNode->setData(0, treerole::PortIndex, 0);
        for (std::size_t port = 0; port < controller.portRoutes.size(); ++port) {
            const std::vector<std::uint64_t>& route = controller.portRoutes[port];
            for (const std::uint64_t id : route)
                wired.insert(id);
            auto* portNode =
                new QTreeWidgetItem(controllerNode, QStringList{portNodeText(controller, port, m_uiLanguage)});
            portNode->setData(0, treerole::ControllerKey, key);
            portNode->setData(0, treerole::PortIndex, int(port));
            // A port without lamps gets no child and so cannot be expanded. The page offset marks
            // the node as a placeholder and tells which lamp of the route loading starts from.
            if (!route.empty()) {
                auto* placeholder = new QTreeWidgetItem(portNode, QStringList{expandText});
                placeholder->setData(0, treerole::ControllerKey, key);
                placeholder->setData(0, treerole::PortIndex, int(port));
                placeholder->setData(0, treerole::PageOffset, QVariant::fromValue<quint64>(0));
            }
        }
        controllerNodes << controllerNode;
    }
    m_controllerTree->addTopLevelItems(controllerNodes);
    for (QTreeWidgetItem* controllerNode : std::as_const(controllerNodes)) {
        const QString key = controllerNode->data(0, treerole::ControllerKey).toString();
        controllerNode->setFirstColumnSpanned(true);
        // Ports were added in order, so the child index is the port index. Port 2 of a controller
        // with key "a" is remembered as "a/P2".
        for (int port = 0; port < controllerNode->childCount(); ++port) {
            QTreeWidgetItem* portNode = controllerNode->child(port);
            portNode->setFirstColumnSpanned(true);
            if (portNode->childCount() > 0)
                portNode->child(0)->setFirstColumnSpanned(true);
            // A remembered expanded port opens with only its placeholder, so the expansion
            // handler loads its first page.
            applyTreeNodeState(state.expanded, state.selected, portNode,
                               key + QStringLiteral("/P") + QString::number(port));
        }
        applyTreeNodeState(state.expanded, state.selected, controllerNode, key);
    }

    if (!document.graphs)
        return;
    const QString partial = translateUiText(QStringLiteral("（部分接线，保留原映射）"), m_uiLanguage);
    const QString unwired = translateUiText(QStringLiteral("（未分配控制器）"), m_uiLanguage);
    const QString lamps = translateUiText(QStringLiteral("灯"), m_uiLanguage);
    const QString toolTip =
        translateUiText(QStringLiteral("线路身份为 LineId；导入名称不代表已分配的物理控制器。"), m_uiLanguage);
    QList<QTreeWidgetItem*> lineNodes;
    // A line of 10 lamps is left out when all 10 are on a route, marked as partly wired when 4
    // are, and marked as unassigned when none is.
    for (const LightGraph& line : *document.graphs) {
        std::size_t wiredLamps = 0;
        for (const LightPoint& lamp : line.points)
            wiredLamps += wired.contains(lamp.lampId) ? 1 : 0;
        // Also skips a line without lamps.
        if (wiredLamps == line.points.size())
            continue;
        const QString text =
            QStringLiteral("Line%1 · %2 · %3")
                .arg(QString::number(line.id), QString::fromStdString(line.name), QString::number(line.points.size())) +
            lamps;
        auto* lineNode = new QTreeWidgetItem(QStringList{text + (wiredLamps > 0 ? partial : unwired)});
        lineNode->setData(0, treerole::LineId, QVariant::fromValue(std::uint32_t(line.id)));
        // Kept on the node so that the restoring pass below can read the key back without matching
        // nodes to lines again.
        lineNode->setData(0, treerole::NodeKey, QString(QStringLiteral("Line/") + QString::number(line.id)));
        lineNode->setToolTip(0, toolTip);
        lineNodes << lineNode;
    }
    if (lineNodes.isEmpty())
        return;
    auto* group = new QTreeWidgetItem(
        QStringList{translateUiText(QStringLiteral("未分配线路 · %1 路"), m_uiLanguage).arg(lineNodes.size())});
    group->addChildren(lineNodes);
    m_controllerTree->addTopLevelItem(group);
    group->setFirstColumnSpanned(true);
    for (QTreeWidgetItem* lineNode : std::as_const(lineNodes)) {
        lineNode->setFirstColumnSpanned(true);
        applyTreeNodeState(state.expanded, state.selected, lineNode, lineNode->data(0, treerole::NodeKey).toString());
    }
    applyTreeNodeState(state.expanded, state.selected, group, QLatin1String(UnassignedNodeKey));
}

// Puts one page of lamp rows under a port. Offset 0 replaces all children, while any other offset
// replaces only the marker at the end. The route is looked up again by key and port index, so a
// node whose controller or port has gone changes nothing.
void Workbench::loadPortLampRows(QTreeWidgetItem* port, std::uint64_t offset)
{
    if (!port || !port->parent())
        return;
    const ProjectDocument& document = m_session->document();
    const QString key = port->data(0, treerole::ControllerKey).toString();
    const int portIndex = port->data(0, treerole::PortIndex).toInt();
    const ControllerRecord* controller = nullptr;
    if (document.controllers) {
        const std::string wanted = key.toStdString();
        for (const ControllerRecord& record : *document.controllers) {
            if (record.key == wanted) {
                controller = &record;
                break;
            }
        }
    }
    if (!controller || portIndex < 0 || std::size_t(portIndex) >= controller->portRoutes.size())
        return;
    const std::vector<std::uint64_t>& route = controller->portRoutes[std::size_t(portIndex)];
    // An offset equal to the route's length still passes: for 5 lamps, 5 goes on and 6 returns.
    if (route.size() < offset)
        return;

    // Removing nodes can move the current item or change the selection, and the guard keeps those
    // handlers quiet. Each exit restores the earlier value instead of false, so a call made inside
    // a guarded refresh does not lift the outer guard.
    const bool wasRefreshing = std::exchange(m_panelRefreshGuard, true);
    if (offset != 0) {
        // The last child must be the marker for exactly this offset. Otherwise a repeated request
        // for a page already loaded would add its rows twice.
        QTreeWidgetItem* last = port->childCount() > 0 ? port->child(port->childCount() - 1) : nullptr;
        const QVariant lastOffset = last ? last->data(0, treerole::PageOffset) : QVariant();
        if (!lastOffset.isValid() || lastOffset.toULongLong() != offset) {
            m_panelRefreshGuard = wasRefreshing;
            return;
        }
        // takeChild() only detaches the item, so it must be deleted here. It can be the very item
        // that onProjectTreeCurrentItem() was called with.
        delete port->takeChild(port->childCount() - 1);
    } else {
        qDeleteAll(port->takeChildren());
    }

    const QList<QTreeWidgetItem*> rows =
        lampPageRows(document, key, portIndex, route, offset, port->parent()->text(0), port->text(0), m_uiLanguage);
    port->addChildren(rows);
    // Spanning needs the item in its tree.
    if (!rows.isEmpty() && rows.back()->data(0, treerole::PageOffset).isValid())
        rows.back()->setFirstColumnSpanned(true);
    m_panelRefreshGuard = wasRefreshing;
}

std::vector<std::uint64_t> Workbench::selectedTreeLampIds(const ProjectSession& session, const QTreeWidget& tree)
{
    return lampIdsOfSelectedNodes(session.document(), tree);
}

// Goes by way of the lamps of the chosen nodes, so controller, port and lamp nodes count as well
// as line nodes.
std::vector<int> Workbench::selectedTreeLineIds() const
{
    return linesCoveredBy(m_session->document(), selectedTreeLampIds(*m_session, *m_controllerTree));
}

QStringList Workbench::selectedTreeControllerKeys() const
{
    return controllerKeysOfSelectedNodes(m_session->document(), *m_controllerTree);
}

// Tells the kinds of node apart by their data, in this order: no controller key (nothing to do),
// page marker, single lamp, and lastly port or controller.
void Workbench::onProjectTreeCurrentItem(QTreeWidgetItem* current)
{
    if (m_panelRefreshGuard || !current)
        return;
    const QString key = current->data(0, treerole::ControllerKey).toString();
    if (key.isEmpty())
        return;
    // Must precede the lookups below, which use currentControllerIndex() and m_currentPort instead
    // of the node's data.
    setCurrentController(key, current->data(0, treerole::PortIndex).toInt());

    const QVariant pageOffset = current->data(0, treerole::PageOffset);
    // Loading the page can delete current, so nothing may use it after that call.
    if (pageOffset.isValid()) {
        if (current->parent())
            loadPortLampRows(current->parent(), pageOffset.toULongLong());
        return;
    }
    LightCanvasWidget* canvas = m_form->canvasWidget;
    bool isNumber = false;
    // A node without a lamp id gives an empty text, which fails to parse; an id of 0 is treated
    // the same way.
    const std::uint64_t lampId = current->data(0, treerole::LampId).toString().toULongLong(&isNumber);
    if (isNumber && lampId != 0) {
        canvas->setSelection({lampId}, true);
        return;
    }
    std::vector<PointId> lamps;
    // If the controller or port is not found, the list stays empty and the canvas selection is
    // replaced with nothing.
    const int index = currentControllerIndex();
    if (index >= 0) {
        const ControllerRecord& controller = (*m_session->document().controllers)[std::size_t(index)];
        // A port has a parent and yields its own route. A controller is top-level and yields all
        // its routes in port order, so routes of 3 and 2 lamps select 5.
        if (current->parent()) {
            if (std::size_t(m_currentPort) < controller.portRoutes.size())
                lamps = controller.portRoutes[std::size_t(m_currentPort)];
        } else {
            for (const std::vector<std::uint64_t>& route : controller.portRoutes)
                lamps.insert(lamps.end(), route.begin(), route.end());
        }
    }
    canvas->setSelection(lamps, false);
}

void Workbench::onProjectTreeSelection()
{
    if (m_panelRefreshGuard)
        return;
    m_form->canvasWidget->setSelection(selectedTreeLampIds(*m_session, *m_controllerTree), false);
}

// Acts only when the sole child carries a page offset, as the placeholder does, so reopening a
// port that already shows several rows does not load it again.
void Workbench::onProjectTreeExpanded(QTreeWidgetItem* item)
{
    // Not guarded: a rebuild re-expands remembered ports, and they must show their first page.
    if (item && item->parent() && item->childCount() == 1 && item->child(0)->data(0, treerole::PageOffset).isValid())
        loadPortLampRows(item, 0);
}

} // namespace orvane
