// The animation editor's layer operations: adding, deleting, duplicating, splitting, ordering and fitting layers, and their keys.
#include "animation/AnimationEditorWidget.h"

namespace orvane {

void AnimationEditorWidget::addBuiltin(AnimationLayerKind)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::addAssetLayer(const std::string&)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::setPropertyValue(int, double)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::setKeyAtCurrentTime(int)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::deleteKey(int, std::int64_t)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::togglePropertyAnimation(int)
{
    reportNotYetAvailable();
    refreshInspector();
}

void AnimationEditorWidget::applyFitMode(int)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::duplicateLayer()
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::splitLayer()
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::deleteLayer()
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::moveLayerTo(const std::string&, int)
{
    reportNotYetAvailable();
}

} // namespace orvane
