// The off-screen OpenGL host: its context, framebuffers, the picture read back and its painting.
#include "app/canvas/OffscreenGlWidget.h"

#include "app/canvas/CanvasDrawState.h"
#include "app/canvas/CanvasPictureTexture.h"
#include "app/canvas/CanvasTextureMaker.h"
#include "app/canvas/SoftwareDriverTuning.h"
#include "i18n/UiText.h"
#include "jobs/BackgroundTask.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orvane {

namespace {

OffscreenGlWidget::ContextMaker& contextMaker()
{
    static OffscreenGlWidget::ContextMaker maker;
    return maker;
}

bool& packInvertAllowed()
{
    static bool allowed = true;
    return allowed;
}

bool& textureWorkersAllowed()
{
    static bool allowed = true;
    return allowed;
}

OffscreenGlWidget::LossProbe& lossProbe()
{
    static OffscreenGlWidget::LossProbe probe;
    return probe;
}

// The widget's own textures of a new size (the owner's purposes are 0 and above).
enum OwnTexture { DrawnTexture = -1, ResolvedTexture = -2, TurnedTexture = -3 };

} // namespace

// What a QPainter on the widget paints into during paintGL(): the widget's framebuffer, bound again
// whenever the painter takes over from native drawing.
class OffscreenGlWidget::PaintDevice : public QOpenGLPaintDevice {
public:
    explicit PaintDevice(OffscreenGlWidget* widget)
        : m_widget(widget)
    {}
    void ensureActiveTarget() override
    {
        m_widget->makeCurrent();
        m_widget->attachDepthStencil();
    }

private:
    OffscreenGlWidget* m_widget;
};

OffscreenGlWidget::OffscreenGlWidget(QWidget* parent)
    : QWidget(parent)
    , m_format(QSurfaceFormat::defaultFormat())
{
    // Every pixel is the picture's: nothing of the parent needs painting underneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Often enough that a picture waits at most a millisecond past its drawing, and no spin.
    m_fencePoll.setInterval(1);
    m_fencePoll.setTimerType(Qt::PreciseTimer);
    connect(&m_fencePoll, &QTimer::timeout, this, &OffscreenGlWidget::pollPictureInFlight);
}

OffscreenGlWidget::~OffscreenGlWidget()
{
    dropContext();
}

QOpenGLContext* OffscreenGlWidget::context() const
{
    return m_context.get();
}

QSize OffscreenGlWidget::deviceSize() const
{
    return (size() * devicePixelRatio()).expandedTo(QSize(1, 1));
}

bool OffscreenGlWidget::initialize()
{
    if (m_initialized)
        return true;
    if (m_failure != DrawingFailure::None)
        return false;
    auto surface = std::make_unique<QOffscreenSurface>(screen());
    std::unique_ptr<QOpenGLContext> context;
    if (const ContextMaker& maker = contextMaker()) {
        context = maker(contextFormat());
    } else {
        context = takePreparedContext(contextFormat());
        if (!context) {
            context = std::make_unique<QOpenGLContext>();
            context->setFormat(contextFormat());
            context->create();
        }
    }
    if (context && context->isValid()) {
        surface->setFormat(context->format());
        surface->create();
    }
    if (!context || !context->isValid() || !surface->isValid() || !context->makeCurrent(surface.get())) {
        qWarning("Orvane canvas: no OpenGL context could be made");
        m_failure = DrawingFailure::NoContext;
        QWidget::update();
        return false;
    }
    const QSurfaceFormat made = context->format();
    if (made.version() < m_format.version()) {
        qWarning("Orvane canvas: the OpenGL context is version %d.%d, older than the %d.%d it needs",
                 made.majorVersion(), made.minorVersion(), m_format.majorVersion(), m_format.minorVersion());
        m_contextVersion = QStringLiteral("%1.%2").arg(made.majorVersion()).arg(made.minorVersion());
        context->doneCurrent();
        m_failure = DrawingFailure::OldContext;
        QWidget::update();
        return false;
    }
    m_context = std::move(context);
    m_surface = std::move(surface);
    m_packInvert = m_context->hasExtension(QByteArrayLiteral("GL_MESA_pack_invert"));
    m_samples = CanvasPictureTexture::samplesMade(*m_context, m_format.samples());
    m_initialized = true;
    m_paintDevice = std::make_unique<PaintDevice>(this);
    makeCurrent();
    if (m_framebuffer.framebuffer == 0) {
        qWarning("Orvane canvas: no OpenGL framebuffer could be made");
        failDrawing(DrawingFailure::SetupFailed);
        return false;
    }
    initializeGL();
    if (!m_initialized)
        return false;
    makeCurrent();
    m_toldSize = deviceSize();
    resizeGL(width(), height());
    return m_initialized;
}

