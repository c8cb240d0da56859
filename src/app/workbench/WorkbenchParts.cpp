// The work area's side of its parts: what a part reaches through the work-area context, and the
// work area's own functions that hand over to the part now holding the logic.
#include "app/workbench/Workbench.h"

#include "app/MainWindowForm.h"
#include "app/canvas/LightCanvasWidget.h"
#include "controllers/ui/ProjectTreePanel.h"

#include <QMainWindow>

namespace orvane {

QWidget* Workbench::dialogParent() const
{
    return m_mainWindow;
}

void Workbench::selectLamps(const std::vector<std::uint64_t>& lampIds, bool focus)
{
    m_form->canvasWidget->setSelection(lampIds, focus);
}

// Project tree ---------------------------------------------------------------------------------

void Workbench::loadPortLampRows(QTreeWidgetItem* port, std::uint64_t offset)
{
    m_projectTree->loadPortLampRows(port, offset);
}

std::vector<std::uint64_t> Workbench::selectedTreeLampIds(const ProjectSession& session, const QTreeWidget& tree)
{
    return ProjectTreePanel::selectedLampIds(session, tree);
}

std::vector<int> Workbench::selectedTreeLineIds() const
{
    return m_projectTree->selectedLineIds();
}

QStringList Workbench::selectedTreeControllerKeys() const
{
    return m_projectTree->selectedControllerKeys();
}

void Workbench::showTreeContextMenu(const QPoint& position)
{
    m_projectTree->showContextMenu(position);
}

void Workbench::showControllerMapping(bool conversion)
{
    m_projectTree->showControllerMapping(conversion);
}

void Workbench::showPortCapacityDialog()
{
    m_projectTree->showPortCapacityDialog();
}

const std::vector<LightGraph>& Workbench::copiedLines() const
{
    return m_projectTree->copiedLines();
}

} // namespace orvane
