// Reading the renderer once and deciding from its name whether the software driver's tuning runs.
#include "app/canvas/SoftwareDriverTuning.h"

#include "jobs/OwnedTasks.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <condition_variable>
#include <mutex>

namespace orvane {

namespace {

enum class Detection {
    NotAsked, // no worker reads the renderer: needed() reads it on the GUI thread
    Asked,    // a worker is at it
    Known,
};

struct Decision {
    std::mutex mutex;
    std::condition_variable changed;
    Detection detection = Detection::NotAsked;
    bool needed = false;
};

// How often a waiting worker looks whether it was canceled.
constexpr std::chrono::milliseconds CancelPoll{5};

std::optional<bool> forcedByEnvironment()
{
    const QByteArray forced = qgetenv("ORVANE_DRIVER_TUNING");
    if (forced == "0")
        return false;
    if (forced == "1")
        return true;
    return std::nullopt;
}

Decision& decision()
{
    static Decision state;
    static const bool settled = [] {
        if (const std::optional<bool> forced = forcedByEnvironment()) {
            state.detection = Detection::Known;
            state.needed = *forced;
        }
        return true;
    }();
    (void)settled;
    return state;
}

void publish(Detection detection, bool needed)
{
    Decision& state = decision();
    {
        const std::lock_guard lock(state.mutex);
        if (state.detection == Detection::Known)
            return;
        state.detection = detection;
        state.needed = needed;
    }
    state.changed.notify_all();
}

// Contexts are made off the GUI thread (and so ahead) only with X11's OpenGL. Not
// QOpenGLContext::supportsThreadedOpenGL(): on X11 it answers by making a context on this thread.
bool contextsOnWorkers()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// GL_RENDERER of `context` made current on a surface of its own; empty where that failed.
QByteArray rendererOf(QOpenGLContext& context)
{
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer(name != nullptr ? name : "");
    context.doneCurrent();
    return renderer;
}

} // namespace

bool SoftwareDriverTuning::neededFor(QByteArrayView renderer)
{
    // Mesa names them "llvmpipe (LLVM 15.0.6, 256 bits)" and "softpipe". A GPU's driver is left
    // alone, and so is a virtual machine's ("virgl (llvmpipe ...)"): its host draws, in its memory.
    const QByteArray name = renderer.toByteArray().trimmed().toLower();
    return name.startsWith("llvmpipe") || name.startsWith("softpipe");
}

void SoftwareDriverTuning::detectAhead(OwnedTasks& tasks)
{
    if (!contextsOnWorkers()) {
        publish(Detection::Known, false);
        return;
    }
    {
        Decision& state = decision();
        const std::lock_guard lock(state.mutex);
        if (state.detection != Detection::NotAsked)
            return;
        state.detection = Detection::Asked;
    }
    tasks.add(startTask<bool>(
        QGuiApplication::instance(),
        [](TaskContext&) {
            // Making the first context loads the driver; a failure here is the window's to report when
            // it makes its own.
            QOpenGLContext context;
            if (!context.create()) {
                publish(Detection::Known, false);
                return false;
            }
            // A surface on a worker is a pixel buffer; where there is none, the GUI thread reads it.
            const QByteArray renderer = rendererOf(context);
            if (renderer.isEmpty())
                publish(Detection::NotAsked, false);
            else
                publish(Detection::Known, neededFor(renderer));
            return true;
        },
        [](TaskResult<bool> result) {
            // An exception on the worker: read on the GUI thread instead.
            if (!result.error.isEmpty())
                publish(Detection::NotAsked, false);
        }));
}

bool SoftwareDriverTuning::needed()
{
    Decision& state = decision();
    {
        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&state] { return state.detection != Detection::Asked; });
        if (state.detection == Detection::Known)
            return state.needed;
    }
    bool needs = false;
    if (contextsOnWorkers()) {
        // Asked while a canvas paints, its context is current: its renderer is the one. Making another
        // current here would leave the canvas's paint without its own.
        if (QOpenGLContext* current = QOpenGLContext::currentContext()) {
            const auto* name = reinterpret_cast<const char*>(current->functions()->glGetString(GL_RENDERER));
            needs = name != nullptr && neededFor(name);
        } else {
            QOpenGLContext context;
            needs = context.create() && neededFor(rendererOf(context));
        }
    }
    publish(Detection::Known, needs);
    return known().value_or(needs);
}

bool SoftwareDriverTuning::neededWithoutWaiting()
{
    {
        Decision& state = decision();
        const std::lock_guard lock(state.mutex);
        if (state.detection == Detection::Asked)
            return true;
    }
    return needed();
}

bool SoftwareDriverTuning::neededOnWorker(const TaskContext& task)
{
    Decision& state = decision();
    std::unique_lock lock(state.mutex);
    while (state.detection == Detection::Asked) {
        if (task.isCanceled())
            return false;
        state.changed.wait_for(lock, CancelPoll);
    }
    // Nobody asked (a canvas made without the program's start-up, as in tests): the tuning runs, as it
    // did before the renderer was read.
    return state.detection == Detection::Known ? state.needed : true;
}

std::optional<bool> SoftwareDriverTuning::known()
{
    Decision& state = decision();
    const std::lock_guard lock(state.mutex);
    if (state.detection != Detection::Known)
        return std::nullopt;
    return state.needed;
}

} // namespace orvane
