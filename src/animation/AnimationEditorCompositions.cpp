// The animation editor's composition operations: creating a composition.
#include "animation/AnimationEditorWidget.h"

#include "session/ProjectSession.h"

#include <QInputDialog>
#include <QLineEdit>

namespace orvane {

void AnimationEditorWidget::newComposition()
{
    const auto& authoring = m_session->document().animationAuthoring;
    const std::size_t count = authoring ? authoring->compositions.size() : 0;
    bool accepted = false;
    const QString name = QInputDialog::getText(
                             this, pickLanguageText(m_english, "新建动画", "New animation"),
                             pickLanguageText(m_english, "名称", "Name"), QLineEdit::Normal,
                             pickLanguageText(m_english, "动画 ", "Animation ") + QString::number(count + 1), &accepted)
                             .trimmed();
    if (!accepted || name.isEmpty())
        return;

    AnimationComposition composition;
    composition.id = makeAnimationId();
    composition.name = name.toStdString();
    composition.revision = 1;
    composition.durationUs = 10'000'000;
    composition.fps = 25;
    QString error;
    const bool ok = m_session->editDocument(
        pickLanguageText(m_english, "新建动画", "New animation"),
        [&composition](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableAnimationAuthoring().compositions.push_back(composition);
            return std::nullopt;
        },
        &error, true);
    if (!ok) {
        showMessage(error);
        return;
    }
    selectComposition(composition.id);
}

} // namespace orvane
