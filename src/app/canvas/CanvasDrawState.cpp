// The state every draw of the canvas starts from.
#include "app/canvas/CanvasDrawState.h"

#include <QOpenGLFunctions_3_3_Core>

namespace orvane {

void setCanvasDrawState(QOpenGLFunctions_3_3_Core& gl, QSize device)
{
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glEnable(GL_PROGRAM_POINT_SIZE);
    gl.glEnable(GL_MULTISAMPLE);
    gl.glViewport(0, 0, device.width(), device.height());
}

} // namespace orvane
