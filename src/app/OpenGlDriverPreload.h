// Loading the OpenGL driver on a worker while the main window is being built.
#pragma once

namespace orvane {

class OwnedTasks;

// The process's first OpenGL context loads the driver, and a software one its code generator too:
// a tenth of a second and more that the GUI thread would otherwise spend when the window first
// shows. A context made and dropped on a worker loads it meanwhile (on X11); the window's own
// context then finds it loaded. Call on the GUI thread once the application exists; `tasks` waits
// for the worker when it goes.
void preloadOpenGlDriver(OwnedTasks& tasks);

} // namespace orvane
