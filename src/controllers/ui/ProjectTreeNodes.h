// Nodes of the project tree: the item data roles they carry, their remembered expanded and
// selected state, and the lamps a selection of them stands for.
#pragma once

#include "model/ProjectDocument.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

// Item data of column 0, counted from Qt::UserRole.
namespace treerole {
inline constexpr int ControllerKey = 256; // controller, port, placeholder, lamp row and page nodes
inline constexpr int PortIndex = 257;     // int; 0 on a controller
inline constexpr int LampId = 258;        // persistent lamp id as decimal text (lamp rows)
inline constexpr int PageOffset = 259;    // quint64: the placeholder (0) and the more-lamps node
inline constexpr int LineId = 260;        // unsigned int (unassigned lines)
inline constexpr int NodeKey = 261;       // text identifying a node across rebuilds
} // namespace treerole

inline constexpr const char* UnassignedNodeKey = "unassigned";

// Node keys of the expanded and of the selected nodes of a tree.
struct TreeNodeState {
    QSet<QString> expanded;
    QSet<QString> selected;
};

// Walks every item of `tree` in pre-order; nodes without a key are not remembered.
TreeNodeState takeTreeNodeState(const QTreeWidget& tree);

// Stores `key` as the item's node key, then expands the item exactly when the key is in
// `expanded` and selects it exactly when the key is in `selected`.
void applyTreeNodeState(const QSet<QString>& expanded, const QSet<QString>& selected, QTreeWidgetItem* item,
                        const QString& key);

// The persistent lamp ids the selected nodes of `tree` stand for, in project lamp order, each
// once. Page nodes stand for nothing.
std::vector<std::uint64_t> lampIdsOfSelectedNodes(const ProjectDocument& document, const QTreeWidget& tree);

// Ids of the lines that have lamps and all of whose lamps are among `lampIds`, in project order.
std::vector<int> linesCoveredBy(const ProjectDocument& document, const std::vector<std::uint64_t>& lampIds);

// The controller keys of the selected nodes that name a project controller, in project order.
QStringList controllerKeysOfSelectedNodes(const ProjectDocument& document, const QTreeWidget& tree);

// Lamp rows a port shows at a time.
inline constexpr std::uint64_t LampRowsPerPage = 256;

// "P<n> · <wired>/<capacity>" and the translated "灯"; a route at or beyond the port count has
// capacity 0.
QString portNodeText(const ControllerRecord& controller, std::size_t port, bool english);

// The lamp rows of route positions `offset` up to the end of that page and, when the route goes
// on, the more-lamps node carrying the next page's offset. The items belong to no tree yet.
// A route entry that names no lamp of the project gives a row with dashes and a notice.
QList<QTreeWidgetItem*> lampPageRows(const ProjectDocument& document, const QString& controllerKey, int port,
                                     const PortRoute& route, std::uint64_t offset, const QString& controllerText,
                                     const QString& portText, bool english);

// The multi-line tooltip of a lamp row: the port's place, the lamp's line name, position,
// design colour, radius, and that coordinates are in project units.
QString lampRowToolTip(const QString& controllerText, const QString& portText, const LightGraph& line,
                       const LightPoint& lamp, bool english);

} // namespace orvane
