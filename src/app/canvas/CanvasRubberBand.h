// The pixels of the rubber band the canvas draws over its picture.
#pragma once

#include <QRect>
#include <QRectF>

#include <vector>

namespace orvane {

// The rubber band as the canvas's programs draw it: a translucent fill in a dashed outline, without
// antialiasing, pixel for pixel as a QPainter paints a rectangle with a dashed pen of square caps
// (dashes of four pen widths, gaps of two, running on round the corners from the top-left one
// rightwards). Whole pixels only: what a pixel gets does not hang on how the driver breaks ties on
// edges through pixel centres.
struct CanvasRubberBand {
    // A translucent fill, each pixel once, then the outline's pixels over it, each once.
    std::vector<QRect> fill;
    std::vector<QRect> outline;

    // Colours, 0..255: the fill and the outline.
    static constexpr int Red = 71;
    static constexpr int Green = 189;
    static constexpr int Blue = 255;
    static constexpr int FillAlpha = 35;
    static constexpr int OutlineAlpha = 230;

    // The band over `band` in device pixels (y down), its outline `penWidth` device pixels wide.
    static CanvasRubberBand of(const QRectF& band, double penWidth);
};

} // namespace orvane
