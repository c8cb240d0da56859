// The animation editor's composition operations: creating a composition.
#include "animation/AnimationEditorWidget.h"

namespace orvane {

void AnimationEditorWidget::newComposition()
{
    reportNotYetAvailable();
}

} // namespace orvane
