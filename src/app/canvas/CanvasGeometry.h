// View transform, fitting, grid dots, reference-image quads and drag offset rules of the canvas.
#pragma once

#include "app/canvas/CanvasVertex.h"
#include "model/ProjectDocument.h"

#include <QPointF>

#include <array>
#include <optional>
#include <vector>

namespace orvane {

class CanvasScene;

// screen = world * zoom + pan, for x and y alike.
struct CanvasView {
    static constexpr double MinZoom = 0.02;
    static constexpr double MaxZoom = 500.0;

    double zoom = 1.0;
    double panX = 40.0;
    double panY = 40.0;

    QPointF toScreen(double x, double y) const { return {x * zoom + panX, y * zoom + panY}; }
    QPointF toWorld(QPointF screen) const { return {(screen.x() - panX) / zoom, (screen.y() - panY) / zoom}; }
};

// True when reference images are drawn in `mode` (Design always, Composite when asked, LampsOnly never).
bool showsReferenceImages(int mode, const LayerSettings& layers);

// Bounds of the scene lamps (discs of radius max(r, 0)) and, where images are shown, of the
// visible reference images; empty when there is nothing.
std::optional<DesignBounds> canvasContentBounds(const CanvasScene& scene, const LayerSettings& layers, int mode);

// The view that centres `bounds` in a widget of width x height pixels with a 64-pixel margin.
CanvasView fittedView(const DesignBounds& bounds, double width, double height);

// The four corners of a reference image (top-left, top-right, bottom-right, bottom-left) in world units.
std::array<QPointF, 4> referenceImageCorners(const DesignLayer& layer);
// Two triangles covering the image; v = 0 along its top edge.
std::array<CanvasImageVertex, 6> referenceImageQuad(const DesignLayer& layer);

// Grid dots of spacing `spacing` that fall in the widget, row by row from the top left, at most
// 40,000; none when the dots would be less than 8 pixels apart.
std::vector<CanvasVertex> canvasGridDots(double spacing, const CanvasView& view, double width, double height);
inline constexpr std::size_t MaxGridDots = 40000;

// The nearest multiple of `spacing` (halves away from zero) when snapping is on, else `value`.
double snapCoordinate(double value, const CanvasSettings& settings);
QPointF snapPoint(QPointF point, const CanvasSettings& settings);

// Keeps only the larger component of a drag offset (x wins a tie).
QPointF constrainOffset(QPointF offset);

// Qt's fuzzy equality: relative 1e-12, or absolute 1e-12 when either value is 0.
bool fuzzyEqual(double a, double b);

} // namespace orvane
