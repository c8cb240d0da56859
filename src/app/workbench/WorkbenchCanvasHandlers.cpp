// The canvas's signals in the work area: gestures, keys and lamp drags, the delete shortcuts of
// the project tree, and the picking of the two calibration points of a reference image.
#include "app/workbench/Workbench.h"
#include "session/ui/StatusLine.h"

#include "app/canvas/LightCanvasWidget.h"
#include "controllers/ui/ProjectTreePanel.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/DesignLayerEdit.h"
#include "layout/LampSelectionEdit.h"
#include "layout/ReferenceImageLayer.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QShortcut>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace orvane {

// Turns the light canvas's signals into work-area actions and document edits. Gestures go to
// canvasGesture, keys either drop or finish the shape draft or delete, and a drag becomes one
// document edit that moves the dragged lamps. Delete and Backspace in the project tree share a
// handler with the canvas's Delete key, so the same conditions apply in both places. Calibrating a
// reference image spans several calls, with the step, layer id and first point kept in members
// between clicks.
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
    // The key acts only while the tree or one of its children has the focus, so a Backspace typed
    // in a text field elsewhere deletes nothing.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // Holding the key down deletes once instead of repeating.
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, &Workbench::onDeleteShortcut);
}

void Workbench::onDeleteShortcut()
{
    // Deleting needs the design workspace (mode 0) and a canvas selection; otherwise the key is
    // ignored without a message.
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
    // A drag outside the design workspace, or one that carries no ids, makes no edit.
    if (m_workspaceMode != 0 || ids.empty())
        return;
    const bool moved = runDocumentEdit(QStringLiteral("拖动灯 / 组"), [&](ProjectDocument& document) {
        return transformSelectedLamps(document, ids, false, false, dx, dy, 0);
    });
    // The dragged ids are selected again only when the edit went through; a refused one leaves the
    // selection alone.
    if (moved)
        m_form->canvasWidget->setSelection(ids, false);
}

// Handles one picked point. Step 1 stores it and waits for another; in a later step the point
// completes the pair and the distance is asked for.
void Workbench::pickCalibrationPoint(QPointF point)
{
    LightCanvasWidget* canvas = m_form->canvasWidget;
    const std::string id = m_calibrationLayerId.toStdString();
    const ProjectDocument& document = m_session->document();
    const DesignLayer* layer = nullptr;
    if (document.layerSettings) {
        const auto& layers = document.layerSettings->layers;
        const auto found = std::find_if(layers.begin(), layers.end(),
                                        [&](const DesignLayer& candidate) { return candidate.id == id; });
        if (found != layers.end())
            layer = &*found;
    }
    // Checked on each click, since the layer may have been removed, locked or hidden after the
    // first point. Failing here ends the calibration and gives the canvas back its normal input.
    if (!layer || m_workspaceMode != 0 || layer->kind != DesignLayer::ReferenceImageKind || layer->locked ||
        !layer->visible) {
        m_calibrationStep = 0;
        canvas->setDrawingInput(false);
        m_status->showFailure(QStringLiteral("标定已取消：底图不可编辑。"));
        return;
    }
    // A click outside the image keeps the current step, so the user can simply click again.
    if (!referenceImagePixelAt(*layer, point.x(), point.y())) {
        m_status->showFailure(QStringLiteral("请在底图内选择标定点。"));
        return;
    }
    if (m_calibrationStep == 1) {
        m_calibrationFirstPoint = point;
        m_calibrationStep = 2;
        m_status->showMessage(QStringLiteral("请选择第二个标定点。"));
        return;
    }

    // Reset before the dialog opens, so cancelling it or typing a bad distance ends the
    // calibration and both points must be picked anew.
    m_calibrationStep = 0;
    canvas->setDrawingInput(false);
    bool accepted = false;
    const QString text =
        QInputDialog::getText(m_mainWindow, translateUiText(QStringLiteral("两点尺寸标定"), m_uiLanguage),
                              translateUiText(QStringLiteral("两点实际距离（与灯距相同单位）"), m_uiLanguage),
                              QLineEdit::Normal, QStringLiteral("100"), &accepted);
    if (!accepted) {
        m_status->showMessage(QStringLiteral("标定已取消。"));
        return;
    }
    bool parsed = false;
    const double distance = text.trimmed().toDouble(&parsed);
    if (!parsed || !std::isfinite(distance) || distance <= 0) {
        showWarning(QStringLiteral("距离必须大于 0。"));
        return;
    }
    const QPointF first = m_calibrationFirstPoint;
    const bool calibrated = runDocumentEdit(QStringLiteral("两点尺寸标定"), [&](ProjectDocument& edited) {
        return calibrateImageLayer(edited, id, first.x(), first.y(), point.x(), point.y(), distance);
    });
    if (calibrated)
        m_status->showMessage(QStringLiteral("底图尺寸已标定。"));
}

} // namespace orvane
