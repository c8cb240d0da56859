// The storage of a picture of the canvas's size: a texture that any context of the share group can make.
#pragma once

#include <QSize>

class QOpenGLContext;

namespace orvane {

// The canvas draws its pictures into framebuffers of its own size, and a software driver clears
// every buffer as it makes it: tens of megabytes for a large window. Textures, unlike renderbuffers,
// carry nothing of the context they were made in into the framebuffers they are attached to, so
// they can be made in a context of the canvas's share group on a worker and drawn into on the GUI
// thread. RGBA8, multisampled when `samples` is above 0, otherwise sampled nearest, clamped and
// without mipmap levels (the driver then makes no room for those).
class CanvasPictureTexture {
public:
    // The texture target of a picture with `samples`.
    static unsigned target(int samples);
    // Makes a picture texture of `size` in `context` (current on this thread); 0 when it cannot. The
    // samples are clamped to what the driver offers for a multisampled texture; the texture is left
    // unbound.
    static unsigned make(QOpenGLContext& context, QSize size, int samples);
    // The samples of a multisampled texture the driver makes for `samples` asked for (0 for none).
    static int samplesMade(QOpenGLContext& context, int samples);
};

} // namespace orvane
