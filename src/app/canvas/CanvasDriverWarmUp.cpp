// The workers that draw every kind of the canvas's draws once, in contexts of their own.
#include "app/canvas/CanvasDriverWarmUp.h"

#include "app/canvas/CanvasDrawState.h"
#include "app/canvas/CanvasLineVertex.h"
#include "app/canvas/CanvasShaders.h"
#include "app/canvas/CanvasVertex.h"
#include "app/canvas/CanvasVertexLayout.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/canvas/SoftwareDriverTuning.h"
#include "jobs/BackgroundTask.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace orvane {

namespace {

// The draws, grouped by what they need, one worker each: they make their code side by side.
enum class DriverDraws {
    Lines,  // the line program: segments, grid dots, the draft polyline; and the copies between pictures
    Images, // the image program: the picture of top lamps, reference images
    Points, // the point program: lamps of a pixel or less and larger ones, halos
    Band,   // the rubber band a QPainter paints over the scene
};
constexpr std::array AllDriverDraws = {DriverDraws::Lines, DriverDraws::Images, DriverDraws::Points, DriverDraws::Band};

// The driver makes different code for a texture whose sides are powers of two.
bool powerOfTwo(int side)
{
    return side > 0 && (side & (side - 1)) == 0;
}

// What decides the code made: targets of the same format, samples and texture shape share it.
bool sameCode(const CanvasDrawTargets& a, const CanvasDrawTargets& b)
{
    return a.format == b.format && a.samples == b.samples &&
           powerOfTwo(a.deviceSize.width()) == powerOfTwo(b.deviceSize.width()) &&
           powerOfTwo(a.deviceSize.height()) == powerOfTwo(b.deviceSize.height());
}

struct WarmUpState {
    std::vector<CanvasDrawTargets> started;
    std::vector<CanvasDrawTargets> underWay; // started, and not every worker has ended since
    std::vector<TaskHandle> tasks;
    int running = 0;
    int pending = 0;         // starts asked for whose workers are not under way yet
    unsigned generation = 0; // advanced by finish(): starts asked for before it launch nothing
    bool quitHooked = false;
};

// GUI thread only.
WarmUpState& warmUpState()
{
    static WarmUpState state;
    return state;
}

// Framebuffers the size of a few of the driver's tiles: the code does not depend on it.
constexpr int TargetSide = 128;

// A colour target of `samples` (none when 0), as the canvas's pictures are made.
struct ColorTarget {
    GLuint framebuffer = 0;
    GLuint color = 0;
};

ColorTarget makeColorTarget(QOpenGLFunctions_3_3_Core& gl, int samples)
{
    ColorTarget target;
    gl.glGenRenderbuffers(1, &target.color);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, target.color);
    if (samples > 0)
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, TargetSide, TargetSide);
    else
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, TargetSide, TargetSide);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.glGenFramebuffers(1, &target.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.color);
    return target;
}

void releaseColorTarget(QOpenGLFunctions_3_3_Core& gl, ColorTarget& target)
{
    gl.glDeleteFramebuffers(1, &target.framebuffer);
    gl.glDeleteRenderbuffers(1, &target.color);
    target = {};
}

// Draws `count` vertices of `records` with `program`, in `mode`, from a buffer of records of `layout`
// (lamps with their selection flags, none set, from a buffer of their own as the canvas has them);
// with `divisor`, the second attribute advances per instance instead.
template<typename Vertex, std::size_t Count>
void drawRecords(QOpenGLFunctions_3_3_Core& gl, GLuint program, CanvasVertexLayout layout,
                 const std::array<Vertex, Count>& records, GLenum mode, GLuint divisor = 0)
{
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    GLuint flags = 0;
    gl.glGenVertexArrays(1, &vertexArray);
    gl.glGenBuffers(1, &buffer);
    gl.glBindVertexArray(vertexArray);
    if (layout == CanvasVertexLayout::Lamp) {
        const std::array<std::uint8_t, Count> unselected = {};
        gl.glGenBuffers(1, &flags);
        gl.glBindBuffer(GL_ARRAY_BUFFER, flags);
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(unselected)), unselected.data(), GL_STREAM_DRAW);
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(records)), records.data(), GL_STREAM_DRAW);
    setCanvasVertexLayout(gl, layout, flags);
    if (divisor != 0)
        gl.glVertexAttribDivisor(1, divisor);
    gl.glUseProgram(program);
    gl.glDrawArrays(mode, 0, GLsizei(Count));
    gl.glUseProgram(0);
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glDeleteBuffers(1, &buffer);
    if (flags != 0)
        gl.glDeleteBuffers(1, &flags);
    gl.glDeleteVertexArrays(1, &vertexArray);
}

