// The animation editor's frame.
#include "animation/AnimationEditorWidget.h"

namespace orvane {

AnimationEditorWidget::AnimationEditorWidget(ProjectSession* session, QWidget* parent,
                                             std::function<QString(QWidget*)> pickCloudMedia,
                                             std::function<QIcon(int)> toolIcon, CloudClient* cloud)
    : QWidget(parent)
    , m_session(session)
    , m_pickCloudMedia(std::move(pickCloudMedia))
    , m_toolIcon(std::move(toolIcon))
    , m_cloud(cloud)
{}

void AnimationEditorWidget::selectComposition(const QString& compositionId)
{
    m_compositionId = compositionId;
    pause();
}

void AnimationEditorWidget::captureToComposite()
{
    // Without compositions there is nothing to capture.
}

void AnimationEditorWidget::pause()
{
    // Nothing plays yet.
}

void AnimationEditorWidget::applyLanguage(bool english)
{
    m_english = english;
}

} // namespace orvane
