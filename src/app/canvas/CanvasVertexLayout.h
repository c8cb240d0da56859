// How the canvas's vertex records reach its programs: the attributes a vertex array reads from the
// buffer bound to GL_ARRAY_BUFFER, per kind of record.
#pragma once

class QOpenGLFunctions_3_3_Core;

namespace orvane {

enum class CanvasVertexLayout {
    Lamp,  // CanvasVertex with its radius, and a selection flag byte per record from a buffer of its
           // own: lamps, halos, draft lamps
    Plain, // CanvasVertex without it: grid dots and the draft polyline, drawn by the line program
    Line,  // CanvasLineVertex: scene segments, colour bytes read as 0..1
    Image, // CanvasImageVertex: textured quads
};

// Sets the attributes of the bound vertex array for records of `layout` in the bound array buffer;
// Lamp also reads the selection flags from `selectionBuffer` (which is left bound). Every draw of the
// lamp program reads the flags from a buffer of their own, so the driver makes one code for all.
void setCanvasVertexLayout(QOpenGLFunctions_3_3_Core& gl, CanvasVertexLayout layout, unsigned selectionBuffer = 0);

} // namespace orvane
