// The scene vertex uploader: a context of the canvas's share group per upload, on the calling thread.
#include "app/canvas/CanvasVertexUploader.h"

#include "app/canvas/CanvasScene.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace orvane {

// Copies a scene's vertices into OpenGL buffers from whichever thread calls, using a short-lived
// context that shares with the canvas's. The result carries the buffer names; those nobody takes
// come back through orphan() and wait for takeOrphans(). One mutex covers the share context and
// surface, another the orphan list, and detach() ends both uses. Construction creates the surface,
// so it belongs on the GUI thread.
CanvasVertexUploader::CanvasVertexUploader(QOpenGLContext* shareContext)
    : m_shareContext(shareContext)
    , m_surface(std::make_unique<QOffscreenSurface>())
{
    m_surface->setFormat(shareContext->format());
    m_surface->create();
}

CanvasVertexUploader::~CanvasVertexUploader()
{
    // The last holder may be a worker; the surface belongs to the GUI thread.
    if (m_surface)
        m_surface.release()->deleteLater();
}

std::shared_ptr<CanvasUploadedVertices> CanvasVertexUploader::upload(CanvasScene& scene)
{
    GLuint lampBuffer = 0;
    GLuint lineBuffer = 0;
    GLuint selectionBuffer = 0;
    {
        // Held through all the OpenGL work, so detach() waits for an upload under way and the
        // share context cannot be withdrawn in the middle of it.
        const std::lock_guard lock(m_mutex);
        if (!m_shareContext || !m_surface || !m_surface->isValid())
            return nullptr;
        QOpenGLContext context;
        context.setFormat(m_shareContext->format());
        context.setShareContext(m_shareContext);
        if (!context.create() || !QOpenGLContext::areSharing(&context, m_shareContext) ||
            !context.makeCurrent(m_surface.get()))
            return nullptr;
        QOpenGLFunctions* gl = context.functions();
        // Clears errors left from before, so that the check after the fills speaks for them alone.
        while (gl->glGetError() != GL_NO_ERROR) {}
        // The whole arrays are uploaded below, so the pending changes are taken and dropped; a
        // failure marks everything dirty again.
        scene.takeLampVertexChanges();
        scene.takeLineVertexChanges();
        scene.takeSelectionChanges();
        // An empty array still gets a named buffer of size 0, so a scene without lines does not
        // count as a failure.
        const auto fill = [gl](const auto& vertices, GLenum usage) {
            GLuint buffer = 0;
            gl->glGenBuffers(1, &buffer);
            gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
            gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(vertices[0])), vertices.data(),
                             usage);
            gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
            return buffer;
        };
        // The usages the canvas gives them: lamps change with drags and edits, segments seldom, the
        // selection with every click.
        lampBuffer = fill(scene.lampVertices(), GL_DYNAMIC_DRAW);
        lineBuffer = fill(scene.lineVertices(), GL_STATIC_DRAW);
        selectionBuffer = fill(scene.selectionFlags(), GL_DYNAMIC_DRAW);
        // Written out before another context reads them.
        gl->glFinish();
        const bool failed =
            gl->glGetError() != GL_NO_ERROR || lampBuffer == 0 || lineBuffer == 0 || selectionBuffer == 0;
        if (failed) {
            for (GLuint* buffer : {&lampBuffer, &lineBuffer, &selectionBuffer}) {
                if (*buffer != 0)
                    gl->glDeleteBuffers(1, buffer);
            }
        }
        // The buffers belong to the share group and outlive this context, which ends with the
        // block.
        context.doneCurrent();
        if (failed) {
            scene.markAllVerticesDirty();
            return nullptr;
        }
    }
    // The result holds the uploader weakly and so does not keep it alive.
    return std::make_shared<CanvasUploadedVertices>(
        weak_from_this(), CanvasUploadedVertices::Buffers{lampBuffer, lineBuffer, selectionBuffer},
        scene.lampVertices().size(), scene.lineVertices().size());
}

std::vector<unsigned> CanvasVertexUploader::takeOrphans()
{
    const std::lock_guard lock(m_orphanMutex);
    // Empties the list, so each name is handed over once and is then the caller's to delete.
    return std::exchange(m_orphans, {});
}

void CanvasVertexUploader::detach()
{
    const std::lock_guard lock(m_mutex);
    m_shareContext = nullptr;
    m_surface.reset();
    // Taken after m_mutex; no other method holds both, so the order cannot clash.
    const std::lock_guard orphansLock(m_orphanMutex);
    m_detached = true;
    m_orphans.clear();
}

void CanvasVertexUploader::orphan(unsigned buffer)
{
    const std::lock_guard lock(m_orphanMutex);
    // After detach() nobody collects names any more, so late ones are dropped. The separate mutex
    // lets this run without waiting for an upload.
    if (!m_detached)
        m_orphans.push_back(buffer);
}

} // namespace orvane
