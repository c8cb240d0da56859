// The animation editor's composition operations: creating a composition.
#include "animation/AnimationEditorWidget.h"

#include "session/ProjectSession.h"

#include <QInputDialog>
#include <QLineEdit>

namespace orvane {

// Suggests a numbered name, lets the user change it, and passes a blank composition to
// appendComposition. Cancelling or entering only blanks leaves the document unchanged.
void AnimationEditorWidget::newComposition()
{
    const auto& authoring = m_session->document().animationAuthoring;
    const std::size_t count = authoring ? authoring->compositions.size() : 0;
    bool accepted = false;
    const QString name =
        QInputDialog::getText(this, pickLanguageText(m_english, "新建动画", "New animation"),
                              pickLanguageText(m_english, "名称", "Name"), QLineEdit::Normal,
                              QString::fromStdString(numberedCompositionName(m_english, count)), &accepted)
            .trimmed();
    if (!accepted || name.isEmpty())
        return;

    appendComposition(blankComposition(name.toStdString()), pickLanguageText(m_english, "新建动画", "New animation"));
}

// Builds the value only; nothing reaches the document until appendComposition. The defaults of 10
// seconds at 25 fps make 250 frames.
AnimationComposition AnimationEditorWidget::blankComposition(std::string name)
{
    AnimationComposition composition;
    composition.id = makeAnimationId();
    composition.name = std::move(name);
    composition.revision = 1;
    composition.durationUs = 10'000'000;
    composition.fps = 25;
    return composition;
}

// Counts from one: with two compositions the suggestion is "Animation 3". It looks at the count,
// not at existing names, and compositions are told apart by id.
std::string AnimationEditorWidget::numberedCompositionName(bool english, std::size_t count)
{
    return QString(pickLanguageText(english, "动画 ", "Animation ") + QString::number(count + 1)).toStdString();
}

// Shared by newComposition and duplicateComposition. The id must already be set, because the
// selection below uses it.
bool AnimationEditorWidget::appendComposition(const AnimationComposition& composition, const QString& undoLabel)
{
    QString error;
    const bool ok = m_session->editDocument(
        undoLabel,
        [&composition](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableAnimationAuthoring().compositions.push_back(composition);
            return std::nullopt;
        },
        &error, true);
    if (!ok) {
        showStatus(error);
        return false;
    }
    // Selecting comes after the edit, when the document contains the id; a failed edit keeps the
    // current selection.
    selectComposition(composition.id);
    return true;
}

} // namespace orvane
