// Picture textures of a new canvas size made on a worker, in a context of the canvas's share group.
#pragma once

#include "jobs/BackgroundTask.h"

#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QOffscreenSurface;
class QOpenGLContext;

namespace orvane {

// A software driver makes and clears the storage of a texture in this process's memory as it is made:
// at a window size not drawn before, the framebuffers of the canvas and its own pictures of that
// size are a hundred megabytes and more that the GUI thread would clear and fault in, which held
// input up for hundreds of milliseconds. A worker makes them instead (CanvasPictureTexture), in a
// context it makes of the canvas's share group, finishes there and hands their names over; the GUI
// thread only attaches them to framebuffers of its own (framebuffers are not shared between
// contexts). Textures no longer wanted are deleted on a worker as well, so that their memory goes
// back there. One task at a time. Made and used on the GUI thread, while the canvas's context lives.
class CanvasTextureMaker {
public:
    // `receiver` gets the results on its thread; `shareContext` is the canvas's.
    CanvasTextureMaker(QObject* receiver, QOpenGLContext* shareContext);
    // Waits for a task under way; what it made goes with the share group.
    ~CanvasTextureMaker();
    CanvasTextureMaker(const CanvasTextureMaker&) = delete;
    CanvasTextureMaker& operator=(const CanvasTextureMaker&) = delete;

    // Whether the surface the workers draw on could be made.
    bool usable() const;
    // Whether a task is under way: make() then waits its turn.
    bool busy() const { return m_task.isValid(); }

    // Makes a picture texture of `size` for each entry of `samples`, in their order, on a worker;
    // `made` runs on the receiver's thread with their names, or with none when any could not be made
    // (none is left then). Asked while a task is under way, it follows that one, in place of a make
    // asked for before that has not begun.
    using Made = std::function<void(std::vector<unsigned> textures)>;
    void make(QSize size, std::vector<int> samples, Made made);
    // Deletes `textures` (of the share group, attached to no framebuffer) on a worker.
    void release(std::vector<unsigned> textures);

private:
    struct Order {
        QSize size;
        std::vector<int> samples;
        Made made;
    };
    struct Outcome {
        std::vector<unsigned> textures;
        bool failed = false;
    };
    // Starts the next task, with the make and the deletions waiting, unless one is under way.
    void startNext();

    QObject* m_receiver;
    QOpenGLContext* m_shareContext;
    std::unique_ptr<QOffscreenSurface> m_surface;
    TaskHandle m_task;
    std::unique_ptr<Order> m_waiting;
    std::vector<unsigned> m_unwanted;
};

} // namespace orvane
