// Warming up the canvas's drawing code: one primitive of each kind a picture uses, drawn into the
// widget's framebuffer where nothing of it shows, and a rubber band; one kind per turn of the event loop.
#include "app/canvas/LightCanvasWidget.h"

#include "app/canvas/CanvasDriverWarmUp.h"

#include <QMatrix4x4>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace orvane {

namespace {

// The kept picture comes first, in a turn of its own (a software driver clears it when it is made);
// then the kinds, in the order a whole picture first uses them.
enum WarmUpKind {
    WarmScenePicture,
    WarmSegments,    // wiring and edges: the line program, multisampled
    WarmTopPicture,  // thinning's picture of the top lamps: the image program with its texture, no samples
    WarmTinyLamps,   // lamps a pixel or less: the point program without samples
    WarmLargerLamps, // larger lamps and halos: the point program, multisampled
    WarmHaloRim,     // the rim of halos a pixel or less across: that point under a sample mask
    WarmBandPainter, // the rubber band that a QPainter paints over the scene: the painter's programs,
    WarmBandFill,    // its fill,
    WarmBandOutline, // and its dashed outline (each a long wait for a software driver: one a turn)
    WarmUpKinds
};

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
        // An open begun right after start-up can find the canvas's context still being made on a
        // worker (prepareFirstPicture()): the warm-up waits for it, looking again at each poll instead
        // of holding this thread, then sets OpenGL up with it unless a paint did so first. Either
        // way the new context begins the warm-up again, and its end still comes after every kind of
        // draw, not at once, which let the open's first picture make all of their code here.
        if (m_preparation) {
            if (m_preparation->pending()) {
                m_warmUp.start(DriverPollMs);
                return;
            }
            if (initialize() && m_glReady)
                return;
        }
        endWarmUp(WarmUpIdle);
        return;
    }
    if (m_warmUpStep >= WarmSegments && CanvasDriverWarmUp::running()) {
        // Workers are making the code of these draws for the driver's cache: each step here then
        // only loads it, instead of making it on this thread.
        m_warmUp.start(DriverPollMs);
        return;
    }
    makeCurrent();
    if (m_warmUpStep == WarmScenePicture) {
        // Made for the scene that is coming, at the widget's size; a paint before it comes draws
        // whole all the same.
        prepareSceneImage(true);
        const bool ready = m_kept.framebuffer != 0;
        doneCurrent();
        if (!ready) {
            endWarmUp(WarmUpIdle);
            return;
        }
        ++m_warmUpStep;
        m_warmUp.start(0);
        return;
    }
    // Drawn into the widget's framebuffer, of the kept picture's size and samples as a part drawn
    // again is: what shows of it was read back before. Where that framebuffer holds the kept picture,
    // what the step drew is covered with it again, so that the next small change still copies only
    // its part; otherwise the next picture covers all of it.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    // The scene's draws without the depth and stencil, as a part drawn again has them; the band with.
    if (m_warmUpStep < WarmBandPainter)
        setDepthStencilAttached(false);
    const bool shownWasKept = std::exchange(m_kept.shownIsKept, false);
    const QSize shownSize = deviceSize();
    // The primitives are drawn about the middle, the cleared pixel is the bottom left one, and the
    // band covers the view.
    const int reach = std::max(shownSize.width(), shownSize.height()) / 100 + int(std::ceil(m_maxPointDiameter)) + 4;
    const QPoint middle(shownSize.width() / 2, shownSize.height() / 2);
    QRegion drawn = QRect(middle - QPoint(reach, reach), middle + QPoint(reach, reach));
    setDrawState();
    // In clip space: the middle of the framebuffer.
    const QMatrix4x4 toClip;
    const auto uploadTo = [this](Buffer buffer, const void* data, GLsizeiptr bytes) {
        glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[buffer]);
        glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    };
    const std::array<CanvasVertex, 1> lamp = {CanvasVertex{0, 0, 1, 1, 1, 1, 0.01f}};
    switch (m_warmUpStep) {
    case WarmSegments: {
        // A part drawn again begins by clearing its rectangle alone: under a scissor the driver
        // clears by drawing, with code each context makes for itself.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        drawn += QRect(0, shownSize.height() - 1, 1, 1);
        const std::array<CanvasLineVertex, 2> segment = {
            {{-0.01f, 0, 255, 255, 255, 255}, {0.01f, 0, 255, 255, 255, 255}}};
        uploadTo(PickedLineBuffer, segment.data(), GLsizeiptr(sizeof(segment)));
        drawLines(m_gpu.vertexArrays[PickedLineBuffer], GL_LINES, int(segment.size()), toClip);
        break;
    }
    case WarmTopPicture: {
        if (m_thinning.topTexture == 0)
            glGenTextures(1, &m_thinning.topTexture);
        if (m_thinning.topTexture != 0) {
            // The picture's texture as a whole picture fills it: the view's size, unfilled, and kept
            // for that picture (a software driver clears it when it is made: megabytes).
            glActiveTexture(GL_TEXTURE0);
            if (m_thinning.topTextureSize != deviceSize()) {
                fillTexture(m_thinning.topTexture, deviceSize(), nullptr, 4, GL_NEAREST);
                m_thinning.topTextureSize = deviceSize();
                ++m_kept.picturesMade;
            }
            constexpr std::array<CanvasImageVertex, 6> quad = {{{-0.01f, 0.01f, 0, 0},
                                                                {0.01f, 0.01f, 1, 0},
                                                                {0.01f, -0.01f, 1, 1},
                                                                {-0.01f, 0.01f, 0, 0},
                                                                {0.01f, -0.01f, 1, 1},
                                                                {-0.01f, -0.01f, 0, 1}}};
            glDisable(GL_MULTISAMPLE);
            drawImageQuad(toClip, quad, m_thinning.topTexture, 1.0f);
            glEnable(GL_MULTISAMPLE);
        }
        break;
    }
    case WarmTinyLamps:
    case WarmLargerLamps:
        uploadTo(PickedLampBuffer, lamp.data(), GLsizeiptr(sizeof(lamp)));
        uploadTo(PickedFlagBuffer, std::array<std::uint8_t, 1>{}.data(), 1);
        if (m_warmUpStep == WarmTinyLamps)
            glDisable(GL_MULTISAMPLE);
        drawPoints(m_gpu.vertexArrays[PickedLampBuffer], int(lamp.size()), toClip);
        glEnable(GL_MULTISAMPLE);
        break;
    case WarmHaloRim: {
        // The first selection in a design of tiny lamps draws the rim of its halo: the samples' places
        // are read here, and the masked point's code is made (or loaded) before that press.
        haloSampling();
        std::vector<CanvasHaloRimPixel> rim = {{middle.x(), middle.y(), 1u}};
        drawHaloRim(rim);
        break;
    }
    case WarmBandPainter:
    case WarmBandFill:
    case WarmBandOutline: {
        // A software driver makes a draw's code for the framebuffer's attachments too: the band is
        // painted where it is shown, into the widget's framebuffer (with its depth and stencil).
        // Multisampled, that is resolved to what shows only after a paint, which first covers all of
        // it (with the kept picture or a whole drawing); a framebuffer that shows as it is gets no band.
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        GLint samples = 0;
        glGetIntegerv(GL_SAMPLES, &samples);
        if (samples > 0) {
            attachDepthStencilOutsidePaint();
            // The painter as paintGL has it when it paints the band: begun before the scene is drawn
            // natively, then antialiased until the band turns that off. The band is as large as the
            // view, where the driver fills whole tiles its own way. A QPainter builds its programs
            // for each thread anew (none can be made ahead on a worker): built in a turn of their
            // own, before the band's draws.
            QOpenGLPaintDevice device(deviceSize());
            device.setDevicePixelRatio(devicePixelRatioF());
            QPainter painter(&device);
            painter.beginNativePainting();
            setDrawState();
            painter.endNativePainting();
            if (m_warmUpStep != WarmBandPainter) {
                drawn = QRect(QPoint(0, 0), shownSize);
                painter.setRenderHint(QPainter::Antialiasing, true);
                const bool fill = m_warmUpStep == WarmBandFill;
                paintRubberBand(painter, QRectF(rect()).adjusted(3, 3, -3, -3), fill, !fill);
            }
        }
        break;
    }
    default:
        break;
    }
    glUseProgram(0);
    // The band's depth and stencil go with its step: the scene's draws meet a framebuffer without.
    setDepthStencilAttached(false);
    setDepthStencilAttached(true);
    if (shownWasKept) {
        bool restored = true;
        for (const QRect& area : drawn)
            restored = copyKeptPicture(area) && restored;
        m_kept.shownIsKept = restored;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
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
