// The project tree of the sidebar: controllers, their ports, the lamps of a port loaded a page at
// a time, and the lines not (or not wholly) wired; choosing nodes selects lamps on the canvas and
// sets the current controller and port.
#include "controllers/ui/ProjectTreePanel.h"

#include "controllers/PortCapacity.h"
#include "controllers/ui/ProjectTreeNodes.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "model/FlatIdSet.h"
#include "model/LineMeasures.h"
#include "model/ParallelTasks.h"
#include "session/ProjectSession.h"
#include "session/ui/WorkAreaContext.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <utility>

namespace orvane {

// Turns the project document into tree nodes and node choices back into canvas selections.
// rebuild() gathers the wired lamp ids, makes controller and port nodes with a placeholder under
// each wired port, and then lists the lines that still have unwired lamps. Expanding a port or
// choosing its placeholder makes loadPortLampRows() swap in the first page, and each more-lamps
// node brings the next. The signal handlers read the item data roles of a node and pass the
// controller, port and lamps to the work area context. Changes the tree makes itself are kept out
// of the selection handlers by echoing().
ProjectTreePanel::ProjectTreePanel(WorkAreaContext& context, CatalogChoice choice, QWidget* parent)
    : QObject(parent)
    , m_context(context)
    , m_choice(std::move(choice))
    , m_tree(new QTreeWidget(parent))
{
    m_tree->setObjectName(QStringLiteral("WorkbenchControllerTree"));
    m_tree->setColumnCount(3);
    m_tree->setProperty("orvaneUiHeaders",
                        QStringList{QStringLiteral("灯序"), QStringLiteral("X"), QStringLiteral("Y")});
    applyUiTextBindings(m_tree);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = m_tree->header();
    // With the last section stretched, the Y column would compete with column 0 for the spare
    // width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentItem(current); });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &ProjectTreePanel::onSelection);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &ProjectTreePanel::onExpanded);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &ProjectTreePanel::showContextMenu);
}

// onCurrentItem() and onSelection() ask this first. rebuild() raises neither member flag, so the
// signals from its clearing and reselecting are held back only while the context reports a refresh
// of the panels.
bool ProjectTreePanel::echoing() const
{
    return m_loadingRows || m_highlighting || m_context.panelsRefreshing();
}

// Looks at the direct children of the controller node only, so lamp rows and placeholders, which
// carry the same port index, cannot match. An unknown key or port leaves the current node and the
// selection as they were.
void ProjectTreePanel::highlightPort(const QString& key, int port)
{
    QTreeWidgetItem* target = nullptr;
    for (int c = 0; c < m_tree->topLevelItemCount() && !target; ++c) {
        QTreeWidgetItem* controller = m_tree->topLevelItem(c);
        if (controller->data(0, treerole::ControllerKey).toString() != key)
            continue;
        for (int p = 0; p < controller->childCount() && !target; ++p) {
            QTreeWidgetItem* node = controller->child(p);
            if (node->data(0, treerole::PortIndex).toInt() == port)
                target = node;
        }
    }
    if (!target || (m_tree->currentItem() == target && m_tree->selectedItems() == QList<QTreeWidgetItem*>{target}))
        return;
    // The tree's handlers would take the node for a choice of the user's and select its lamps.
    const bool highlighting = std::exchange(m_highlighting, true);
    m_tree->setCurrentItem(target, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
    m_highlighting = highlighting;
    // Scrolling also expands a collapsed controller above the port. That reaches onExpanded(),
    // which passes over top-level items, so it needs no flag.
    m_tree->scrollToItem(target);
}

// An empty byte table means that the ids are in the hash set: the dense form holds at least one
// byte, even with nothing routed. An id beyond the table's end is higher than every routed id and
// so is unwired.
bool ProjectTreePanel::isWired(std::uint64_t lampId) const
{
    if (m_wiredBytes.empty())
        return m_wired.contains(lampId);
    return lampId < m_wiredBytes.size() && m_wiredBytes[std::size_t(lampId)] != 0;
}

// The order matters: the node state is read before clear() deletes the items, the wired ids are
// current before lines are counted against them, and expansion and selection are applied only to
// nodes already in the tree.
void ProjectTreePanel::rebuild()
{
    const ProjectSession& session = m_context.session();
    const bool english = m_context.uiLanguage();
    TreeNodeState state = takeTreeNodeState(*m_tree);
    // The line break keeps the two paths apart: "a" with "bc" and "ab" with "c" would otherwise
    // join to the same text. Since the save path is part of it, a changed save path also drops the
    // remembered nodes.
    const QString identity = session.savePath() + QLatin1Char('\n') + session.filePath();
    if (identity != m_identity) {
        state = {};
        m_identity = identity;
    }
    m_tree->clear();

    const ProjectDocument& document = session.document();
    static const std::vector<ControllerRecord> noControllers;
    const std::vector<ControllerRecord>& controllers = document.controllers ? *document.controllers : noControllers;
    // With no current controller the last one in the document is taken, and the current port
    // number is kept.
    if (m_context.currentControllerIndex() < 0 && !controllers.empty())
        m_context.setCurrentController(QString::fromStdString(controllers.back().key), m_context.currentPort());

    const std::vector<int> numbers = controllerDisplayNumbers(controllers);
    // The routed lamps are gathered again only when the wiring changed; an edit of lines alone
    // leaves the controller block, and so the gathered set, as it was.
    const bool rewired = !document.controllers || m_wiredFrom != document.controllers;
    // A document without a controller block comes through here at each rebuild; nothing is routed
    // then, and the result is a single zero byte.
    if (rewired) {
        std::uint64_t routed = 0;
        std::uint64_t highest = 0;
        for (const ControllerRecord& controller : controllers) {
            routed += controller.wiredLampCount();
            for (const PortRoute& route : controller.portRoutes) {
                for (const std::uint64_t id : route)
                    highest = std::max(highest, id);
            }
        }
        // The table stays within a few times what the hash table would take.
        const bool dense = highest <= 4 * routed + 1024;
        // Just one of the two stores is filled. With 1000 routed lamps the limit is 4 * 1000 +
        // 1024 = 5024: a highest id of 5000 gives a table of 5001 bytes, a highest id of 6000 goes
        // to the hash set.
        m_wired.reset(dense ? 0 : std::size_t(routed));
        m_wiredBytes.assign(dense ? std::size_t(highest) + 1 : 0, 0);
        if (dense) {
            std::vector<const PortRoute*> routes;
            for (const ControllerRecord& controller : controllers) {
                for (const PortRoute& route : controller.portRoutes)
                    routes.push_back(&route);
            }
            // The table already has its final size of highest + 1, so each routed id has a byte
            // and the pointer stays valid while the tasks write.
            std::uint8_t* const bytes = m_wiredBytes.data();
            runParallelTasks(routes.size(), threadsForPass(routed), [&](std::size_t r, std::size_t) {
                // Two ports may route one id: both write the same byte, as an atomic store.
                for (const std::uint64_t id : *routes[r])
                    std::atomic_ref<std::uint8_t>(bytes[std::size_t(id)]).store(1, std::memory_order_relaxed);
            });
        } else {
            for (const ControllerRecord& controller : controllers) {
                for (const PortRoute& route : controller.portRoutes) {
                    for (const std::uint64_t id : route)
                        m_wired.insert(id);
                }
            }
        }
        // Holding the block, not just its address, keeps it alive, so a later block cannot appear
        // at the same address and pass for unchanged.
        m_wiredFrom = document.controllers;
        // The memo tells lines apart by their own stamps, which new wiring does not change;
        // without this, unchanged lines would keep counts made against the old wiring.
        m_wiredCounts.forget();
    }

    // Nodes are built away from the tree and added in one step each: a tree tells its view about
    // every single insertion and data change, and a project has thousands of ports.
    const QString expandText = translateUiText(QStringLiteral("展开灯序…"), english);
    QList<QTreeWidgetItem*> controllerNodes;
    controllerNodes.reserve(qsizetype(controllers.size()));
    for (std::size_t c = 0; c < controllers.size(); ++c) {
        const ControllerRecord& controller = controllers[c];
        const QString key = QString::fromStdString(controller.key);
        // The model and chip names go in through one arg() call, so a "%3" inside a model name is
        // not taken for a place marker.
        auto* controllerNode = new QTreeWidgetItem(QStringList{
            QStringLiteral("C%1 · %2 · %3")
                .arg(numbers[c])
                .arg(QString::fromStdString(controller.modelName), QString::fromStdString(controller.chipName))});
        controllerNode->setData(0, treerole::ControllerKey, key);
        controllerNode->setData(0, treerole::PortIndex, 0);
        for (std::size_t port = 0; port < controller.portRoutes.size(); ++port) {
            const PortRoute& route = controller.portRoutes[port];
            auto* portNode = new QTreeWidgetItem(controllerNode, QStringList{portNodeText(controller, port, english)});
            portNode->setData(0, treerole::ControllerKey, key);
            portNode->setData(0, treerole::PortIndex, int(port));
            // A port without lamps gets no child, so there is nothing to expand. The placeholder
            // repeats the key and port because choosing it sets the current controller and port as
            // well.
            if (!route.empty()) {
                auto* placeholder = new QTreeWidgetItem(portNode, QStringList{expandText});
                placeholder->setData(0, treerole::ControllerKey, key);
                placeholder->setData(0, treerole::PortIndex, int(port));
                placeholder->setData(0, treerole::PageOffset, QVariant::fromValue<quint64>(0));
            }
        }
        controllerNodes << controllerNode;
    }
    m_tree->addTopLevelItems(controllerNodes);
    for (QTreeWidgetItem* controllerNode : std::as_const(controllerNodes)) {
        const QString key = controllerNode->data(0, treerole::ControllerKey).toString();
        controllerNode->setFirstColumnSpanned(true);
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
    const QString partial = translateUiText(QStringLiteral("（部分接线，保留原映射）"), english);
    const QString unwired = translateUiText(QStringLiteral("（未分配控制器）"), english);
    const QString lamps = translateUiText(QStringLiteral("灯"), english);
    const QString toolTip =
        translateUiText(QStringLiteral("线路身份为 LineId；导入名称不代表已分配的物理控制器。"), english);
    QList<QTreeWidgetItem*> lineNodes;
    const LightGraphList& lines = *document.graphs;
    // A line counted before (of the same stamp, so unchanged) keeps its count; the others are
    // counted, side by side for a newly opened project.
    const std::vector<std::size_t> wiredCounts = m_wiredCounts.values(lines, [this](const LightGraph& line) {
        // May run for several lines at once, so it only reads the wired ids, which are complete by
        // now.
        std::size_t wiredLamps = 0;
        for (const LightPoint& lamp : line.points)
            wiredLamps += isWired(lamp.lampId) ? 1 : 0;
        return wiredLamps;
    });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LightGraph& line = lines[i];
        const std::size_t wiredLamps = wiredCounts[i];
        // Also skips a line without lamps.
        if (wiredLamps == line.points.size())
            continue;
        const QString text =
            QStringLiteral("Line%1 · %2 · %3")
                .arg(QString::number(line.id), QString::fromStdString(line.name), QString::number(line.points.size())) +
            lamps;
        // For a line of 5 lamps, 0 wired gives the unassigned note and 2 wired the partial one; 5
        // wired was skipped above.
        auto* lineNode = new QTreeWidgetItem(QStringList{text + (wiredLamps > 0 ? partial : unwired)});
        lineNode->setData(0, treerole::LineId, QVariant::fromValue(std::uint32_t(line.id)));
        // Lines are remembered by id, so a renamed line or a changed lamp count keeps its expanded
        // and selected state.
        lineNode->setData(0, treerole::NodeKey, QString(QStringLiteral("Line/") + QString::number(line.id)));
        lineNode->setToolTip(0, toolTip);
        lineNodes << lineNode;
    }
    if (lineNodes.isEmpty())
        return;
    auto* group = new QTreeWidgetItem(
        QStringList{translateUiText(QStringLiteral("未分配线路 · %1 路"), english).arg(lineNodes.size())});
    // The lines join the group before the group joins the tree, which makes it one insertion for
    // the view.
    group->addChildren(lineNodes);
    m_tree->addTopLevelItem(group);
    group->setFirstColumnSpanned(true);
    for (QTreeWidgetItem* lineNode : std::as_const(lineNodes)) {
        lineNode->setFirstColumnSpanned(true);
        applyTreeNodeState(state.expanded, state.selected, lineNode, lineNode->data(0, treerole::NodeKey).toString());
    }
    // The key is fixed because the group's text changes with the number of lines and the language.
    applyTreeNodeState(state.expanded, state.selected, group, QLatin1String(UnassignedNodeKey));
}

// Offset 0 replaces all children of the port; a later offset appends. A route of 600 lamps loads
// as positions 0 to 255, 256 to 511 and 512 to 599, with more-lamps nodes carrying 256 and 512 in
// between. The record is looked up by key each time, so a node whose controller or port is gone
// from the document changes nothing.
void ProjectTreePanel::loadPortLampRows(QTreeWidgetItem* port, std::uint64_t offset)
{
    if (!port || !port->parent())
        return;
    const ProjectDocument& document = m_context.session().document();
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
    const PortRoute& route = controller->portRoutes[std::size_t(portIndex)];
    if (route.size() < offset)
        return;

    // Raised before any child is removed: deleting the current node makes the tree move on to
    // another one, which would otherwise count as a choice and select lamps.
    const bool wasLoading = std::exchange(m_loadingRows, true);
    if (offset != 0) {
        QTreeWidgetItem* last = port->childCount() > 0 ? port->child(port->childCount() - 1) : nullptr;
        const QVariant lastOffset = last ? last->data(0, treerole::PageOffset) : QVariant();
        // Only the more-lamps node at the end may be continued, and only from its own offset. A
        // second request for 256, when the last node already carries 512, ends here instead of
        // adding the same rows twice.
        if (!lastOffset.isValid() || lastOffset.toULongLong() != offset) {
            m_loadingRows = wasLoading;
            return;
        }
        delete port->takeChild(port->childCount() - 1);
    } else {
        qDeleteAll(port->takeChildren());
    }

    const QList<QTreeWidgetItem*> rows = lampPageRows(document, key, portIndex, route, offset, port->parent()->text(0),
                                                      port->text(0), m_context.uiLanguage());
    port->addChildren(rows);
    // Spanning needs the item in its tree.
    if (!rows.isEmpty() && rows.back()->data(0, treerole::PageOffset).isValid())
        rows.back()->setFirstColumnSpanned(true);
    m_loadingRows = wasLoading;
}

std::vector<std::uint64_t> ProjectTreePanel::selectedLampIds(const ProjectSession& session, const QTreeWidget& tree)
{
    return lampIdsOfSelectedNodes(session.document(), tree);
}

// Goes by lamps, not by line nodes, so a line also counts when the selected nodes only together
// cover all its lamps.
std::vector<int> ProjectTreePanel::selectedLineIds() const
{
    const ProjectSession& session = m_context.session();
    return linesCoveredBy(session.document(), selectedLampIds(session, *m_tree));
}

QStringList ProjectTreePanel::selectedControllerKeys() const
{
    return controllerKeysOfSelectedNodes(m_context.session().document(), *m_tree);
}

void ProjectTreePanel::onCurrentItem(QTreeWidgetItem* current)
{
    if (echoing() || !current)
        return;
    const QString key = current->data(0, treerole::ControllerKey).toString();
    // The unassigned group and its lines carry no controller key, so they leave the current
    // controller and port alone; their lamps are selected through onSelection().
    if (key.isEmpty())
        return;
    m_context.setCurrentController(key, current->data(0, treerole::PortIndex).toInt());

    const QVariant pageOffset = current->data(0, treerole::PageOffset);
    if (pageOffset.isValid()) {
        // Loading can delete the very node `current` points to. The offset was copied out
        // beforehand, and nothing may read `current` after this call.
        if (current->parent())
            loadPortLampRows(current->parent(), pageOffset.toULongLong());
        return;
    }
    bool isNumber = false;
    // Port and controller nodes have no lamp id; their empty text fails to parse, and they go on
    // to the whole-route choice below.
    const std::uint64_t lampId = current->data(0, treerole::LampId).toString().toULongLong(&isNumber);
    if (isNumber && lampId != 0) {
        m_context.selectLamps({lampId}, true);
        return;
    }
    std::vector<PointId> lamps;
    const int index = m_context.currentControllerIndex();
    if (index >= 0) {
        const ControllerRecord& controller = (*m_context.session().document().controllers)[std::size_t(index)];
        const int port = m_context.currentPort();
        // A node with a parent stands for its one port, a top-level controller for all its ports,
        // joined in port order. A negative port becomes a huge unsigned number and fails the range
        // check, leaving the list empty.
        if (current->parent()) {
            if (std::size_t(port) < controller.portRoutes.size())
                lamps = controller.portRoutes[std::size_t(port)].ids();
        } else {
            for (const PortRoute& route : controller.portRoutes)
                lamps.insert(lamps.end(), route.begin(), route.end());
        }
    }
    m_context.selectLamps(lamps, false);
}

// Resolves the whole selection, not just the node that changed, so several nodes chosen together
// select the lamps of all of them.
void ProjectTreePanel::onSelection()
{
    if (echoing())
        return;
    m_context.selectLamps(selectedLampIds(m_context.session(), *m_tree), false);
}

// A lone child with a page offset marks a port not loaded yet. Once rows are in, collapsing and
// reopening keeps the pages already loaded; a port with a single lamp also has one child, but that
// row carries no offset.
void ProjectTreePanel::onExpanded(QTreeWidgetItem* item)
{
    // Not guarded: a rebuild re-expands remembered ports, and they must show their first page.
    if (item && item->parent() && item->childCount() == 1 && item->child(0)->data(0, treerole::PageOffset).isValid())
        loadPortLampRows(item, 0);
}

} // namespace orvane