// Builds a program of the two sources of its own, calls `draw` with it and lets it go.
//
// The driver looks up a draw's code by the draw's state together with the program's intermediate
// code as it is at that moment; making a draw's code anew (rather than loading it from the cache)
// leaves that intermediate code changed, and every later draw of the same program in that context
// then looks up its code under another name. So the code found for a kind of draw depends on whether
// the program made code anew before it: each kind is drawn here first with a program built for it
// alone (as the canvas's draws are looked up when all its earlier ones were loaded), and where the
// canvas's context makes code anew itself first, also after a draw that does the same.
//
// Each draw makes its code for long (seconds on a loaded machine): once `task` is canceled, none is
// begun any more.
template<typename Draw>
void withOwnProgram(QOpenGLFunctions_3_3_Core& gl, const TaskContext& task, const char* vertexSource,
                    const char* fragmentSource, Draw&& draw)
{
    if (task.isCanceled())
        return;
    QString log;
    const GLuint program = CanvasShaders::buildProgram(gl, vertexSource, fragmentSource, log);
    if (program == 0)
        return;
    draw(program);
    gl.glDeleteProgram(program);
}

// Makes a picture of the canvas's samples with the canvas's draw state, calls `draw` with it, and
// lets it go once the driver has drawn.
template<typename Draw>
void drawIntoPicture(QOpenGLFunctions_3_3_Core& gl, const CanvasDrawTargets& targets, Draw&& draw)
{
    ColorTarget picture = makeColorTarget(gl, targets.samples);
    setCanvasDrawState(gl, QSize(TargetSide, TargetSide));
    draw(picture);
    gl.glFinish();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    releaseColorTarget(gl, picture);
}

void drawLineKinds(QOpenGLFunctions_3_3_Core& gl, const CanvasDrawTargets& targets, const TaskContext& task)
{
    drawIntoPicture(gl, targets, [&](const ColorTarget& picture) {
        // A part drawn again first clears its rectangle alone: under a scissor the driver clears by
        // drawing, with code of its own.
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(1, 1, 8, 8);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDisable(GL_SCISSOR_TEST);
        const std::array<CanvasVertex, 2> plain = {{{-0.5f, 0.5f, 1, 1, 1, 1, 0.5f}, {0.5f, 0.5f, 1, 1, 1, 1, 0.5f}}};
        const std::array<CanvasLineVertex, 2> segment = {
            {{-0.5f, 0, 255, 255, 255, 255}, {0.5f, 0, 255, 255, 255, 255}}};
        // Grid dots and the draft polyline; segments.
        withOwnProgram(gl, task, CanvasShaders::LineVertex, CanvasShaders::LineFragment, [&](GLuint program) {
            drawRecords(gl, program, CanvasVertexLayout::Plain, plain, GL_POINTS);
            drawRecords(gl, program, CanvasVertexLayout::Plain, plain, GL_LINE_STRIP);
        });
        withOwnProgram(gl, task, CanvasShaders::LineVertex, CanvasShaders::LineFragment,
                       [&](GLuint program) { drawRecords(gl, program, CanvasVertexLayout::Line, segment, GL_LINES); });
        // The canvas's context draws with its line program first when it is made (the first picture's
        // grid dots), making that code anew when the cache does not hold it: its segments come after
        // that. A draw whose segments advance per instance, which the canvas never draws, makes its
        // code anew the same way (unless an earlier start made it, when the canvas's first draw was
        // loaded too).
        withOwnProgram(gl, task, CanvasShaders::LineVertex, CanvasShaders::LineFragment, [&](GLuint program) {
            drawRecords(gl, program, CanvasVertexLayout::Line, segment, GL_POINTS, 1);
            drawRecords(gl, program, CanvasVertexLayout::Line, segment, GL_LINES);
        });
        if (task.isCanceled())
            return;
        // A part drawn again is copied into the kept picture, and the kept picture into the widget's;
        // a multisampled one shows through one without samples.
        ColorTarget part = makeColorTarget(gl, targets.samples);
        ColorTarget shown = makeColorTarget(gl, 0);
        const auto copy = [&gl](const ColorTarget& from, const ColorTarget& to) {
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
            gl.glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        };
        copy(part, picture);
        copy(picture, shown);
        gl.glFinish();
        releaseColorTarget(gl, shown);
        releaseColorTarget(gl, part);
    });
}

