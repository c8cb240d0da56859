// The canvas as a view that takes scenes built off the GUI thread: the hook handed to the code
// below the application (a DXF import, a peer's project) that swaps documents into the session.
#pragma once

#include "session/SceneOffer.h"

namespace orvane {

class LightCanvasWidget;

// Builds the canvas's scene in the display mode shown when the work starts, offers it to the
// canvas and withdraws what the swap did not take. The canvas may go away meanwhile: the hook then
// does nothing.
SceneOffer canvasSceneOffer(LightCanvasWidget* canvas);

} // namespace orvane
