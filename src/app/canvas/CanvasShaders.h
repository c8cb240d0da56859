// GLSL 3.30 sources of the canvas's three programs.
#pragma once

namespace orvane::CanvasShaders {

// Lamps as hard-edged point sprites sized in the vertex stage; oversized ones are left to QPainter.
extern const char* const PointVertex;
extern const char* const PointFragment;
// One-pixel lines, grid dots and the draft polyline.
extern const char* const LineVertex;
extern const char* const LineFragment;
// Reference images with a layer opacity.
extern const char* const ImageVertex;
extern const char* const ImageFragment;

} // namespace orvane::CanvasShaders
