// Making a software OpenGL driver's code for the canvas's kinds of draw ahead, on workers.
#pragma once

#include <QSize>
#include <QSurfaceFormat>

namespace orvane {

// What the code of the canvas's draws depends on besides its programs: the surface format of its
// context, the samples of its pictures and their size in device pixels.
struct CanvasDrawTargets {
    QSurfaceFormat format;
    int samples = 0;
    QSize deviceSize;
};

// A software driver (Mesa's llvmpipe) makes the code of each kind of draw at its first use, tens to
// hundreds of milliseconds each, and keeps it in its shader cache on disk. Workers, each in an OpenGL
// context of its own (sharing nothing with the canvas's), build the canvas's programs and draw one
// primitive of every kind the canvas uses into framebuffers of the canvas's formats, each kind after
// the same history of its program as in the canvas's context (the driver's name for the code depends
// on it): the cache then holds that code, and the canvas's own first draws of those kinds load it
// instead of making it on the GUI thread. Without a shader cache on disk this only costs the workers'
// time. GUI thread only.
class CanvasDriverWarmUp {
public:
    // Starts the workers for `targets`, at the next turn of the event loop, unless they ran for the
    // same kinds in this process already or the renderer needs none (SoftwareDriverTuning).
    static void start(const CanvasDrawTargets& targets);
    // Whether workers are still to start or drawing: the canvas's own first draws wait for them.
    static bool running();
    // Ends the workers, for the canvas or the application going: a start whose workers are not under
    // way launches none, and those drawing begin no further draw. Waits for them: each has a context
    // on the display that must go before the application does. The kinds ended early are drawn again
    // by a later start for them.
    static void finish();
};

} // namespace orvane
