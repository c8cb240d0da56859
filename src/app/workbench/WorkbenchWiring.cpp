// Wiring by hand from the wiring family and the controller panel: the selection wired to, taken
// off or moved onto the chosen port, a port reversed, and a controller added from the catalog.
#include "app/workbench/Workbench.h"

#include "app/canvas/LightCanvasWidget.h"
#include "controllers/PortWiringEdits.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"
#include "controllers/ui/ProjectTreePanel.h"

#include <exception>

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
    m_projectTree->highlightPort(m_currentControllerKey, m_currentPort);
}

} // namespace orvane