void OffscreenGlWidget::failDrawing(DrawingFailure failure)
{
    if (m_context && failure == DrawingFailure::OldContext) {
        const QSurfaceFormat made = m_context->format();
        m_contextVersion = QStringLiteral("%1.%2").arg(made.majorVersion()).arg(made.minorVersion());
    }
    m_failure = failure;
    dropContext();
    m_picture = QImage();
    QWidget::update();
}

QString OffscreenGlWidget::drawingFailureText() const
{
    QString why;
    switch (m_failure) {
    case DrawingFailure::None:
        return {};
    case DrawingFailure::NoContext:
        why = uiText("这台电脑上无法建立 OpenGL 绘图环境。");
        break;
    case DrawingFailure::OldContext:
        why = uiText("显卡驱动只提供 OpenGL %1，画布需要 OpenGL 3.3 核心模式。").arg(m_contextVersion);
        break;
    case DrawingFailure::SetupFailed:
        why = uiText("显卡驱动无法建立画布所需的 OpenGL 着色器或缓冲区。");
        break;
    }
    return uiText("画布无法显示设计") + QStringLiteral("\n\n") + why + QStringLiteral("\n\n") +
           uiText("请安装支持 OpenGL 3.3 核心模式的显卡驱动（例如 Mesa "
                  "或显卡厂商提供的驱动），然后重新启动程序。文件、接线、导出和云端功能仍可正常使用。");
}

void OffscreenGlWidget::paintFailure(QPainter& painter)
{
    painter.fillRect(rect(), QColor(0x17, 0x1b, 0x22));
    painter.setPen(QColor(0xd9, 0xe2, 0xef));
    const int margin = std::min(width(), height()) / 8;
    painter.drawText(rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap,
                     drawingFailureText());
}

void OffscreenGlWidget::setContextMaker(ContextMaker maker)
{
    contextMaker() = std::move(maker);
}

bool OffscreenGlWidget::hasContextMaker()
{
    return bool(contextMaker());
}

void OffscreenGlWidget::setPackInvertAllowed(bool allowed)
{
    packInvertAllowed() = allowed;
}

void OffscreenGlWidget::setTextureWorkersAllowed(bool allowed)
{
    textureWorkersAllowed() = allowed;
}

void OffscreenGlWidget::setLossProbe(LossProbe probe)
{
    lossProbe() = std::move(probe);
}

