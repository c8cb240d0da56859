// The first picture at a new size where the driver draws on the processor: the owner's work ahead of
// it in a turn of its own, then handed to the driver whole, and read back and shown once a fence
// says the driver has drawn it.
#include "app/canvas/OffscreenGlWidget.h"

#include "app/canvas/SoftwareDriverTuning.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

namespace orvane {

namespace {

OffscreenGlWidget::DrawnProbe& drawnProbe()
{
    static OffscreenGlWidget::DrawnProbe probe;
    return probe;
}

} // namespace

void OffscreenGlWidget::setDrawnProbe(DrawnProbe probe)
{
    drawnProbe() = std::move(probe);
}

bool OffscreenGlWidget::drawsInFlight()
{
    // Only where the driver draws on the processor: a GPU's driver copies and reads a picture it drew
    // in a moment, and the turns of the event loop in between would only put the picture off.
    return m_initialized && !m_picture.isNull() && m_picture.size() != deviceSize() && SoftwareDriverTuning::needed();
}

void OffscreenGlWidget::startPictureInFlight()
{
    if (m_inFlight || !beginPicture())
        return;
    m_inFlight = PictureInFlight{};
    m_inFlight->size = m_targetSize;
    if (prepareAhead()) {
        // The drawing follows at the next look, after what the event loop has waiting.
        m_inFlight->stage = PictureInFlight::Stage::Prepared;
        m_fencePoll.start();
        return;
    }
    drawAheadInFlight();
}

void OffscreenGlWidget::drawAheadInFlight()
{
    const bool drawn = drawAhead();
    // The owner may have let the context go while drawing.
    if (!m_inFlight || !makeContextCurrent()) {
        m_inFlight.reset();
        return;
    }
    if (drawn)
        fencePictureInFlight(PictureInFlight::Stage::DrawnAhead);
    else
        drawPictureInFlight();
}

void OffscreenGlWidget::drawPictureInFlight()
{
    if (!continuePictureInFlight())
        return;
    const std::optional<QRect> area = drawPicture();
    if (!area || !m_inFlight) {
        if (m_context && makeContextCurrent())
            dropPictureInFlight();
        m_inFlight.reset();
        return;
    }
    // An update() from here on asks for the picture after this one.
    m_dirty = false;
    m_inFlight->area = *area;
    m_inFlight->source = prepareRead(*area);
    fencePictureInFlight(PictureInFlight::Stage::Resolved);
}

bool OffscreenGlWidget::continuePictureInFlight()
{
    if (beginPicture())
        return true;
    if (m_context && makeContextCurrent())
        dropPictureInFlight();
    m_inFlight.reset();
    return false;
}

void OffscreenGlWidget::fencePictureInFlight(PictureInFlight::Stage stage)
{
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    m_inFlight->stage = stage;
    m_inFlight->fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence's commands go to the driver now: polled without flushing, it would never signal.
    gl->glFlush();
    m_fencePoll.start();
}

void OffscreenGlWidget::pollPictureInFlight()
{
    if (!m_inFlight) {
        m_fencePoll.stop();
        return;
    }
    // A lost context drops the picture with its framebuffers, and the next paint draws anew.
    if (!makeContextCurrent()) {
        m_inFlight.reset();
        m_fencePoll.stop();
        return;
    }
    if (deviceSize() != m_inFlight->size || m_targetSize != m_inFlight->size) {
        // Another size meanwhile: its first picture follows its buffers.
        dropPictureInFlight();
        QWidget::update();
        return;
    }
    if (m_inFlight->stage == PictureInFlight::Stage::Prepared) {
        m_fencePoll.stop();
        if (continuePictureInFlight())
            drawAheadInFlight();
        return;
    }
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    // A wait that failed leaves the wait to the copy or read that follows, as for a picture drawn at
    // once.
    if (m_inFlight->fence && gl->glClientWaitSync(m_inFlight->fence, 0, 0) == GL_TIMEOUT_EXPIRED)
        return;
    if (drawnProbe() && !drawnProbe()(m_context.get()))
        return;
    if (m_inFlight->fence)
        gl->glDeleteSync(std::exchange(m_inFlight->fence, nullptr));
    m_fencePoll.stop();
    if (m_inFlight->stage == PictureInFlight::Stage::DrawnAhead) {
        drawPictureInFlight();
        return;
    }
    const PictureInFlight drawn = *m_inFlight;
    m_inFlight.reset();
    // Asked for while this one was under way: the picture after it.
    const bool asked = m_dirty;
    readPrepared(drawn.area, drawn.source);
    pictureRead();
    showRendered();
    if (asked)
        update();
}

void OffscreenGlWidget::dropPictureInFlight()
{
    if (!m_inFlight)
        return;
    if (m_inFlight->fence && m_context && QOpenGLContext::currentContext() == m_context.get())
        m_context->extraFunctions()->glDeleteSync(m_inFlight->fence);
    m_inFlight.reset();
    m_fencePoll.stop();
}

} // namespace orvane
