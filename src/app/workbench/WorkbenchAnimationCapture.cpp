// The composite capture bar's button and the animation editor's capture result.
#include "app/workbench/Workbench.h"

#include "animation/AnimationEditorWidget.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QComboBox>
#include <QListWidget>
#include <QToolButton>

namespace orvane {

// Meant to run once: a second call would connect the button again, and each click would capture
// twice.
void Workbench::connectCaptureHandlers()
{
    if (auto* capture = m_captureBar->findChild<QToolButton*>(QStringLiteral("CompositeCaptureAnimation")))
        connect(capture, &QToolButton::clicked, this, &Workbench::captureAnimationToComposite);
}

void Workbench::captureAnimationToComposite()
{
    // With nothing chosen the item data is empty, and so is the id.
    const std::string id = m_compositeChoice->currentData(Qt::UserRole).toString().toStdString();
    if (id.empty()) {
        showWarning(QStringLiteral("请先在动画区创建动画。"));
        return;
    }
    // The capture runs through the editor, built here when its workspace was never opened.
    AnimationEditorWidget* editor = animationEditor();
    // The composition is selected again only when the editor shows a different one.
    if (editor->currentCompositionId() != id)
        editor->selectComposition(id);
    editor->captureToComposite();
}

void Workbench::showCapturedEffect(quint64 effectId)
{
    // The id is turned into a position, so the combo box must list the effects in document order.
    const std::vector<EffectRecord>& effects = m_session->document().effects;
    for (std::size_t index = 0; index < effects.size(); ++index) {
        if (effects[index].id != effectId)
            continue;
        m_form->effectComboBox->setCurrentIndex(int(index));
        // Comes after the effect change, so that the count belongs to the new effect's frames.
        if (m_form->frameListWidget->count() > 0)
            m_form->frameListWidget->setCurrentRow(0);
        break;
    }
    // Runs even when no effect has this id.
    setWorkspaceMode(2);
}

} // namespace orvane
