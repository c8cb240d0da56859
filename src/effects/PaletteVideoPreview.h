// Small rules of the palette video editor's preview and playback.
#pragma once

#include <QSize>

namespace orvane {

// The recipe's video size scaled to fit 420 x 160 with its proportions kept, at least 1 x 1.
QSize paletteVideoPreviewSize(int width, int height);

// Milliseconds between played frames: 1000 / fps (whole milliseconds), at least 1.
int paletteVideoPlayIntervalMs(int fps);

// The direction a recipe takes: WholeColor in the whole-area mode; in the moving mode the stored
// direction, or ShiftLeft when the stored one is WholeColor.
int paletteVideoDirection(int storedDirection, bool wholeMode);

} // namespace orvane
