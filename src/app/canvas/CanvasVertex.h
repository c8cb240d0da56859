// Vertex records the canvas uploads to OpenGL, tightly packed.
#pragma once

namespace orvane {

// Lamps, lines, grid dots and drafts: world position, colour as 0..1 floats, world radius.
struct CanvasVertex {
    float x = 0;
    float y = 0;
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;
    float radius = 0.5f;
};
static_assert(sizeof(CanvasVertex) == 28, "CanvasVertex is uploaded as 28-byte records");

// Reference-image quads: world position and texture coordinates.
struct CanvasImageVertex {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
};
static_assert(sizeof(CanvasImageVertex) == 16, "CanvasImageVertex is uploaded as 16-byte records");

} // namespace orvane
