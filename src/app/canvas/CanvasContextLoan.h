// Lending a widget's OpenGL context to a worker for a while, and taking it back.
#pragma once

#include "jobs/BackgroundTask.h"

#include <functional>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;

namespace orvane {

// A software driver (Mesa's llvmpipe) makes the code of a draw for the context and the program it is
// drawn with; workers in contexts of their own fill its disk cache, but each context still makes or
// loads its own code at its first draw of each kind, tens to hundreds of milliseconds. A loan hands
// the canvas's own context to a worker, which draws there what the canvas will draw, and hands it
// back: the canvas's first draws of those kinds then find their code made.
//
// The context moves to the worker's thread once the worker is under way (a context is current on
// one thread only, and made current only on the thread it belongs to) and back before the worker
// ends. While it is lent, the owner must not use it: paints show the last picture, and anything that
// needs the context takes it back first (reclaim(), which waits for the draw under way only). X11
// only. GUI thread only.
class CanvasContextLoan {
public:
    // Draws with the context current on the worker; asks `stop` between its draws and stops when
    // it says so. Returns whether it drew all.
    using Draw = std::function<bool(QOpenGLFunctions_3_3_Core& gl, const std::function<bool()>& stop)>;

    CanvasContextLoan() = default;
    // Takes the context back.
    ~CanvasContextLoan();
    CanvasContextLoan(const CanvasContextLoan&) = delete;
    CanvasContextLoan& operator=(const CanvasContextLoan&) = delete;

    // Lends `context` (of this thread, current here or nowhere) with `surface` to a worker that runs
    // `draw`; `returned` runs on `receiver`'s thread once the context is back on it, with whether all
    // was drawn (not when the receiver is gone). Nothing when a loan is under way or contexts cannot
    // be used on workers here; returns whether it started.
    bool start(QObject* receiver, QOpenGLContext* context, QOffscreenSurface* surface, Draw draw,
               std::function<void(bool drawn)> returned);
    // Whether the context is lent or about to be: the owner must not use it.
    bool lent() const { return m_task.isValid(); }
    // Takes the context back: at once while the worker has not taken it (it then never does),
    // otherwise once the worker has finished the draw under way. `returned` has run when this returns.
    void reclaim();

private:
    struct Handover;
    TaskHandle m_task;
    std::shared_ptr<Handover> m_handover;
};

} // namespace orvane
