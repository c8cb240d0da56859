// Warming up the canvas's drawing code: one primitive of each kind a picture uses, drawn off screen
// in the canvas's own context, one kind per turn of the event loop.
#include "app/canvas/LightCanvasWidget.h"

#include "app/canvas/CanvasDrawState.h"
#include "app/canvas/CanvasDriverWarmUp.h"
#include "app/canvas/CanvasLineVertex.h"
#include "app/canvas/CanvasVertexLayout.h"

#include <QMatrix4x4>

#include <array>

namespace orvane {

namespace {

// The kept picture and the framebuffer of parts drawn again come first, one a turn (a software
// driver clears each when it is made); then the kinds, in the order a whole picture first uses them.
enum WarmUpKind {
    WarmScenePicture,
    WarmPartPicture,
    WarmSegments,    // wiring and edges, grid dots, drafts: the line program, multisampled
    WarmTopPicture,  // thinning's picture of the top lamps: the image program with its texture, no samples
    WarmTinyLamps,   // lamps a pixel or less: the point program without samples
    WarmLargerLamps, // larger lamps and halos: the point program, multisampled
    WarmCopies,      // a part drawn again into the kept picture, the kept picture into the widget's
    WarmBand,        // the rubber band over it all: the line program's whole pixels, no samples
    WarmUpKinds
};

// What the canvas draws into and with, in its context.
struct WarmUpTargets {
    CanvasPrograms programs;
    unsigned partFramebuffer = 0;
    unsigned sceneFramebuffer = 0;
    unsigned shownFramebuffer = 0;
    unsigned topTexture = 0;
    QSize deviceSize;
};

// Draws one primitive of the kind into the targets, with the canvas's state and programs, none of it
// ever shown: the framebuffer of parts drawn again is cleared where a part is drawn, the widget's is
// covered whole by each picture, and only the kept picture's copy is read.
void drawKind(QOpenGLFunctions_3_3_Core& gl, const WarmUpTargets& targets, int kind)
{
    const QMatrix4x4 toClip; // the middle of the framebuffer
    gl.glBindFramebuffer(GL_FRAMEBUFFER, targets.partFramebuffer);
    setCanvasDrawState(gl, targets.deviceSize);
    const auto use = [&gl, &toClip](unsigned program) {
        gl.glUseProgram(program);
        gl.glUniformMatrix4fv(gl.glGetUniformLocation(program, "worldToClip"), 1, GL_FALSE, toClip.constData());
    };
    switch (kind) {
    case WarmSegments: {
        // A part drawn again begins by clearing its rectangle alone: under a scissor the driver
        // clears by drawing, with code each context makes for itself.
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(0, 0, 1, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDisable(GL_SCISSOR_TEST);
        use(targets.programs.line);
        const std::array<CanvasLineVertex, 2> segment = {
            {{-0.01f, 0, 255, 255, 255, 255}, {0.01f, 0, 255, 255, 255, 255}}};
        drawCanvasRecords(gl, targets.programs.line, CanvasVertexLayout::Line, segment.data(), long(sizeof(segment)),
                          int(segment.size()), GL_LINES);
        use(targets.programs.line);
        const std::array<CanvasVertex, 2> dots = {
            {{-0.01f, 0.01f, 1, 1, 1, 1, 0.5f}, {0.01f, 0.01f, 1, 1, 1, 1, 0.5f}}};
        drawCanvasRecords(gl, targets.programs.line, CanvasVertexLayout::Plain, dots.data(), long(sizeof(dots)),
                          int(dots.size()), GL_POINTS);
        use(targets.programs.line);
        drawCanvasRecords(gl, targets.programs.line, CanvasVertexLayout::Plain, dots.data(), long(sizeof(dots)),
                          int(dots.size()), GL_LINE_STRIP);
        break;
    }
    case WarmTopPicture: {
        if (targets.topTexture == 0)
            break;
        constexpr std::array<CanvasImageVertex, 6> quad = {{{-0.01f, 0.01f, 0, 0},
                                                            {0.01f, 0.01f, 1, 0},
                                                            {0.01f, -0.01f, 1, 1},
                                                            {-0.01f, 0.01f, 0, 0},
                                                            {0.01f, -0.01f, 1, 1},
                                                            {-0.01f, -0.01f, 0, 1}}};
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, targets.topTexture);
        use(targets.programs.image);
        gl.glUniform1i(gl.glGetUniformLocation(targets.programs.image, "imageTexture"), 0);
        gl.glUniform1f(gl.glGetUniformLocation(targets.programs.image, "layerOpacity"), 1.0f);
        gl.glDisable(GL_MULTISAMPLE);
        drawCanvasRecords(gl, targets.programs.image, CanvasVertexLayout::Image, quad.data(), long(sizeof(quad)),
                          int(quad.size()), GL_TRIANGLES);
        gl.glEnable(GL_MULTISAMPLE);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        break;
    }
    case WarmTinyLamps:
    case WarmLargerLamps: {
        use(targets.programs.point);
        const unsigned program = targets.programs.point;
        gl.glUniform1f(gl.glGetUniformLocation(program, "viewScale"), 1.0f);
        gl.glUniform1f(gl.glGetUniformLocation(program, "devicePixelRatioValue"), 1.0f);
        gl.glUniform1f(gl.glGetUniformLocation(program, "maximumPointDiameter"), 64.0f);
        const std::array<CanvasVertex, 1> lamp = {CanvasVertex{0, 0, 1, 1, 1, 1, 0.01f}};
        if (kind == WarmTinyLamps)
            gl.glDisable(GL_MULTISAMPLE);
        drawCanvasRecords(gl, program, CanvasVertexLayout::Lamp, lamp.data(), long(sizeof(lamp)), int(lamp.size()),
                          GL_POINTS);
        gl.glEnable(GL_MULTISAMPLE);
        break;
    }
    case WarmCopies: {
        // Between pictures of the same formats the copy's code is the same either way: the kept
        // picture into the framebuffer of parts (drawn over before it is read), and into the widget's.
        const auto copy = [&gl](unsigned from, unsigned to) {
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
            gl.glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        };
        if (targets.sceneFramebuffer != 0) {
            copy(targets.sceneFramebuffer, targets.partFramebuffer);
            copy(targets.sceneFramebuffer, targets.shownFramebuffer);
        }
        break;
    }
    case WarmBand: {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, targets.shownFramebuffer);
        use(targets.programs.line);
        const std::array<CanvasLineVertex, 3> band = {
            {{-0.01f, -0.01f, 71, 189, 255, 35}, {0.01f, -0.01f, 71, 189, 255, 35}, {0.01f, 0.01f, 71, 189, 255, 35}}};
        gl.glDisable(GL_MULTISAMPLE);
        drawCanvasRecords(gl, targets.programs.line, CanvasVertexLayout::Line, band.data(), long(sizeof(band)),
                          int(band.size()), GL_TRIANGLES);
        gl.glEnable(GL_MULTISAMPLE);
        break;
    }
    default:
        break;
    }
    gl.glUseProgram(0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, targets.shownFramebuffer);
}

// How often a warm-up waiting for the workers looks again.
constexpr int DriverPollMs = 10;

} // namespace

