// The one switch for the work done ahead only because the OpenGL driver draws on the processor.
#pragma once

#include <QByteArrayView>

#include <optional>

namespace orvane {

class OwnedTasks;
class TaskContext;

// Mesa's software rasterizers (llvmpipe, softpipe) make the code of every kind of draw at its first
// use and keep every framebuffer in this process's memory, so the canvas readies itself ahead for
// them: the driver's warm-up (four worker contexts drawing each kind once, CanvasDriverWarmUp), the
// canvas's context made and readied on a worker (CanvasContextPreparation) and the first picture's
// memory touched ahead (HeapPrefault at start-up and before an open's pictures). A GPU's driver needs
// none of it, and there it is only cost. Measured per start, 6 s after the first paint, median of 3
// (bench/app/drivertuning.sh --runs 3, llvmpipe under Xvfb): all of it +268 MB resident and +9.4 s of
// processor time in the sanitized debug build (758 against 489 MB, 14.1 against 4.7 s); the driver's
// warm-up alone was +17 MB and +1.4 s in a release build.
//
// The renderer is read once per process (GL_RENDERER of a context made on a worker at start-up,
// which loads the driver ahead as well); ORVANE_DRIVER_TUNING=0 or 1 decides instead, for benches.
class SoftwareDriverTuning {
public:
    // Whether a renderer of this name (as GL_RENDERER gives it) needs the tuning.
    static bool neededFor(QByteArrayView renderer);

    // On X11: starts a worker that loads the driver (the first context of the process does) and reads
    // the renderer; `tasks` waits for it when it goes. GUI thread, once the application exists.
    static void detectAhead(OwnedTasks& tasks);
    // Whether this process's renderer needs the tuning: false where contexts cannot be made on
    // workers (not X11). Waits for the worker's answer; reads the renderer here when none was asked
    // for or the worker could not (GUI thread then).
    static bool needed();
    // The same without waiting for the worker: while its answer is still coming, true, for work that
    // asks again on its own worker (neededOnWorker) before it costs anything. The GUI thread would
    // otherwise wait for the driver to load, the longest wait of an open begun right after start-up.
    static bool neededWithoutWaiting();
    // The same on a worker: waits for the answer while `task` is not canceled (false once it is), and
    // never reads the renderer itself.
    static bool neededOnWorker(const TaskContext& task);
    // The answer once known, for any thread.
    static std::optional<bool> known();
};

} // namespace orvane
