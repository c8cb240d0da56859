// Uploading a scene's vertices where the scene is built: an OpenGL context of the canvas's share
// group, made on the worker thread, puts the lamp and line vertices into buffers of their own, which
// the canvas then draws from. A million lamps are some fifty megabytes that the driver allocates,
// clears and copies; the canvas's GUI thread no longer does that at the first paint of a new scene.
#pragma once

#include "app/canvas/CanvasUploadedVertices.h"

#include <memory>
#include <mutex>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

namespace orvane {

class CanvasScene;

// Made by the canvas on the GUI thread while its context lives; uploads on any thread.
class CanvasVertexUploader : public std::enable_shared_from_this<CanvasVertexUploader> {
public:
    // `shareContext` is the canvas's; the surface the uploads draw on is made here.
    explicit CanvasVertexUploader(QOpenGLContext* shareContext);
    ~CanvasVertexUploader();
    CanvasVertexUploader(const CanvasVertexUploader&) = delete;
    CanvasVertexUploader& operator=(const CanvasVertexUploader&) = delete;

    // Takes the scene's pending vertex and selection changes and puts all its vertices and its
    // selection flags into new buffers. Null, with the changes left pending, when no context of the
    // share group can be made here or the canvas's context is going away. One upload at a time.
    std::shared_ptr<CanvasUploadedVertices> upload(CanvasScene& scene);
    // Buffers made but not taken, for the canvas to delete in its context.
    std::vector<unsigned> takeOrphans();
    // The canvas's context is going away (GUI thread): waits for an upload under way and refuses
    // later ones; buffers not taken go with the context.
    void detach();

private:
    friend class CanvasUploadedVertices;
    void orphan(unsigned buffer);

    std::mutex m_mutex; // held through an upload
    QOpenGLContext* m_shareContext = nullptr;
    std::unique_ptr<QOffscreenSurface> m_surface;
    // Apart, so that letting go of buffers never waits for an upload.
    std::mutex m_orphanMutex;
    bool m_detached = false;
    std::vector<unsigned> m_orphans;
};

} // namespace orvane