void LightCanvasWidget::warmUpDrawing()
{
    if (m_warmUpStep != WarmUpIdle)
        return;
    m_warmUpStep = WarmScenePicture;
    m_warmUp.start(0);
}

void LightCanvasWidget::warmUpStep()
{
    if (m_warmUpStep < 0)
        return;
    if (!m_glReady) {
        endWarmUp(WarmUpIdle);
        return;
    }
    makeCurrent();
    if (m_warmUpStep == WarmScenePicture || m_warmUpStep == WarmPartPicture) {
        // Made for the scene that is coming, at the widget's size; a paint before it comes draws
        // whole all the same.
        bool ready = true;
        if (m_warmUpStep == WarmScenePicture) {
            prepareSceneImage(true);
            ready = m_sceneFramebuffer != 0;
        } else {
            ready = preparePartImage();
        }
        if (ready && m_warmUpStep == WarmPartPicture && m_topTexture != 0 && m_topTextureSize != deviceSize()) {
            // The picture of top lamps as a whole picture fills it: the view's size, unfilled, and
            // kept for that picture (a software driver clears it when it is made: megabytes).
            glActiveTexture(GL_TEXTURE0);
            fillTexture(m_topTexture, deviceSize(), nullptr, 4, GL_NEAREST);
            glBindTexture(GL_TEXTURE_2D, 0);
            m_topTextureSize = deviceSize();
            ++m_picturesMade;
        }
        if (m_topTexture == 0)
            glGenTextures(1, &m_topTexture);
        doneCurrent();
        if (!ready) {
            endWarmUp(WarmUpIdle);
            return;
        }
        ++m_warmUpStep;
        m_warmUp.start(0);
        return;
    }
    if (CanvasDriverWarmUp::running()) {
        doneCurrent();
        // Workers are making the code of these draws for the driver's cache: each step here then
        // only loads it, instead of making it on this thread.
        m_warmUp.start(DriverPollMs);
        return;
    }
    // A resize since may have taken the framebuffer of partial redraws.
    if (!preparePartImage()) {
        doneCurrent();
        endWarmUp(WarmUpIdle);
        return;
    }
    if (m_topTexture != 0 && m_topTextureSize != deviceSize()) {
        glActiveTexture(GL_TEXTURE0);
        fillTexture(m_topTexture, deviceSize(), nullptr, 4, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        m_topTextureSize = deviceSize();
        ++m_picturesMade;
    }
    WarmUpTargets targets;
    targets.programs = {m_pointProgram, m_lineProgram, m_imageProgram};
    targets.partFramebuffer = m_partFramebuffer;
    targets.sceneFramebuffer = m_sceneFramebuffer;
    targets.shownFramebuffer = defaultFramebufferObject();
    targets.topTexture = m_topTexture;
    targets.deviceSize = deviceSize();
    drawKind(*this, targets, m_warmUpStep);
    doneCurrent();
    if (++m_warmUpStep < WarmUpKinds) {
        m_warmUp.start(0);
    } else {
        endWarmUp(WarmUpDone);
    }
}

void LightCanvasWidget::endWarmUp(int state)
{
    const bool underWay = warmingUp();
    m_warmUp.stop();
    m_warmUpStep = state;
    if (underWay)
        Q_EMIT drawingWarmUpEnded();
}

} // namespace orvane
