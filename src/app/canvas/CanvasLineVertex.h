// Vertex record of the scene's wiring and edge segments, tightly packed for OpenGL.
#pragma once

#include <cstdint>

namespace orvane {

// One end of a drawn segment: world position and colour as 0..255 channels (read by OpenGL as
// normalized bytes). Segments have no radius, and their colours are 8-bit already, so the record
// is less than half a lamp vertex: a rebuild writes two per segment, about one segment per lamp.
struct CanvasLineVertex {
    float x = 0;
    float y = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
};
static_assert(sizeof(CanvasLineVertex) == 12, "CanvasLineVertex is uploaded as 12-byte records");

} // namespace orvane