QSurfaceFormat OffscreenGlWidget::contextFormat() const
{
    QSurfaceFormat format = m_format;
    format.setSamples(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

QOpenGLFramebufferObjectFormat OffscreenGlWidget::pictureFormat(int samples)
{
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    format.setSamples(std::max(samples, 0));
    format.setInternalTextureFormat(GL_RGBA8);
    return format;
}

std::unique_ptr<QOpenGLContext> OffscreenGlWidget::takePreparedContext(const QSurfaceFormat&)
{
    return nullptr;
}

bool OffscreenGlWidget::fitFramebuffers()
{
    const QSize size = deviceSize();
    if (m_framebuffer.framebuffer != 0 && m_targetSize == size)
        return false;
    releaseTargets();
    // Drawn at a size not made ready yet (a grab): its framebuffers here, and what was being made for
    // it goes (a worker's once it comes).
    if (m_newSize && m_newSize->size == size)
        dropNewSize();
    if (!makeTarget(m_framebuffer, CanvasPictureTexture::make(*m_context, size, m_samples), m_samples))
        return true;
    if (m_samples > 0 && !makeTarget(m_resolved, CanvasPictureTexture::make(*m_context, size, 0), 0)) {
        releaseTarget(m_framebuffer);
        return true;
    }
    m_targetSize = size;
    return true;
}

bool OffscreenGlWidget::makeTarget(Target& target, unsigned texture, int samples)
{
    releaseTarget(target);
    if (texture == 0)
        return false;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    target.texture = texture;
    gl->glGenFramebuffers(1, &target.framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, CanvasPictureTexture::target(samples), texture, 0);
    if (target.framebuffer == 0 || gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        releaseTarget(target);
        return false;
    }
    return true;
}

void OffscreenGlWidget::releaseTarget(Target& target)
{
    // The framebuffer first: a texture deleted on a worker is freed there only once no framebuffer
    // of this context holds it.
    if (target.framebuffer != 0)
        m_context->extraFunctions()->glDeleteFramebuffers(1, &target.framebuffer);
    const unsigned texture = std::exchange(target.texture, 0);
    target.framebuffer = 0;
    if (texture != 0)
        releaseTextures({texture});
}

void OffscreenGlWidget::releaseTargets()
{
    if (!m_context)
        return;
    // A picture in flight is drawn into them.
    dropPictureInFlight();
    releaseDepthStencil();
    releaseTarget(m_framebuffer);
    releaseTarget(m_resolved);
    releaseTarget(m_turned);
    m_targetSize = QSize();
    m_pictureWhole = false;
}

void OffscreenGlWidget::releaseTextures(std::vector<unsigned> textures)
{
    std::erase(textures, 0u);
    if (textures.empty() || !m_context)
        return;
    if (m_textureMaker && !m_dropping) {
        m_textureMaker->release(std::move(textures));
        return;
    }
    if (QOpenGLContext::currentContext() == m_context.get())
        m_context->functions()->glDeleteTextures(GLsizei(textures.size()), textures.data());
}

bool OffscreenGlWidget::makeContextCurrent()
{
    if (!m_initialized || !m_context || m_lost)
        return false;
    if (m_dropping) {
        m_context->makeCurrent(m_surface.get());
        return false;
    }
    // A context asked for with reset notification fails to be made current, and is no longer valid,
    // once the driver has reset it.
    if (QOpenGLContext::currentContext() == m_context.get() &&
        QOpenGLContext::currentContext()->surface() == m_surface.get()) {
        // Already current: only the framebuffer, which native drawing may have changed.
    } else if (!m_context->makeCurrent(m_surface.get())) {
        contextLost();
        return false;
    }
    if (!m_context->isValid() || (lossProbe() && lossProbe()(m_context.get()))) {
        contextLost();
        return false;
    }
    return true;
}

void OffscreenGlWidget::makeCurrent()
{
    if (!makeContextCurrent())
        return;
    fitFramebuffers();
    if (m_framebuffer.framebuffer != 0)
        m_context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.framebuffer);
}

void OffscreenGlWidget::setDepthStencilAttached(bool attached)
{
    if (!m_initialized || !m_context || m_framebuffer.framebuffer == 0)
        return;
    if (!attached) {
        if (!m_depthStencilAttached)
            return;
        detachDepthStencil();
        m_depthStencilTaken = true;
        return;
    }
    if (std::exchange(m_depthStencilTaken, false))
        attachDepthStencil();
}

void OffscreenGlWidget::attachDepthStencil(bool outsidePaint)
{
    if (!(m_inPaintGL || outsidePaint) || m_depthStencilAttached || m_depthStencilTaken || !m_initialized ||
        !m_context || m_framebuffer.framebuffer == 0)
        return;
    makeDepthStencil();
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.framebuffer);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The painter then draws without a stencil (paths it would fill through it less exactly)
        // rather than into a framebuffer that draws nothing.
        qWarning("Orvane canvas: no depth and stencil for painting over the picture");
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        return;
    }
    m_depthStencilAttached = true;
}

