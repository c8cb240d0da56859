// Parameters of a palette video: a palette running across a grid of cells in one effect
// direction, and the drawing of its frames.
#pragma once

#include "model/Color.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace orvane {

class ProjectDocument;

struct PaletteVideoRecipe {
    QString name;               // not empty after trimming, at most 120 UTF-16 units
    int direction = 0;          // EffectDirection
    std::vector<Color> palette; // 1..4096 colours, opaque, white 0
    int columns = 1;            // 1..8192
    int rows = 1;               // 1..8192
    int frameCount = 1;         // 1..100,000
    int step = 1;               // cells the colours advance per frame, 1..8192
    int bandWidth = 1;          // cells per palette colour, 1..8192
    int width = 2;              // video pixels, even, 2..8192, at most 16,777,216 in all
    int height = 2;
    QRectF bounds;              // the design area the video covers
    int fps = 25;               // 1..120
    bool keepParameters = true; // write the parameter file beside the video (never stored in it)

    friend bool operator==(const PaletteVideoRecipe&, const PaletteVideoRecipe&) = default;
};

// The starting recipe for a project: its lamp grid and animation canvas. Throws
// std::runtime_error without lamps or without a usable lamp grid; canvas mapping errors pass through.
PaletteVideoRecipe defaultPaletteVideoRecipe(const ProjectDocument& document);

// Throws std::invalid_argument "Invalid RGB palette video parameters." for the motion and palette,
// then "Invalid palette video dimensions, bounds, name or FPS." for the rest.
void validatePaletteVideoRecipe(const PaletteVideoRecipe& recipe);

// Frame `frameIndex` as an RGB888 image of `size` (the recipe's size when `size` is not positive).
// Throws what validation throws, std::invalid_argument "Invalid palette preview size.",
// std::out_of_range "Palette video frame or cell is out of range." and std::runtime_error
// "Cannot allocate palette video frame.".
QImage renderPaletteVideoFrame(const PaletteVideoRecipe& recipe, std::uint64_t frameIndex, QSize size);

} // namespace orvane
