// The canvas's signals in the work area: gestures (handed to the drawing tool), keys and lamp
// drags, and the delete shortcuts of the project tree.
#include "app/workbench/Workbench.h"

#include "app/canvas/LightCanvasWidget.h"
#include "controllers/ui/ProjectTreePanel.h"
#include "layout/LampSelectionEdit.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTreeWidget>


namespace orvane {

void Workbench::connectCanvasHandlers()
{
    LightCanvasWidget* canvas = m_form->canvasWidget;
    connect(canvas, &LightCanvasWidget::worldGesture, this, &Workbench::canvasGesture);
    connect(canvas, &LightCanvasWidget::canvasKeyPressed, this, &Workbench::onCanvasKey);
    connect(canvas, &LightCanvasWidget::moveSelectedRequested, this, &Workbench::onCanvasDrag);
    addDeleteShortcut(Qt::Key_Delete);
    addDeleteShortcut(Qt::Key_Backspace);
}

void Workbench::addDeleteShortcut(int key)
{
    auto* shortcut = new QShortcut(QKeySequence(key), m_projectTree->tree());
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, &Workbench::onDeleteShortcut);
}

void Workbench::onDeleteShortcut()
{
    if (m_workspaceMode == 0 && !m_form->canvasWidget->selectedIds().empty())
        execute(ActionCode::Delete);
}

void Workbench::onCanvasKey(int key)
{
    switch (key) {
    case Qt::Key_Escape:
        cancelShapeDraft();
        break;
    case Qt::Key_Delete:
        onDeleteShortcut();
        break;
    default: // Return and Enter
        finishDrawingIfComplete();
        break;
    }
}

void Workbench::onCanvasDrag(const std::vector<std::uint64_t>& ids, double dx, double dy)
{
    if (m_workspaceMode != 0 || ids.empty())
        return;
    const bool moved = runDocumentEdit(QStringLiteral("拖动灯 / 组"), [&](ProjectDocument& document) {
        return transformSelectedLamps(document, ids, false, false, dx, dy, 0);
    });
    if (moved)
        m_form->canvasWidget->setSelection(ids, false);
}

} // namespace orvane