bool OffscreenGlWidget::makeDepthStencil()
{
    if (m_depthStencil != 0 || !m_initialized || !m_context || m_framebuffer.framebuffer == 0)
        return false;
    // Of the picture's size and samples: a software driver clears it as it makes it, which for a
    // multisampled picture of a large window is tens of megabytes that most pictures never use.
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    gl->glGenRenderbuffers(1, &m_depthStencil);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
    const QSize size = m_targetSize;
    if (m_samples > 0)
        gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_DEPTH24_STENCIL8, size.width(),
                                             size.height());
    else
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.width(), size.height());
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return true;
}

void OffscreenGlWidget::detachDepthStencil()
{
    if (!m_depthStencilAttached || !m_context || m_framebuffer.framebuffer == 0)
        return;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.framebuffer);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    m_depthStencilAttached = false;
}

void OffscreenGlWidget::releaseDepthStencil()
{
    // With the context current: the framebuffer it was attached to goes with it or has gone.
    if (m_depthStencil != 0 && m_context)
        m_context->extraFunctions()->glDeleteRenderbuffers(1, &m_depthStencil);
    m_depthStencil = 0;
    m_depthStencilAttached = false;
    m_depthStencilTaken = false;
}

void OffscreenGlWidget::contextLost()
{
    qWarning("Orvane canvas: the OpenGL context was lost; a new one is made");
    if (m_inPaintGL) {
        m_lost = true;
        return;
    }
    dropContext();
}

void OffscreenGlWidget::doneCurrent()
{
    if (m_context)
        m_context->doneCurrent();
}

unsigned OffscreenGlWidget::defaultFramebufferObject() const
{
    return m_framebuffer.framebuffer;
}

