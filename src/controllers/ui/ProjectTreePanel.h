// The project tree of the work area's sidebar: controllers, their ports, the lamps of a port loaded
// a page at a time and the lines not (or not wholly) wired, with its context menu (copying,
// pasting and deleting lines, batch assignment, model conversion, per-port lamp limits).
#pragma once

#include "model/ControllerRecord.h"
#include "model/FlatIdSet.h"
#include "model/LightGraph.h"
#include "model/LightGraphList.h"
#include "model/LineMeasures.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace orvane {

struct ControllerCatalog;
class ProjectSession;
class WorkAreaContext;

class ProjectTreePanel : public QObject {
    Q_OBJECT
public:
    // The controller choice of the work area's controller form, which the menu's dialogs start
    // from: the catalog, the chosen model's id, and a new record of the chosen model and chip
    // (throws std::invalid_argument like the form's own).
    struct CatalogChoice {
        const ControllerCatalog* catalog = nullptr;
        std::function<std::string()> modelId;
        std::function<ControllerRecord()> record;
    };

    // Builds the tree widget ("WorkbenchControllerTree") as a child of `parent`.
    ProjectTreePanel(WorkAreaContext& context, CatalogChoice choice, QWidget* parent);

    QTreeWidget* tree() const { return m_tree; }

    // Rebuilds the nodes from the session's document, keeping the expanded and selected nodes
    // while the same project is shown.
    void rebuild();
    // Fills a port node with the lamp rows of one page (256 lamps) from `offset` on.
    void loadPortLampRows(QTreeWidgetItem* port, std::uint64_t offset);

    // Lamps the selected nodes of `tree` stand for, in project lamp order, each once.
    static std::vector<std::uint64_t> selectedLampIds(const ProjectSession& session, const QTreeWidget& tree);
    // Lines all of whose lamps are selected, in project order.
    std::vector<int> selectedLineIds() const;
    // Keys of the project controllers the selected nodes belong to, in project order.
    QStringList selectedControllerKeys() const;

    // The menu at a point of the tree's viewport; a right click on an unselected node selects
    // only that node first. Commands act on the nodes selected when the menu opened.
    void showContextMenu(const QPoint& position);
    // Batch assignment of the selected lines (false) or model conversion of the selected
    // controllers (true); the confirmed plan is committed unless the project changed meanwhile.
    void showControllerMapping(bool conversion);
    // The port lamp limits of the current controller, or of the catalog choice's controller in a
    // project without controllers.
    void showPortCapacityDialog();
    // Makes the node of `port` of the controller `key` the tree's current and only selected node
    // (the port new wiring goes to), without taking it for a choice of the user's.
    void highlightPort(const QString& key, int port);
    // Whole lines copied from the tree, in project order; pasting leaves them here.
    const std::vector<LightGraph>& copiedLines() const { return m_copiedLines; }

private:
    void onCurrentItem(QTreeWidgetItem* current);
    void onSelection();
    void onExpanded(QTreeWidgetItem* item);
    void copyLines(const std::vector<int>& lineIds);
    // A selection change the tree makes itself (a refresh of the panels or a page being loaded).
    bool echoing() const;

    WorkAreaContext& m_context;
    CatalogChoice m_choice;
    QTreeWidget* m_tree = nullptr;
    // Save path and file path of the project the tree showed last; another project drops the
    // remembered expanded and selected nodes.
    QString m_identity;
    bool m_loadingRows = false;
    bool m_highlighting = false;
    std::vector<LightGraph> m_copiedLines;
    // What the last rebuild counted, so the next one counts only what changed: the routed lamp
    // ids of the controller block held in m_wiredFrom, and the wired lamps of each line.
    // Held blocks are never written in place, so an unchanged pointer means unchanged content.
    std::shared_ptr<const std::vector<ControllerRecord>> m_wiredFrom;
    // Routed ids mostly run from 1 to about the lamp count: then one byte an id (m_wiredBytes)
    // answers without the hash table's cache miss, and ports mark it side by side; scattered ids
    // use m_wired.
    FlatIdSet m_wired;
    std::vector<std::uint8_t> m_wiredBytes;
    bool isWired(std::uint64_t lampId) const;
    LineMeasureMemo<std::size_t> m_wiredCounts; // of each line, by its stamp
};

} // namespace orvane
