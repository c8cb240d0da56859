// The off-screen OpenGL host: its context, framebuffers, the picture read back and its painting.
#include "app/canvas/OffscreenGlWidget.h"

#include "app/canvas/CanvasDrawState.h"
#include "i18n/UiText.h"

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

OffscreenGlWidget::LossProbe& lossProbe()
{
    static OffscreenGlWidget::LossProbe probe;
    return probe;
}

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
    m_initialized = true;
    m_paintDevice = std::make_unique<PaintDevice>(this);
    makeCurrent();
    if (!m_framebuffer) {
        qWarning("Orvane canvas: no OpenGL framebuffer could be made");
        failDrawing(DrawingFailure::SetupFailed);
        return false;
    }
    initializeGL();
    if (!m_initialized)
        return false;
    makeCurrent();
    m_resized = false;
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
    if (m_framebuffer && m_framebuffer->size() == size)
        return false;
    m_resolved.reset();
    m_turned.reset();
    m_framebuffer.reset();
    releaseDepthStencil();
    m_pictureWhole = false;
    auto framebuffer = std::make_unique<QOpenGLFramebufferObject>(size, pictureFormat(m_format.samples()));
    if (!framebuffer->isValid())
        return true;
    if (framebuffer->format().samples() > 0) {
        auto resolved = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::NoAttachment,
                                                                   GL_TEXTURE_2D, GL_RGBA8);
        if (!resolved->isValid())
            return true;
        m_resolved = std::move(resolved);
    }
    m_framebuffer = std::move(framebuffer);
    // A resize tells resizeGL() at once; framebuffers made later for that size owe it nothing more.
    if (size != m_toldSize)
        m_resized = true;
    return true;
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
    if (m_framebuffer)
        m_framebuffer->bind();
}

void OffscreenGlWidget::setDepthStencilAttached(bool attached)
{
    if (!m_initialized || !m_context || !m_framebuffer)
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
        !m_context || !m_framebuffer)
        return;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    if (m_depthStencil == 0) {
        // Of the picture's size and samples: a software driver clears it as it makes it, which for a
        // multisampled picture of a large window is tens of megabytes that most pictures never use.
        gl->glGenRenderbuffers(1, &m_depthStencil);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
        const QSize size = m_framebuffer->size();
        if (m_framebuffer->format().samples() > 0)
            gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_framebuffer->format().samples(),
                                                 GL_DEPTH24_STENCIL8, size.width(), size.height());
        else
            gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.width(), size.height());
        gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer->handle());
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

void OffscreenGlWidget::detachDepthStencil()
{
    if (!m_depthStencilAttached || !m_context || !m_framebuffer)
        return;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer->handle());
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
    return m_framebuffer ? m_framebuffer->handle() : 0;
}

void OffscreenGlWidget::dropContext()
{
    if (!m_context || m_dropping)
        return;
    m_dropping = true;
    QOpenGLContext* context = m_context.get();
    context->makeCurrent(m_surface.get());
    m_paintDevice.reset();
    m_framebuffer.reset();
    releaseDepthStencil();
    m_resolved.reset();
    m_turned.reset();
    m_pictureWhole = false;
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
    makeCurrent();
    if (!m_initialized || !m_framebuffer)
        return false;
    if (m_resized) {
        m_resized = false;
        m_toldSize = deviceSize();
        resizeGL(width(), height());
        makeCurrent();
        if (!m_initialized || !m_framebuffer)
            return false;
    }
    auto* gl = m_context->functions();
    const QSize size = m_framebuffer->size();
    gl->glViewport(0, 0, size.width(), size.height());
    m_paintDevice->setSize(size);
    m_paintDevice->setDevicePixelRatio(devicePixelRatio());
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
        return false;
    }
    // The owner may have let the context go while drawing.
    if (!m_initialized || !m_context)
        return false;
    makeCurrent();
    if (!m_framebuffer)
        return false;
    const QRect whole(QPoint(0, 0), m_framebuffer->size());
    const bool partial = m_damage && m_pictureWhole && m_picture.size() == whole.size();
    readBack(partial ? *m_damage & whole : whole);
    m_preparedSize = whole.size();
    m_pictureWhole = true;
    m_dirty = false;
    m_fresh = true;
    return true;
}

void OffscreenGlWidget::readBack(const QRect& area)
{
    m_readBack = area;
    if (area.isEmpty()) {
        m_framebuffer->bind();
        return;
    }
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    const QSize size = m_framebuffer->size();
    if (m_picture.size() != size)
        m_picture = QImage(size, QImage::Format_RGB32);
    // OpenGL's rows go up from the bottom: the area as OpenGL has it.
    const int x = area.x();
    const int width = area.width();
    const int height = area.height();
    const int bottom = size.height() - area.y() - height;
    gl->glDisable(GL_SCISSOR_TEST);
    GLuint source = m_framebuffer->handle();
    if (m_resolved) {
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolved->handle());
        gl->glBlitFramebuffer(x, bottom, x + width, bottom + height, x, bottom, x + width, bottom + height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = m_resolved->handle();
    }
    const bool packInvert = m_packInvert && packInvertAllowed();
    int readY = bottom;
    if (!packInvert) {
        // Copied upside down into a framebuffer whose row y is the picture's row y from the top: read in
        // OpenGL's order, its rows come top first.
        if (!m_turned || m_turned->size() != size)
            m_turned = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::NoAttachment,
                                                                  GL_TEXTURE_2D, GL_RGBA8);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_turned->handle());
        gl->glBlitFramebuffer(x, bottom, x + width, bottom + height, x, area.y() + height, x + width, area.y(),
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = m_turned->handle();
        readY = area.y();
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, source);
    // Blending leaves the alpha of translucent drawing below one: the picture is opaque.
    GLfloat clearColor[4] = {0, 0, 0, 0};
    gl->glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(x, readY, width, height);
    gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    gl->glDisable(GL_SCISSOR_TEST);
    // Little-endian 0xAARRGGBB words are the bytes B, G, R, A: read as they are, straight into the
    // picture's rows.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, GLint(m_picture.bytesPerLine() / 4));
    if (packInvert)
        gl->glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    gl->glReadPixels(x, readY, width, height, GL_BGRA, GL_UNSIGNED_BYTE, m_picture.scanLine(area.y()) + 4 * x);
    if (packInvert)
        gl->glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    m_readBackBytes += std::uint64_t(width) * std::uint64_t(height) * 4;
    m_picture.setDevicePixelRatio(devicePixelRatio());
    m_framebuffer->bind();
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
    if (m_failure == DrawingFailure::None && (m_dirty || m_picture.size() != deviceSize()) &&
        (m_initialized || hasContextMaker() || !contextPending()) && !preparingNewSize() && render()) {
        // A part of the widget asked for this paint: what changed elsewhere is painted next.
        const QRegion rest = QRegion(shownArea(m_readBack)) - event->region();
        if (!rest.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, rest] { QWidget::update(rest); }, Qt::QueuedConnection);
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
    m_resized = false;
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
    if (!m_initialized || m_preparedSize == deviceSize())
        return;
    const bool framebuffersFit = m_framebuffer && m_framebuffer->size() == deviceSize();
    makeCurrent();
    if (!m_initialized || !m_framebuffer)
        return;
    if (!framebuffersFit || makeNextBufferForSize()) {
        m_sizeStepAsked = true;
        QMetaObject::invokeMethod(this, &OffscreenGlWidget::makeNextForNewSize, Qt::QueuedConnection);
        return;
    }
    m_preparedSize = deviceSize();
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