void OffscreenGlWidget::dropContext()
{
    if (!m_context || m_dropping)
        return;
    m_dropping = true;
    // Its worker first: nothing more is made in the share group going.
    m_textureMaker.reset();
    m_textureMakerTried = false;
    m_newSize.reset();
    QOpenGLContext* context = m_context.get();
    context->makeCurrent(m_surface.get());
    m_paintDevice.reset();
    releaseTargets();
    // The context says it is going before it goes: its owner lets go of what it made in it and may
    // make it current once more for that.
    if (m_firstContext) {
        delete context;
        (void)m_context.release();
    } else {
        // The first context's object stays, spent, for the widget's life: versioned function tables an
        // owner resolved with it are freed with it, and only while it exists.
        Q_EMIT context->aboutToBeDestroyed();
        context->doneCurrent();
        m_firstContext = std::move(m_context);
    }
    m_surface.reset();
    m_initialized = false;
    m_dropping = false;
    m_dirty = true;
    // Asked for after the paint that may be under way: one asked for during it would go with it.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void OffscreenGlWidget::resizeGL(int, int) {}

void OffscreenGlWidget::update()
{
    m_dirty = true;
    if (std::exchange(m_renderAsked, true))
        return;
    // Drawn ahead of the paint, so that the paint covers only what changed.
    QMetaObject::invokeMethod(this, &OffscreenGlWidget::renderAsked, Qt::QueuedConnection);
}

void OffscreenGlWidget::renderAsked()
{
    m_renderAsked = false;
    if (!m_dirty)
        return; // a paint drew it first
    const QWindow* window = this->window()->windowHandle();
    const bool shown = isVisible() && window && window->isExposed();
    if (!shown || m_failure != DrawingFailure::None || m_picture.size() != deviceSize() ||
        (!m_initialized && !hasContextMaker() && contextPending()) || !render()) {
        QWidget::update();
        return;
    }
    showRendered();
}

void OffscreenGlWidget::showRendered()
{
    if (!m_readBack.isEmpty()) {
        QWidget::update(shownArea(m_readBack));
        return;
    }
    // Nothing changed on the screen: the picture there is the new one already.
    if (std::exchange(m_fresh, false))
        QMetaObject::invokeMethod(this, &OffscreenGlWidget::frameSwapped, Qt::QueuedConnection);
}

QRect OffscreenGlWidget::shownArea(const QRect& deviceArea) const
{
    const QRectF area(deviceArea);
    return QRectF(area.topLeft() / devicePixelRatio(), area.size() / devicePixelRatio()).toAlignedRect();
}

bool OffscreenGlWidget::render()
{
    if (m_inPaintGL || !initialize())
        return false;
    if (m_inFlight) {
        // A grab or a picture drawn at once: the one under way is of no use any more.
        makeContextCurrent();
        dropPictureInFlight();
    }
    if (!beginPicture())
        return false;
    const std::optional<QRect> area = drawPicture();
    if (!area)
        return false;
    readBack(*area);
    pictureRead();
    return true;
}

bool OffscreenGlWidget::beginPicture()
{
    if (m_inPaintGL || !initialize())
        return false;
    makeCurrent();
    if (!m_initialized || m_framebuffer.framebuffer == 0)
        return false;
    if (m_targetSize != m_toldSize) {
        m_toldSize = m_targetSize;
        resizeGL(width(), height());
        makeCurrent();
        if (!m_initialized || m_framebuffer.framebuffer == 0)
            return false;
    }
    auto* gl = m_context->functions();
    const QSize size = m_targetSize;
    gl->glViewport(0, 0, size.width(), size.height());
    m_paintDevice->setSize(size);
    m_paintDevice->setDevicePixelRatio(devicePixelRatio());
    return true;
}

std::optional<QRect> OffscreenGlWidget::drawPicture()
{
    m_inPaintGL = true;
    m_damage.reset();
    paintGL();
    m_inPaintGL = false;
    if (!m_lost && m_initialized && m_context) {
        // Drawn without them until the next painter: what is drawn natively needs neither.
        detachDepthStencil();
        m_depthStencilTaken = false;
    }
    if (std::exchange(m_lost, false)) {
        dropContext();
        return std::nullopt;
    }
    // The owner may have let the context go while drawing.
    if (!m_initialized || !m_context)
        return std::nullopt;
    makeCurrent();
    if (m_framebuffer.framebuffer == 0)
        return std::nullopt;
    const QRect whole(QPoint(0, 0), m_targetSize);
    const bool partial = m_damage && m_pictureWhole && m_picture.size() == whole.size();
    return partial ? *m_damage & whole : whole;
}

void OffscreenGlWidget::pictureRead()
{
    m_preparedSize = m_targetSize;
    m_pictureWhole = true;
    m_dirty = false;
    m_fresh = true;
}

void OffscreenGlWidget::readBack(const QRect& area)
{
    readPrepared(area, prepareRead(area));
}

OffscreenGlWidget::ReadSource OffscreenGlWidget::prepareRead(const QRect& area)
{
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    ReadSource read;
    if (area.isEmpty())
        return read;
    const QSize size = m_targetSize;
    // OpenGL's rows go up from the bottom: the area as OpenGL has it.
    const int x = area.x();
    const int width = area.width();
    const int height = area.height();
    const int bottom = size.height() - area.y() - height;
    gl->glDisable(GL_SCISSOR_TEST);
    GLuint source = m_framebuffer.framebuffer;
    if (m_resolved.framebuffer != 0) {
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolved.framebuffer);
        gl->glBlitFramebuffer(x, bottom, x + width, bottom + height, x, bottom, x + width, bottom + height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = m_resolved.framebuffer;
    }
    read.packInvert = m_packInvert && packInvertAllowed();
    read.y = bottom;
    if (!read.packInvert && m_turned.framebuffer == 0)
        makeTarget(m_turned, CanvasPictureTexture::make(*m_context, size, 0), 0);
    read.turned = !read.packInvert && m_turned.framebuffer != 0;
    if (read.turned) {
        // Copied upside down into a framebuffer whose row y is the picture's row y from the top: read in
        // OpenGL's order, its rows come top first.
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_turned.framebuffer);
        gl->glBlitFramebuffer(x, bottom, x + width, bottom + height, x, area.y() + height, x + width, area.y(),
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = m_turned.framebuffer;
        read.y = area.y();
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, source);
    // Blending leaves the alpha of translucent drawing below one: the picture is opaque.
    GLfloat clearColor[4] = {0, 0, 0, 0};
    gl->glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(x, read.y, width, height);
    gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.framebuffer);
    read.framebuffer = source;
    return read;
}

