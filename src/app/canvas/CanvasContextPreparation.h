// The canvas's OpenGL context, made and readied for its first picture on a worker.
#pragma once

#include "jobs/BackgroundTask.h"

#include <QSurfaceFormat>

#include <functional>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

namespace orvane {

// The canvas's programs, built in a prepared context (0 where a build failed: it is built again).
struct CanvasPrograms {
    unsigned point = 0;
    unsigned line = 0;
    unsigned image = 0;
};

// A context readied on a worker, handed to the GUI thread.
struct PreparedCanvasContext {
    std::unique_ptr<QOpenGLContext> context;
    CanvasPrograms programs;
};

// A software driver (Mesa's llvmpipe) makes the code of a draw in the context and for the program
// it is drawn with, at the first draw of each kind: a few hundred milliseconds for the canvas's first
// picture, which the window's first paint would wait for. A worker makes the canvas's context instead,
// builds its programs there and draws what the first picture draws (a cleared multisampled picture,
// the grid's dots, the resolve and the read-back) into framebuffers of the canvas's formats, while the
// GUI thread builds the rest of the window; the canvas then takes that context, whose code is made.
// X11 only (its OpenGL makes and uses contexts on any thread), and only for a renderer that needs it
// (SoftwareDriverTuning). GUI thread only.
class CanvasContextPreparation {
public:
    CanvasContextPreparation() = default;
    // Waits for a worker under way and lets its context go.
    ~CanvasContextPreparation();
    CanvasContextPreparation(const CanvasContextPreparation&) = delete;
    CanvasContextPreparation& operator=(const CanvasContextPreparation&) = delete;

    // Starts the worker for a context of `format` whose pictures have `samples`; `ready` runs on
    // `receiver`'s thread once it is done (unless the receiver is gone or it was taken before). Does
    // nothing where contexts cannot be made on workers, when ORVANE_CANVAS_CONTEXT_WORKER=0, or when
    // a preparation was started already.
    void start(QObject* receiver, const QSurfaceFormat& format, int samples, std::function<void()> ready);
    // Whether the worker is still at work: take() would wait for it.
    bool pending() const { return m_task.isRunning(); }
    // Whether start() starts a worker here: X11's OpenGL, not switched off for the bench, and a
    // renderer not known to be one that needs none (the worker makes no context for such a one).
    static bool available();
    // Whether a worker was started and its context not taken yet.
    bool started() const { return m_task.isValid(); }
    // The prepared context, once the worker is done (waiting for it when it is still at work); null
    // when none was started, it failed, or it was made for another format. Once only.
    std::unique_ptr<PreparedCanvasContext> take(const QSurfaceFormat& format);

private:
    TaskHandle m_task;
    QSurfaceFormat m_format;
    std::shared_ptr<QOffscreenSurface> m_surface;
    std::shared_ptr<PreparedCanvasContext> m_prepared;
    bool m_taking = false; // the worker's end is awaited here: no need to say it is ready
};

} // namespace orvane
