// Palette videos for the animation media library: rendering a palette recipe into an MP4 asset, and
// removing such videos with their parameter files.
#pragma once

#include "effects/PaletteVideoRecipe.h"
#include "jobs/GenerationControl.h"
#include "media/AnimationMediaLibrary.h"

#include <QString>

#include <vector>

namespace orvane {

// Encodes the recipe's frames into "<UUID>.mp4" in `folder` (created when missing), writes the parameter
// file beside it when the recipe keeps its parameters, and returns the video as one asset named like the
// recipe. The control's completed and total counts follow the encoding. Every unsuccessful outcome leaves
// neither file behind; a cancel gives no asset and no error. Never throws.
AnimationMediaResult generatePaletteVideo(const PaletteVideoRecipe& recipe, const QString& folder,
                                          GenerationControl& control);

// Removes each asset's file and its parameter file; files already gone are ignored.
void deletePaletteVideoFiles(const std::vector<AnimationAsset>& assets);

} // namespace orvane
