// The animation editor's composition commands: duplicating and deleting a composition.
#include "animation/AnimationEditorWidget.h"

#include "session/ProjectSession.h"

#include <QMessageBox>

namespace orvane {

void AnimationEditorWidget::duplicateComposition()
{
    const AnimationComposition* source = currentComposition();
    if (!source)
        return;
    // Everything but the ids is kept, so the copy renders like the source and shares its assets; the
    // ids must be new because markers and layers are addressed by id across the whole project.
    AnimationComposition copy = *source;
    copy.id = makeAnimationId();
    copy.name += pickLanguageText(m_english, " 副本", " copy").toStdString();
    copy.revision = 1;
    for (AnimationMarker& marker : copy.markers)
        marker.id = makeAnimationId();
    for (AnimationLayer& layer : copy.layers) {
        layer.id = makeAnimationId();
        for (AnimationMarker& marker : layer.markers)
            marker.id = makeAnimationId();
    }
    appendComposition(copy, pickLanguageText(m_english, "复制动画", "Duplicate animation"));
}

void AnimationEditorWidget::deleteComposition()
{
    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    const std::string id = composition->id;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("Orvane"),
                              pickLanguageText(m_english, "删除此动画？已有综合结果会保留。",
                                               "Delete this animation? Captured results will be kept."),
                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Effects captured from it keep their frames; their capture status then reads "source deleted".
    QString error;
    const bool ok = m_session->editDocument(
        pickLanguageText(m_english, "删除动画", "Delete animation"),
        [&id](ProjectDocument& document) -> std::optional<std::string> {
            std::erase_if(document.mutableAnimationAuthoring().compositions,
                          [&id](const AnimationComposition& candidate) { return candidate.id == id; });
            return std::nullopt;
        },
        &error, true);
    if (!ok)
        showStatus(error);
}

} // namespace orvane
