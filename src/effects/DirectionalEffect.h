// Directional effects: palette colours moving across the effect grid, frame by frame, continuing
// from the passes generated earlier in the same session.
#pragma once

#include "effects/EffectDirection.h"
#include "model/Color.h"
#include "model/EffectRecord.h"

#include <QString>

#include <vector>

namespace orvane {

class ProjectDocument;
struct GenerationControl;

// Channel modes: 0 drives the RGB and the white layer, 1 the RGB layer only, 2 the white layer only.
struct DirectionalEffectPass {
    int direction = 0;
    std::vector<Color> palette;
    int frameCount = 0;
    int channelMode = 0;
    int rows = 0;
    int columns = 0;
};

struct DirectionalEffectRequest {
    int direction = 0;          // EffectDirection
    std::vector<Color> palette; // 1..4096 opaque colours
    int frameCount = 1;
    int frameDurationMs = 40; // 1..60000
    int rows = 0;             // at least the lamp grid's size, at most 8192 a side and 8,388,608 cells
    int columns = 0;
    int effectIndex = -1; // the effect the frames are for; negative for a new effect
    int channelMode = 0;
    std::vector<DirectionalEffectPass> passes; // earlier passes, oldest first
};

struct DirectionalEffectResult {
    std::vector<AnimationFrame> frames;
    QString message; // empty on success
    bool canceled = false;
};

// Never throws. One frame stays resident; longer runs go to a new frame store of the document.
// `control` may be null; its total is set once and its completed count after every frame.
DirectionalEffectResult generateDirectionalEffect(const ProjectDocument& document,
                                                  const DirectionalEffectRequest& request, GenerationControl* control);

// Colour of grid cell (row, column) in frame `frameNumber` (from 1) on one layer: only red, green
// and blue matter for the RGB layer, only white for the white layer. Black when no pass answers.
Color directionalCellColor(const DirectionalEffectRequest& request, int frameNumber, int row, int column,
                           bool whiteLayer);

// Both layers of cell (0, 0) in frame `frameIndex` + 1, opaque.
Color wholeAreaColor(const DirectionalEffectRequest& request, int frameIndex);

// A plain copy of a frame's colours.
std::vector<Color> copyFrameColors(const FrameColorRef& colors);

} // namespace orvane
