// The attributes of the canvas's vertex records.
#include "app/canvas/CanvasVertexLayout.h"

#include "app/canvas/CanvasLineVertex.h"
#include "app/canvas/CanvasVertex.h"

#include <QOpenGLFunctions_3_3_Core>

namespace orvane {

// Describes one kind of vertex record to the bound vertex array, as attribute numbers, offsets and
// strides that match the shader inputs. Each pointer call captures the buffer bound at that
// moment, so the caller binds the vertex array and the record buffer first.
void setCanvasVertexLayout(QOpenGLFunctions_3_3_Core& gl, CanvasVertexLayout layout, unsigned selectionBuffer)
{
    switch (layout) {
    case CanvasVertexLayout::Image: {
        const GLsizei stride = sizeof(CanvasImageVertex);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(8));
        break;
    }
    case CanvasVertexLayout::Line: {
        const GLsizei stride = sizeof(CanvasLineVertex);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        gl.glEnableVertexAttribArray(1);
        // Normalized, so a colour byte of 255 reads as 1.0 and 51 as 0.2.
        gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(8));
        break;
    }
    case CanvasVertexLayout::Lamp:
    case CanvasVertexLayout::Plain: {
        const GLsizei stride = sizeof(CanvasVertex);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(8));
        if (layout == CanvasVertexLayout::Lamp) {
            gl.glEnableVertexAttribArray(2);
            // Position takes 8 bytes and the four colour floats 16, which puts the radius at 24.
            gl.glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
            // Bound only after attributes 0 to 2 have captured the record buffer; any earlier and
            // they would read from the flags.
            gl.glBindBuffer(GL_ARRAY_BUFFER, selectionBuffer);
            gl.glEnableVertexAttribArray(3);
            // Not normalized: a flag byte of 1 arrives as 1.0.
            gl.glVertexAttribPointer(3, 1, GL_UNSIGNED_BYTE, GL_FALSE, 1, nullptr);
        }
        break;
    }
    }
}

} // namespace orvane
