// Loading the OpenGL driver on a worker while the main window is being built.
#include "app/OpenGlDriverPreload.h"

#include "jobs/OwnedTasks.h"

#include <QGuiApplication>
#include <QOpenGLContext>

namespace orvane {

void preloadOpenGlDriver(OwnedTasks& tasks)
{
    // Not QOpenGLContext::supportsThreadedOpenGL(): on X11 it answers by making a context on the
    // calling thread, the very wait this saves. X11's OpenGL makes contexts on any thread.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    tasks.add(startTask<bool>(
        QGuiApplication::instance(),
        [](TaskContext&) {
            // Never made current: making it is what loads the driver. A failure here is the
            // window's to report when it makes its own.
            QOpenGLContext context;
            return context.create();
        },
        [](TaskResult<bool>) {}));
}

} // namespace orvane
