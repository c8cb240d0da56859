// Text patterns: formatted text laid out grapheme by grapheme into a two-level bitmap, and the
// raster frames that place and scroll that bitmap.
#pragma once

#include "effects/TextStyle.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace orvane {

struct RenderedText {
    TextStyle style;
    QSize gridSize; // the raster
    QImage bitmap;  // ARGB32: transparent, or an opaque text colour
    bool valid = false;
};

// Never throws: a failure gives an invalid result without bitmap and the message in `error`.
RenderedText renderTextBitmap(const TextStyle& style, QSize gridSize, QString* error);

// Frames after which a looping text is back at its start: 1 for static text.
int textLoopCycle(const RenderedText& rendered);

// Raster frame `frameIndex` (0..2,000,000) as an RGBA8888 image of gridSize. Throws
// std::invalid_argument "文字帧编号无效。" for another index or a missing bitmap, and std::bad_alloc
// when the image cannot be made.
QImage renderTextFrame(const RenderedText& rendered, int frameIndex);

} // namespace orvane
