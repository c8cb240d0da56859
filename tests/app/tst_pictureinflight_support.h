// Holds the canvas host's pictures in flight as if the driver had not drawn them yet, for a scope.
#pragma once

#include "app/canvas/OffscreenGlWidget.h"

namespace orvane::canvastest {

// While `held`, no picture handed to the driver counts as drawn, whatever its fence says.
class PictureInFlightHold {
public:
    PictureInFlightHold()
    {
        OffscreenGlWidget::setDrawnProbe([this](QOpenGLContext*) { return !held; });
    }
    ~PictureInFlightHold() { OffscreenGlWidget::setDrawnProbe({}); }
    PictureInFlightHold(const PictureInFlightHold&) = delete;
    PictureInFlightHold& operator=(const PictureInFlightHold&) = delete;

    bool held = true;
};

} // namespace orvane::canvastest
