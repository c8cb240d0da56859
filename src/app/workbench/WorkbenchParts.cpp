// The work area's side of its parts: what a part reaches through the work-area context, and the
// work area's own functions that hand over to the part now holding the logic.
#include "app/workbench/Workbench.h"

#include "app/MainWindowForm.h"
#include "app/canvas/LightCanvasWidget.h"
#include "controllers/ui/ProjectTreePanel.h"
#include "app/canvas/CanvasGeometry.h"
#include "layout/ui/CommandLine.h"
#include "layout/ui/DrawingTool.h"
#include "layout/ui/DrawingToolPanel.h"
#include "layout/ui/LayerPanel.h"
#include "session/ProjectSession.h"
#include "session/ui/StatusLine.h"

#include <QMainWindow>

namespace orvane {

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

// Design layer panel -----------------------------------------------------------------------------

QPushButton* Workbench::addLayerButton(QWidget* panel, QObject* context, QHBoxLayout* row, const QString& caption,
                                       const QString& objectName, std::function<void()> handler)
{
    return LayerPanel::addButton(panel, context, row, caption, objectName, std::move(handler));
}

void Workbench::refreshLayerControls()
{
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

void Workbench::startImageCalibration(const QString& layerId)
{
    resetDrawingState();
    syncToolButtons();
    m_drawingTool->startImageCalibration(layerId);
    LightCanvasWidget* canvas = m_form->canvasWidget;
    canvas->setTool(LightCanvasWidget::Tool::Select);
    // Clicks now arrive as world gestures, which pick the calibration points.
    canvas->setDrawingInput(true);
    m_status->showMessage(QStringLiteral("请在底图上选择第一个标定点。"));
}

const QString& Workbench::calibrationLayerId() const
{
    return m_drawingTool->calibrationLayerId();
}

int Workbench::calibrationStep() const
{
    return m_drawingTool->calibrationStep();
}

// Drawing tool and command box ---------------------------------------------------------------

void Workbench::selectShapeKind(int kind)
{
    m_drawingTool->selectShapeKind(kind);
}

void Workbench::updateLampCountLockFields()
{
    if (DrawingToolPanel* panel = m_drawingTool->panel())
        panel->updateLampCountLockFields();
}

double Workbench::updateDrawDirectionFlags()
{
    return m_drawingTool->panel()->updateDrawDirectionFlags();
}

LampShapeParameters Workbench::shapeParametersFromPanel() const
{
    return m_drawingTool->shapeParameters();
}

void Workbench::updateBezierToolHints()
{
    m_drawingTool->updateBezierToolHints();
}

void Workbench::previewShapeDraft()
{
    m_drawingTool->previewShapeDraft();
}

void Workbench::previewBezierDraft()
{
    m_drawingTool->previewBezierDraft();
}

void Workbench::finishDrawingIfComplete()
{
    m_drawingTool->finishDrawingIfComplete();
}

void Workbench::cancelShapeDraft()
{
    m_drawingTool->cancelShapeDraft();
}

void Workbench::onBezierNodeAction(int action)
{
    m_drawingTool->onBezierNodeAction(action);
}

const std::vector<QPointF>& Workbench::shapeDraftPoints() const
{
    return m_drawingTool->shapeDraftPoints();
}

bool Workbench::shapeDraftReady() const
{
    return m_drawingTool->shapeDraftReady();
}

void Workbench::setShapeDraft(std::vector<QPointF> points, bool ready)
{
    m_drawingTool->setShapeDraft(std::move(points), ready);
}

const BezierPath& Workbench::bezierDraft() const
{
    return m_drawingTool->bezierDraft();
}

bool Workbench::matrixDescendingX() const
{
    return m_drawingTool->panel()->matrixDescendingX();
}

bool Workbench::matrixDescendingY() const
{
    return m_drawingTool->panel()->matrixDescendingY();
}

void Workbench::canvasGesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers)
{
    m_drawingTool->canvasGesture(point, phase, modifiers);
}

void Workbench::dragControlPoints(int phase, Qt::KeyboardModifiers modifiers, QPointF point)
{
    m_drawingTool->dragControlPoints(phase, modifiers, point);
}

int Workbench::selectedBezierNode() const
{
    return m_drawingTool->selectedBezierNode();
}

int Workbench::selectedBezierPart() const
{
    return m_drawingTool->selectedBezierPart();
}

bool Workbench::drawingToolActive() const
{
    return m_drawingTool->drawingActive();
}

int Workbench::editedCurveLineId() const
{
    return m_drawingTool->editedCurveLineId();
}

void Workbench::runCommandLine(const QString& text)
{
    m_commandLine->run(text);
}

void Workbench::setDrawingInput(bool on)
{
    m_form->canvasWidget->setDrawingInput(on);
}

void Workbench::showDraftPreview(std::vector<QPointF> lamps, std::vector<QPointF> outline, double lampRadius)
{
    m_form->canvasWidget->setDraftPreview(std::move(lamps), std::move(outline), lampRadius);
}

void Workbench::showDraftPathNodes(std::vector<QPointF> nodes)
{
    m_form->canvasWidget->setDraftPathNodes(std::move(nodes));
}

void Workbench::showBezierDraft(std::optional<BezierPath> draft)
{
    m_form->canvasWidget->setBezierDraft(std::move(draft));
}

double Workbench::canvasZoom() const
{
    return m_form->canvasWidget->zoom();
}

QPointF Workbench::snapToGrid(QPointF point) const
{
    return snapPoint(point, m_session->document().canvas);
}

void Workbench::showActiveTool(ActionCode tool)
{
    m_activeTool = codeNumber(tool);
    syncToolButtons();
}

bool Workbench::copiesWired() const
{
    return copyWiringOptions().mode != CopiedWiringOptions::NoWiring;
}

int Workbench::currentEffectIndex() const
{
    return m_form->currentEffectIndex();
}

} // namespace orvane