void drawImageKinds(QOpenGLFunctions_3_3_Core& gl, const CanvasDrawTargets& targets, const TaskContext& task)
{
    drawIntoPicture(gl, targets, [&](const ColorTarget&) {
        // A texture of the picture's shape (sides of a power of two or not), unfilled, as the picture
        // of top lamps is made; then one filtered linearly, as reference images are.
        const auto side = [](int device) { return powerOfTwo(device) ? 4 : 3; };
        GLuint texture = 0;
        gl.glGenTextures(1, &texture);
        gl.glActiveTexture(GL_TEXTURE0);
        const std::array<CanvasImageVertex, 6> quad = {{{-0.5f, 0.5f, 0, 0},
                                                        {0.5f, 0.5f, 1, 0},
                                                        {0.5f, -0.5f, 1, 1},
                                                        {-0.5f, 0.5f, 0, 0},
                                                        {0.5f, -0.5f, 1, 1},
                                                        {-0.5f, -0.5f, 0, 1}}};
        for (const GLint filter : {GL_NEAREST, GL_LINEAR}) {
            gl.glBindTexture(GL_TEXTURE_2D, texture);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side(targets.deviceSize.width()),
                            side(targets.deviceSize.height()), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // The picture of top lamps is drawn without samples; reference images with them.
            if (filter == GL_NEAREST)
                gl.glDisable(GL_MULTISAMPLE);
            withOwnProgram(gl, task, CanvasShaders::ImageVertex, CanvasShaders::ImageFragment, [&](GLuint program) {
                gl.glUseProgram(program);
                gl.glUniform1i(gl.glGetUniformLocation(program, "imageTexture"), 0);
                drawRecords(gl, program, CanvasVertexLayout::Image, quad, GL_TRIANGLES);
            });
            gl.glEnable(GL_MULTISAMPLE);
        }
        gl.glFinish();
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glDeleteTextures(1, &texture);
    });
}

void drawPointKinds(QOpenGLFunctions_3_3_Core& gl, const CanvasDrawTargets& targets, const TaskContext& task)
{
    drawIntoPicture(gl, targets, [&](const ColorTarget&) {
        const std::array<CanvasVertex, 1> lamp = {CanvasVertex{0, 0, 1, 1, 1, 1, 0.01f}};
        // Lamps of a pixel or less are drawn without samples; larger ones and halos with them.
        for (const bool samples : {false, true}) {
            if (!samples)
                gl.glDisable(GL_MULTISAMPLE);
            withOwnProgram(gl, task, CanvasShaders::PointVertex, CanvasShaders::PointFragment, [&](GLuint program) {
                drawRecords(gl, program, CanvasVertexLayout::Lamp, lamp, GL_POINTS);
            });
            gl.glEnable(GL_MULTISAMPLE);
        }
    });
}

// The band's fill or its dashed outline, painted by a QPainter.
void paintBand(QOpenGLFunctions_3_3_Core& gl, const CanvasDrawTargets& targets, bool fill)
{
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(targets.samples);
    format.setInternalTextureFormat(GL_RGBA8);
    const QSize size(TargetSide * 2, TargetSide * 2);
    QOpenGLFramebufferObject target(size, format);
    if (!target.isValid() || !target.bind())
        return;
    {
        QOpenGLPaintDevice device(size);
        QPainter painter(&device);
        painter.beginNativePainting();
        setCanvasDrawState(gl, QSize(TargetSide, TargetSide));
        painter.endNativePainting();
        painter.setRenderHint(QPainter::Antialiasing, true);
        LightCanvasWidget::paintRubberBand(painter, QRectF(QPointF(0, 0), size).adjusted(3, 3, -3, -3), fill, !fill);
    }
    gl.glFinish();
    target.release();
}

// A context of `format` made current on `surface` for `draw`, and gone again: still current as it
// goes, so that what a QPainter made in it (its engine belongs to the thread and outlives the
// context) goes with it and a painter in the next context on this thread makes its own.
template<typename Draw>
bool inOwnContext(const QSurfaceFormat& format, QOffscreenSurface* surface, Draw&& draw)
{
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(surface))
        return false;
    QOpenGLFunctions_3_3_Core gl;
    if (gl.initializeOpenGLFunctions())
        draw(gl);
    return true;
}

