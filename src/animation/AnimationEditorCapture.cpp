// The animation editor's capture of a composition into a lamp effect.
#include "animation/AnimationEditorWidget.h"

namespace orvane {

void AnimationEditorWidget::captureToComposite()
{
    reportNotYetAvailable();
}

} // namespace orvane
