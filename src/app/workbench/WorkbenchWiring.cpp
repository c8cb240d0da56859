// Wiring by hand from the wiring family and the controller panel: the selection wired to, taken
// off or moved onto the chosen port, a port reversed, and a controller added from the catalog.
#include "app/workbench/Workbench.h"

#include "app/canvas/LightCanvasWidget.h"
#include "controllers/PortWiringEdits.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"
#include "controllers/ui/ProjectTreeNodes.h"
#include "controllers/ui/ProjectTreePanel.h"

#include <QTreeWidget>

#include <exception>
#include <utility>

namespace orvane {

void Workbench::editWiring(WiringEdit edit)
{
    const std::vector<PointId> ids = m_form->canvasWidget->selectedIds();
    const int controller = currentControllerIndex();
    if (edit != WiringEdit::Unwire && controller < 0) {
        showWarning(QStringLiteral("请先选择目标控制器及端口。"));
        return;
    }
    if (edit == WiringEdit::TransferTail && ids.size() != 1) {
        showWarning(QStringLiteral("请选择一颗灯作为尾段起点，再选择目标端口。"));
        return;
    }
    const auto controllerIndex = std::uint64_t(std::max(controller, 0));
    const auto port = std::uint64_t(m_currentPort);
    runDocumentEdit(QStringLiteral("编辑接线"), [&](ProjectDocument& document) -> std::optional<std::string> {
        switch (edit) {
        case WiringEdit::WireInOrder:
            return wireLampsToPort(document, ids, controllerIndex, port);
        case WiringEdit::ReversePort:
            return reversePortWiring(document, controllerIndex, port);
        case WiringEdit::Unwire:
            return unwireSelectedLamps(document, ids);
        case WiringEdit::TransferTail:
            return transferWiringTail(document, ids.front(), controllerIndex, port);
        }
        return std::nullopt;
    });
}

void Workbench::addCatalogController()
{
    ControllerRecord record;
    try {
        record = controllerFromCatalogSelection();
    } catch (const std::exception& error) {
        showWarning(QString::fromUtf8(error.what()));
        return;
    }
    const bool added = runDocumentEdit(QStringLiteral("增加控制器"),
                                       [&record](ProjectDocument& document) -> std::optional<std::string> {
                                           document.mutableControllers().push_back(record);
                                           return std::nullopt;
                                       });
    if (!added)
        return;
    setCurrentController(QString::fromStdString(record.key), 0);
    // The edit's own refresh ran before the new controller was the chosen one.
    refreshProjectTree();
    highlightWiringTarget();
}

void Workbench::highlightWiringTarget()
{
    QTreeWidget* tree = m_projectTree->tree();
    QTreeWidgetItem* target = nullptr;
    for (int c = 0; c < tree->topLevelItemCount() && !target; ++c) {
        QTreeWidgetItem* controller = tree->topLevelItem(c);
        if (controller->data(0, treerole::ControllerKey).toString() != m_currentControllerKey)
            continue;
        for (int p = 0; p < controller->childCount() && !target; ++p) {
            QTreeWidgetItem* port = controller->child(p);
            if (port->data(0, treerole::PortIndex).toInt() == m_currentPort)
                target = port;
        }
    }
    if (!target || (tree->currentItem() == target && tree->selectedItems() == QList<QTreeWidgetItem*>{target}))
        return;
    // The tree's handlers would take the node for a choice of the user's and select its lamps.
    const bool guarded = std::exchange(m_panelRefreshGuard, true);
    tree->setCurrentItem(target, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
    m_panelRefreshGuard = guarded;
    tree->scrollToItem(target);
}

} // namespace orvane
