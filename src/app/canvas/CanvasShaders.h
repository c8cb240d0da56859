// GLSL 3.30 sources of the canvas's three programs, and their building in the current context.
#pragma once

#include <QString>

class QOpenGLFunctions_3_3_Core;

namespace orvane::CanvasShaders {

// Lamps as hard-edged point sprites sized in the vertex stage, white where selected; oversized ones
// are left to QPainter.
extern const char* const PointVertex;
extern const char* const PointFragment;
// One-pixel lines, grid dots and the draft polyline.
extern const char* const LineVertex;
extern const char* const LineFragment;
// Reference images with a layer opacity.
extern const char* const ImageVertex;
extern const char* const ImageFragment;

// Compiles and links a program of the two sources in `gl`'s current context; 0 with the driver's
// message in `log` when it fails.
unsigned buildProgram(QOpenGLFunctions_3_3_Core& gl, const char* vertexSource, const char* fragmentSource,
                      QString& log);

} // namespace orvane::CanvasShaders
