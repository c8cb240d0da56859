// The worker that makes the canvas's context and draws what its first picture draws.
#include "app/canvas/CanvasContextPreparation.h"

#include "app/canvas/CanvasDrawState.h"
#include "app/canvas/CanvasShaders.h"
#include "app/canvas/CanvasVertex.h"
#include "app/canvas/CanvasVertexLayout.h"
#include "app/canvas/OffscreenGlWidget.h"
#include "app/canvas/SoftwareDriverTuning.h"
#include "platform/LargePageHeap.h"

#include <QGuiApplication>
#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QThread>

#include <array>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Framebuffers the size of a few of the driver's tiles: the code depends on whether the sides of
// a picture read from (the multisampled one, when it is resolved) are powers of two, not on their
// size. A widget's sides seldom are.
constexpr int TargetSide = 100;

CanvasPrograms buildPrograms(QOpenGLFunctions_3_3_Core& gl)
{
    QString log;
    CanvasPrograms programs;
    programs.point = CanvasShaders::buildProgram(gl, CanvasShaders::PointVertex, CanvasShaders::PointFragment, log);
    programs.line = CanvasShaders::buildProgram(gl, CanvasShaders::LineVertex, CanvasShaders::LineFragment, log);
    programs.image = CanvasShaders::buildProgram(gl, CanvasShaders::ImageVertex, CanvasShaders::ImageFragment, log);
    return programs;
}

// What the canvas's first picture draws, as OffscreenGlWidget and LightCanvasWidget draw it: its
// framebuffer cleared, the grid's dots drawn with the line program in the canvas's draw state, the
// picture resolved and read back. Into framebuffers of the widget's formats, drawn into nothing shown.
void drawFirstPicture(QOpenGLFunctions_3_3_Core& gl, const CanvasPrograms& programs, int samples, bool packInvert)
{
    const QSize size(TargetSide, TargetSide);
    QOpenGLFramebufferObject picture(size, OffscreenGlWidget::pictureFormat(samples));
    if (!picture.isValid())
        return;
    std::unique_ptr<QOpenGLFramebufferObject> resolved;
    if (picture.format().samples() > 0) {
        resolved = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::NoAttachment,
                                                              GL_TEXTURE_2D, GL_RGBA8);
        if (!resolved->isValid())
            return;
    }
    picture.bind();
    // The context's state as the canvas sets it up, and each picture's.
    gl.glClearColor(0, 0, 0, 1);
    setCanvasDrawState(gl, size);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    if (programs.line != 0) {
        const std::array<CanvasVertex, 2> dots = {
            {{-0.5f, 0.5f, 1, 1, 1, 0.5f, 0.5f}, {0.5f, 0.5f, 1, 1, 1, 0.5f, 0.5f}}};
        GLuint vertexArray = 0;
        GLuint buffer = 0;
        gl.glGenVertexArrays(1, &vertexArray);
        gl.glGenBuffers(1, &buffer);
        gl.glBindVertexArray(vertexArray);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(dots)), dots.data(), GL_DYNAMIC_DRAW);
        setCanvasVertexLayout(gl, CanvasVertexLayout::Plain);
        gl.glUseProgram(programs.line);
        const QMatrix4x4 toClip;
        gl.glUniformMatrix4fv(gl.glGetUniformLocation(programs.line, "worldToClip"), 1, GL_FALSE, toClip.constData());
        gl.glDrawArrays(GL_POINTS, 0, GLsizei(dots.size()));
        gl.glUseProgram(0);
        gl.glBindVertexArray(0);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glDeleteBuffers(1, &buffer);
        gl.glDeleteVertexArrays(1, &vertexArray);
    }
    GLuint source = picture.handle();
    if (resolved) {
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.handle());
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved->handle());
        gl.glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                             GL_NEAREST);
        source = resolved->handle();
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, source);
    std::vector<std::uint32_t> pixels(std::size_t(TargetSide) * TargetSide);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (packInvert)
        gl.glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    gl.glReadPixels(0, 0, size.width(), size.height(), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    if (packInvert)
        gl.glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glFinish();
}