void OffscreenGlWidget::readPrepared(const QRect& area, const ReadSource& read)
{
    m_readBack = area;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    if (area.isEmpty()) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.framebuffer);
        return;
    }
    const QSize size = m_targetSize;
    if (m_picture.size() != size)
        m_picture = m_nextPicture.size() == size ? m_nextPicture : QImage(size, QImage::Format_RGB32);
    m_nextPicture = QImage();
    const int x = area.x();
    const int width = area.width();
    const int height = area.height();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, read.framebuffer);
    // Little-endian 0xAARRGGBB words are the bytes B, G, R, A: read as they are, straight into the
    // picture's rows.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, GLint(m_picture.bytesPerLine() / 4));
    if (read.packInvert)
        gl->glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    gl->glReadPixels(x, read.y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, m_picture.scanLine(area.y()) + 4 * x);
    if (read.packInvert)
        gl->glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (!read.packInvert && !read.turned) {
        // No framebuffer to turn them in could be made: the rows came bottom first.
        for (int row = 0; row < height / 2; ++row)
            std::swap_ranges(reinterpret_cast<QRgb*>(m_picture.scanLine(area.y() + row)) + x,
                             reinterpret_cast<QRgb*>(m_picture.scanLine(area.y() + row)) + x + width,
                             reinterpret_cast<QRgb*>(m_picture.scanLine(area.y() + height - 1 - row)) + x);
    }
    m_readBackBytes += std::uint64_t(width) * std::uint64_t(height) * 4;
    m_picture.setDevicePixelRatio(devicePixelRatio());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.framebuffer);
}

QImage OffscreenGlWidget::grabFramebuffer()
{
    if (!render())
        return {};
    // The screen shows this picture at the next paint, without drawing it again.
    showRendered();
    return m_picture;
}

void OffscreenGlWidget::paintEvent(QPaintEvent* event)
{
    // While a picture is in flight, the last one is shown.
    if (!m_inFlight && m_failure == DrawingFailure::None && (m_dirty || m_picture.size() != deviceSize()) &&
        (m_initialized || hasContextMaker() || !contextPending()) && !preparingNewSize()) {
        if (drawsInFlight()) {
            startPictureInFlight();
        } else if (render()) {
            // A part of the widget asked for this paint: what changed elsewhere is painted next.
            const QRegion rest = QRegion(shownArea(m_readBack)) - event->region();
            if (!rest.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this, rest] { QWidget::update(rest); }, Qt::QueuedConnection);
        }
    }
    QPainter painter(this);
    if (m_failure != DrawingFailure::None) {
        paintFailure(painter);
        return;
    }
    if (m_picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), m_picture);
    const QRectF shown(QPointF(0, 0), m_picture.deviceIndependentSize());
    if (!shown.contains(QRectF(rect()))) {
        const QRegion rest = QRegion(rect()) - QRegion(shown.toAlignedRect());
        for (const QRect& part : rest)
            painter.fillRect(part, Qt::black);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintOverPicture(painter);
    painter.end();
    // Told once the window has put the paint on the screen, which it does after the paint events.
    if (std::exchange(m_fresh, false))
        QMetaObject::invokeMethod(this, &OffscreenGlWidget::frameSwapped, Qt::QueuedConnection);
}

void OffscreenGlWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_dirty = true;
    if (!m_initialized || size().isEmpty())
        return;
    // The framebuffers of the new size come with its first picture: a drag passes through many sizes
    // that are never drawn.
    if (!makeContextCurrent())
        return;
    m_toldSize = deviceSize();
    resizeGL(width(), height());
}

bool OffscreenGlWidget::preparingNewSize()
{
    // The first picture has none before it to show meanwhile.
    if (!m_initialized || m_picture.isNull() || m_preparedSize == deviceSize())
        return false;
    if (!std::exchange(m_sizeStepAsked, true))
        QMetaObject::invokeMethod(this, &OffscreenGlWidget::makeNextForNewSize, Qt::QueuedConnection);
    return true;
}

void OffscreenGlWidget::makeNextForNewSize()
{
    m_sizeStepAsked = false;
    const QSize size = deviceSize();
    if (!m_initialized || m_preparedSize == size || !makeContextCurrent())
        return;
    if (m_newSize && m_newSize->size != size)
        dropNewSize(); // another size meanwhile
    if (!m_newSize) {
        m_newSize = newSizeTextures(size);
        if (CanvasTextureMaker* maker = textureMaker()) {
            m_newSize->onWorker = true;
            std::vector<int> samples;
            for (const SizeTexture& texture : m_newSize->textures)
                samples.push_back(texture.samples);
            maker->make(size, std::move(samples), [this, size](std::vector<unsigned> textures) {
                newSizeTexturesMade(size, std::move(textures));
            });
            makePictureAhead(size);
            return;
        }
    }
    if (m_newSize->onWorker)
        return; // newSizeTexturesMade() goes on
    // Here, one a turn of the event loop: the driver clears each as it makes it.
    SizeTexture& next = m_newSize->textures[m_newSize->made];
    next.texture = CanvasPictureTexture::make(*m_context, size, next.samples);
    ++m_newSize->made;
    ++m_newSizeTexturesMadeHere;
    if (next.texture != 0 && m_newSize->made < m_newSize->textures.size()) {
        m_sizeStepAsked = true;
        QMetaObject::invokeMethod(this, &OffscreenGlWidget::makeNextForNewSize, Qt::QueuedConnection);
        return;
    }
    if (next.texture == 0) {
        // The first picture makes what it needs itself, and says what it cannot.
        dropNewSize();
        m_preparedSize = size;
        QWidget::update();
        return;
    }
    takeNewSizeTextures();
}

void OffscreenGlWidget::dropNewSize()
{
    // What a worker is making goes once it comes (newSizeTexturesMade()).
    std::vector<unsigned> made;
    for (std::size_t i = 0; m_newSize && !m_newSize->onWorker && i < m_newSize->made; ++i)
        made.push_back(m_newSize->textures[i].texture);
    releaseTextures(std::move(made));
    m_newSize.reset();
}

OffscreenGlWidget::NewSize OffscreenGlWidget::newSizeTextures(QSize size)
{
    NewSize next;
    next.size = size;
    next.textures.push_back({DrawnTexture, m_samples, 0});
    if (m_samples > 0)
        next.textures.push_back({ResolvedTexture, 0, 0});
    if (!(m_packInvert && packInvertAllowed()))
        next.textures.push_back({TurnedTexture, 0, 0});
    if (m_framebuffer.framebuffer != 0)
        m_context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.framebuffer);
    for (const SizeTexture& owners : texturesForNewSize()) {
        if (owners.purpose >= 0)
            next.textures.push_back({owners.purpose, owners.samples, 0});
    }
    return next;
}

