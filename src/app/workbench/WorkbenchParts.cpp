// The work area's side of its parts: what a part reaches through the work-area context, and the
// work area's own functions that hand over to the part now holding the logic.
#include "app/workbench/Workbench.h"

#include "app/MainWindowForm.h"
#include "app/canvas/LightCanvasWidget.h"
#include "controllers/ui/ProjectTreePanel.h"
#include "layout/ui/LayerPanel.h"
#include "session/ui/StatusLine.h"

#include <QMainWindow>

namespace orvane {

// Forwards requests to the object that holds the answer: the lamp selection to the canvas, tree
// queries and dialogs to the project tree panel, layer actions to the layer panel. The functions
// test no pointer and no argument, so the form, its canvas and both panels must exist before a
// call. Only the start of an image calibration does work here, setting the calibration fields and
// the canvas state itself.
QWidget* Workbench::dialogParent() const
{
    return m_mainWindow;
}

std::vector<std::uint64_t> Workbench::selectedLamps() const
{
    return m_form->canvasWidget->selectedIds();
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

// Works on the session and tree passed in, not on m_session or the panel's own tree.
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

// Hands out a reference, not a copy, so it is valid no longer than the list behind it.
const std::vector<LightGraph>& Workbench::copiedLines() const
{
    return m_projectTree->copiedLines();
}

// Design layer panel -----------------------------------------------------------------------------

QPushButton* Workbench::addLayerButton(QWidget* panel, QObject* context, QHBoxLayout* row, const QString& caption,
                                       const QString& objectName, std::function<void()> handler)
{
    return LayerPanel::addButton(panel, context, row, caption, objectName, std::move(handler));
}

void Workbench::refreshLayerControls()
{
    // Separate from the full panel pass, which calls refreshList instead.
    m_layerPanel->refreshControls();
}

void Workbench::addLampLayer()
{
    m_layerPanel->addLampLayer();
}

void Workbench::importImage()
{
    m_layerPanel->importImage();
}

void Workbench::activateLampLayer()
{
    m_layerPanel->activateLampLayer();
}

void Workbench::moveSelectedToLayer()
{
    m_layerPanel->moveSelectedToLayer();
}

void Workbench::moveLayer(int delta)
{
    m_layerPanel->moveLayer(delta);
}

void Workbench::deleteLayer()
{
    m_layerPanel->deleteLayer();
}

void Workbench::applyLayerChanges()
{
    m_layerPanel->applyLayerChanges();
}

void Workbench::beginImageCalibration()
{
    m_layerPanel->beginImageCalibration();
}

// Prepares the canvas so that the next click can pick the first calibration point of the given
// layer. The id is stored without a check that such a layer exists.
void Workbench::startImageCalibration(const QString& layerId)
{
    // The reset comes first, so that it deals with the earlier drawing state and cannot undo what
    // is set below.
    resetDrawingState();
    syncToolButtons();
    m_calibrationLayerId = layerId;
    // Step 1 means that the first point is awaited, as the message at the end tells the user.
    m_calibrationStep = 1;
    LightCanvasWidget* canvas = m_form->canvasWidget;
    canvas->setTool(LightCanvasWidget::Tool::Select);
    // Clicks now arrive as world gestures, which pick the calibration points.
    canvas->setDrawingInput(true);
    m_status->showMessage(QStringLiteral("请在底图上选择第一个标定点。"));
}

} // namespace orvane