// On the worker: the context made current on `surface`, readied, and handed to `owner`'s thread.
std::shared_ptr<PreparedCanvasContext> prepareContext(const QSurfaceFormat& format, int samples,
                                                      QOffscreenSurface* surface, QThread* owner,
                                                      const TaskContext& task)
{
    // Started before the renderer was known: a GPU's driver needs none of this.
    if (!SoftwareDriverTuning::neededOnWorker(task))
        return nullptr;
    auto prepared = std::make_shared<PreparedCanvasContext>();
    prepared->context = std::make_unique<QOpenGLContext>();
    prepared->context->setFormat(format);
    if (!prepared->context->create() || !prepared->context->makeCurrent(surface))
        return nullptr;
    QOpenGLFunctions_3_3_Core gl;
    if (gl.initializeOpenGLFunctions()) {
        prepared->programs = buildPrograms(gl);
        if (!task.isCanceled()) {
            drawFirstPicture(gl, prepared->programs, samples,
                             prepared->context->hasExtension(QByteArrayLiteral("GL_MESA_pack_invert")));
        }
    }
    prepared->context->doneCurrent();
    // The driver's compiler freed its working memory into this thread's heap, which keeps it: a dozen
    // megabytes for the life of the program otherwise.
    returnFreedHeapMemory();
    // Made here, it and its share group belong to this thread until pushed to its owner's (a group
    // left here would be deleted later on a thread without an event loop, that is never).
    prepared->context->moveToThread(owner);
    prepared->context->shareGroup()->moveToThread(owner);
    return prepared;
}

} // namespace

CanvasContextPreparation::~CanvasContextPreparation()
{
    if (m_task.isValid()) {
        m_taking = true;
        m_task.cancel();
        m_task.finishNow();
    }
}

bool CanvasContextPreparation::available()
{
    // Not QOpenGLContext::supportsThreadedOpenGL(): on X11 it answers by making a context on this
    // thread, the very wait this saves.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // For the start-up bench, which compares starts with and without it.
    if (qEnvironmentVariable("ORVANE_CANVAS_CONTEXT_WORKER") == QLatin1String("0"))
        return false;
    // Not known yet while the window is built: the worker asks again once it is.
    return SoftwareDriverTuning::known().value_or(true);
}

void CanvasContextPreparation::start(QObject* receiver, const QSurfaceFormat& format, int samples,
                                     std::function<void()> ready)
{
    if (m_task.isValid() || m_prepared || !available())
        return;
    m_format = format;
    // Made here: a surface belongs to the GUI thread; the worker only makes it current.
    m_surface = std::make_shared<QOffscreenSurface>();
    m_surface->setFormat(format);
    m_surface->create();
    if (!m_surface->isValid()) {
        m_surface.reset();
        return;
    }
    m_task = startTask<std::shared_ptr<PreparedCanvasContext>>(
        receiver,
        [format, samples, surface = m_surface.get(), owner = receiver->thread()](TaskContext& task) {
            return prepareContext(format, samples, surface, owner, task);
        },
        [this, ready = std::move(ready)](TaskResult<std::shared_ptr<PreparedCanvasContext>> result) {
            m_prepared = result.error.isEmpty() ? std::move(result.value) : nullptr;
            m_surface.reset();
            // Taken (or let go) at once: nothing to tell.
            if (ready && !result.canceled && !m_taking)
                ready();
        });
}

std::unique_ptr<PreparedCanvasContext> CanvasContextPreparation::take(const QSurfaceFormat& format)
{
    if (m_task.isValid()) {
        m_taking = true;
        m_task.finishNow();
        m_task = {};
    }
    const std::shared_ptr<PreparedCanvasContext> prepared = std::exchange(m_prepared, nullptr);
    if (!prepared || !prepared->context || !prepared->context->isValid() || format != m_format)
        return nullptr;
    auto taken = std::make_unique<PreparedCanvasContext>();
    taken->context = std::move(prepared->context);
    taken->programs = prepared->programs;
    return taken;
}

} // namespace orvane
