// The OpenGL state every draw of the canvas starts from, in one place: the canvas sets it for each
// picture, and its warm-ups set it too, so that the driver's code they make is the code the
// canvas's own draws use. Also the names of the read-back that older GL headers lack.
#pragma once

#include <QSize>
#include <qopengl.h>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_PACK_INVERT_MESA
#define GL_PACK_INVERT_MESA 0x8758
#endif

class QOpenGLFunctions_3_3_Core;

namespace orvane {

// No depth, culling or scissor; alpha blending; sizes of points from the program; multisampling on
// (a QPainter over the canvas switches it with its antialiasing and leaves it so); the viewport over
// `device` pixels.
void setCanvasDrawState(QOpenGLFunctions_3_3_Core& gl, QSize device);

} // namespace orvane
