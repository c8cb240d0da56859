// The parameter file kept beside a palette video so that it can be edited and rendered again.
#pragma once

#include "effects/PaletteVideoRecipe.h"

#include <QString>

namespace orvane {

// The video's path followed by ".orvane-palette.json".
QString paletteVideoSidecarPath(const QString& mediaPath);

// Validates the recipe and writes the parameter file atomically; throws std::runtime_error
// "Cannot save palette video parameters: " followed by the file's error text.
void savePaletteVideoRecipe(const PaletteVideoRecipe& recipe, const QString& mediaPath);

// The validated recipe of a video's parameter file (keepParameters true); throws
// std::runtime_error for a missing or damaged file and std::invalid_argument for a recipe
// that fails validation.
PaletteVideoRecipe readPaletteVideoRecipe(const QString& mediaPath);

// Gives a copied video the parameter file of its source. Does nothing for equal paths or a
// source without one; throws std::runtime_error "Collected palette parameters already exist."
// when the target already has one.
void copyPaletteVideoSidecar(const QString& sourceMediaPath, const QString& targetMediaPath);

} // namespace orvane