void OffscreenGlWidget::makePictureAhead(QSize size)
{
    // Read into at the first picture there: pages faulted in there, not here.
    startTask<QImage>(
        this,
        [size](TaskContext&) {
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(Qt::black);
            return picture;
        },
        [this, size](TaskResult<QImage> made) {
            if (!made.canceled && made.error.isEmpty() && deviceSize() == size && m_picture.size() != size)
                m_nextPicture = std::move(made.value);
        });
}

CanvasTextureMaker* OffscreenGlWidget::textureMaker()
{
    if (!std::exchange(m_textureMakerTried, true) && textureWorkersAllowed() && SoftwareDriverTuning::needed()) {
        // Elsewhere a texture costs the GUI thread next to nothing to make (a GPU's driver), or
        // contexts cannot be made on workers (not X11).
        auto maker = std::make_unique<CanvasTextureMaker>(this, m_context.get());
        if (maker->usable())
            m_textureMaker = std::move(maker);
    }
    return m_textureMaker.get();
}

void OffscreenGlWidget::newSizeTexturesMade(QSize size, std::vector<unsigned> textures)
{
    const bool wanted = m_initialized && m_newSize && m_newSize->onWorker && m_newSize->size == size &&
                        deviceSize() == size && m_preparedSize != size;
    if (!wanted) {
        releaseTextures(std::move(textures));
        if (m_newSize && m_newSize->size == size) {
            // The widget left the size before a paint asked for another: the next one asks anew.
            m_newSize.reset();
        }
        return;
    }
    if (textures.size() != m_newSize->textures.size()) {
        // The worker could not make them: here then, one a turn.
        m_newSize->onWorker = false;
        if (!std::exchange(m_sizeStepAsked, true))
            QMetaObject::invokeMethod(this, &OffscreenGlWidget::makeNextForNewSize, Qt::QueuedConnection);
        return;
    }
    for (std::size_t i = 0; i < textures.size(); ++i)
        m_newSize->textures[i].texture = textures[i];
    m_newSize->made = textures.size();
    takeNewSizeTextures();
}

void OffscreenGlWidget::takeNewSizeTextures()
{
    const NewSize next = std::move(*m_newSize);
    m_newSize.reset();
    // A lost context lets them go with it.
    if (!makeContextCurrent())
        return;
    releaseTargets();
    bool complete = true;
    std::vector<SizeTexture> owners;
    for (const SizeTexture& texture : next.textures) {
        switch (texture.purpose) {
        case DrawnTexture:
            complete = makeTarget(m_framebuffer, texture.texture, texture.samples) && complete;
            break;
        case ResolvedTexture:
            complete = makeTarget(m_resolved, texture.texture, 0) && complete;
            break;
        case TurnedTexture:
            makeTarget(m_turned, texture.texture, 0); // made again at the first read where not
            break;
        default:
            owners.push_back(texture);
            break;
        }
    }
    if (complete)
        m_targetSize = next.size;
    else
        releaseTargets(); // the first picture makes them here, and says what it cannot
    makeCurrent();
    if (m_framebuffer.framebuffer != 0) {
        takeTexturesForNewSize(owners);
    } else {
        std::vector<unsigned> unused;
        for (const SizeTexture& texture : owners)
            unused.push_back(texture.texture);
        releaseTextures(std::move(unused));
    }
    m_preparedSize = next.size;
    QWidget::update();
}

QPaintDevice* OffscreenGlWidget::redirected(QPoint* offset) const
{
    if (m_inPaintGL && m_paintDevice) {
        if (offset)
            *offset = QPoint();
        return m_paintDevice.get();
    }
    return QWidget::redirected(offset);
}

} // namespace orvane
