// The animation editor's composition commands: duplicating and deleting a composition.
#include "animation/AnimationEditorWidget.h"

namespace orvane {

void AnimationEditorWidget::duplicateComposition()
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::deleteComposition()
{
    reportNotYetAvailable();
}

} // namespace orvane
