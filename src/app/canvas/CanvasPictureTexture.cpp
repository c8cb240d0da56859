// Picture textures of the canvas's size, made in any context of its share group.
#include "app/canvas/CanvasPictureTexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>

namespace orvane {

namespace {

// Core since OpenGL 3.2; resolved by name, as the contexts it is made in may be of any version.
using TexImage2DMultisample = void(QOPENGLF_APIENTRYP)(GLenum target, GLsizei samples, GLenum internalFormat,
                                                       GLsizei width, GLsizei height, GLboolean fixedLocations);

TexImage2DMultisample texImage2DMultisample(QOpenGLContext& context)
{
    return reinterpret_cast<TexImage2DMultisample>(context.getProcAddress("glTexImage2DMultisample"));
}

} // namespace

unsigned CanvasPictureTexture::target(int samples)
{
    return samples > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}

int CanvasPictureTexture::samplesMade(QOpenGLContext& context, int samples)
{
    if (samples <= 0 || !texImage2DMultisample(context))
        return 0;
    GLint most = 0;
    context.functions()->glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &most);
    return std::clamp(samples, 0, int(most));
}

unsigned CanvasPictureTexture::make(QOpenGLContext& context, QSize size, int samples)
{
    if (size.isEmpty())
        return 0;
    QOpenGLFunctions* gl = context.functions();
    samples = samplesMade(context, samples);
    while (gl->glGetError() != GL_NO_ERROR) {}
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    if (texture == 0)
        return 0;
    const GLenum textureTarget = target(samples);
    gl->glBindTexture(textureTarget, texture);
    if (samples > 0) {
        // Fixed sample locations: the same as a multisampled renderbuffer's, which the depth and
        // stencil of a painter over the picture are.
        texImage2DMultisample(context)(textureTarget, samples, GL_RGBA8, size.width(), size.height(), GL_TRUE);
    } else {
        // Set before the storage is made: with the default filter the driver makes room for every
        // mipmap level as well.
        gl->glTexParameteri(textureTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(textureTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexParameteri(textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glTexImage2D(textureTarget, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
    }
    gl->glBindTexture(textureTarget, 0);
    if (gl->glGetError() != GL_NO_ERROR) {
        gl->glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

} // namespace orvane