// On a worker: the draws of `draws`, each group in a context of its own; none begun once `task` is
// canceled.
bool drawOnWorker(DriverDraws draws, const CanvasDrawTargets& targets, QOffscreenSurface* surface,
                  const TaskContext& task)
{
    if (task.isCanceled())
        return false;
    switch (draws) {
    case DriverDraws::Lines:
        return inOwnContext(targets.format, surface,
                            [&](QOpenGLFunctions_3_3_Core& gl) { drawLineKinds(gl, targets, task); });
    case DriverDraws::Images:
        return inOwnContext(targets.format, surface,
                            [&](QOpenGLFunctions_3_3_Core& gl) { drawImageKinds(gl, targets, task); });
    case DriverDraws::Points:
        return inOwnContext(targets.format, surface,
                            [&](QOpenGLFunctions_3_3_Core& gl) { drawPointKinds(gl, targets, task); });
    case DriverDraws::Band:
        // The band is painted into the widget's framebuffer, multisampled with depth and stencil; a
        // framebuffer without samples gets none (see the canvas's own warm-up). A QPainter's programs
        // belong to its context: the fill and the outline each come first in a context of their own,
        // as they come first (after the fill's loaded code) in the canvas's.
        if (targets.samples <= 0)
            return true;
        for (const bool fill : {true, false}) {
            if (task.isCanceled() || !inOwnContext(targets.format, surface, [&](QOpenGLFunctions_3_3_Core& gl) {
                    paintBand(gl, targets, fill);
                }))
                return false;
        }
        return true;
    }
    return false;
}

// One worker for each group of draws.
void launchWorkers(const CanvasDrawTargets& targets)
{
    WarmUpState& state = warmUpState();
    for (const DriverDraws draws : AllDriverDraws) {
        // Made here: a surface belongs to the GUI thread; the worker only makes it current.
        auto* surface = new QOffscreenSurface(nullptr, qApp);
        surface->setFormat(targets.format);
        surface->create();
        ++state.running;
        state.tasks.push_back(startTask<bool>(
            qApp,
            [draws, targets, surface](TaskContext& task) {
                // Started before the renderer was known: a GPU's driver needs none of this.
                return SoftwareDriverTuning::neededOnWorker(task) && drawOnWorker(draws, targets, surface, task);
            },
            [surface](TaskResult<bool>) {
                WarmUpState& done = warmUpState();
                --done.running;
                delete surface;
                if (done.running == 0)
                    done.tasks.clear();
                if (done.running == 0 && done.pending == 0)
                    done.underWay.clear();
            }));
    }
}

} // namespace

void CanvasDriverWarmUp::start(const CanvasDrawTargets& targets)
{
    WarmUpState& state = warmUpState();
    // Not QOpenGLContext::supportsThreadedOpenGL(): on X11 it answers by making a context on this
    // thread. X11's OpenGL makes and uses contexts on any thread.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // For the start-up bench, which compares starts with and without the workers.
    static const bool off = qEnvironmentVariable("ORVANE_DRIVER_WARMUP") == QLatin1String("0");
    if (off || !SoftwareDriverTuning::neededWithoutWaiting())
        return;
    for (const CanvasDrawTargets& started : state.started) {
        if (sameCode(started, targets))
            return;
    }
    state.started.push_back(targets);
    state.underWay.push_back(targets);
    if (!state.quitHooked) {
        state.quitHooked = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { finish(); });
    }
    // Started once the paint that asked is done: the first paint of the window draws with code the
    // driver makes on this thread, and the workers would take the processor from it.
    ++state.pending;
    QTimer::singleShot(0, qApp, [targets, generation = state.generation] {
        WarmUpState& now = warmUpState();
        // Ended by finish() before its turn came: it counted this start out already.
        if (now.generation != generation)
            return;
        --now.pending;
        launchWorkers(targets);
    });
}

bool CanvasDriverWarmUp::running()
{
    return warmUpState().running > 0 || warmUpState().pending > 0;
}

void CanvasDriverWarmUp::finish()
{
    WarmUpState& state = warmUpState();
    // What is ended early is drawn again by a later start of the same kinds.
    std::erase_if(state.started, [&state](const CanvasDrawTargets& started) {
        return std::any_of(state.underWay.begin(), state.underWay.end(),
                           [&started](const CanvasDrawTargets& ended) { return sameCode(started, ended); });
    });
    state.underWay.clear();
    ++state.generation;
    state.pending = 0;
    // The code is only worth making while the program goes on: a worker not begun yet (which waiting
    // for it would run here, on this thread) draws nothing, one drawing begins no further draw.
    // Waiting for them cannot be cut short: their contexts must go before the display does. Each
    // delivery may clear the list: walk a copy.
    const std::vector<TaskHandle> tasks = state.tasks;
    for (const TaskHandle& task : tasks)
        task.cancel();
    for (const TaskHandle& task : tasks)
        task.finishNow();
}

} // namespace orvane
