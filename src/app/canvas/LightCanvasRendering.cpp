// OpenGL set-up, per-frame drawing and reference-image textures of the canvas.
#include "app/canvas/CanvasDrawState.h"
#include "app/canvas/CanvasDriverWarmUp.h"
#include "app/canvas/CanvasShaders.h"
#include "app/canvas/CanvasVertexLayout.h"
#include "app/canvas/LightCanvasWidget.h"

#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace orvane {

namespace {

const QString FatalContext = QStringLiteral("Orvane requires a working OpenGL 3.3 Core context.");
const QString FatalBuffers = QStringLiteral("Orvane could not create OpenGL buffers.");

constexpr float DraftLampColor[4] = {0.25f, 0.72f, 1.0f, 0.95f};
constexpr float DraftLineColor[4] = {1.0f, 0.72f, 0.22f, 0.95f};

// Device pixels by which a part of the picture drawn again reaches past what is copied of it.
constexpr int PartMargin = 2;

} // namespace

LightCanvasWidget::~LightCanvasWidget()
{
    m_preparation.reset();
    CanvasDriverWarmUp::finish();
    if (m_contextConnection)
        disconnect(m_contextConnection);
    if (m_glReady && context()) {
        makeCurrent();
        releaseGpuResources();
        doneCurrent();
    }
}

void LightCanvasWidget::releaseGpuResources()
{
    for (auto& [id, cached] : m_textures) {
        if (cached.texture != 0)
            glDeleteTextures(1, &cached.texture);
    }
    m_textures.clear();
    if (m_gpu.vertexArrays[0] != 0)
        glDeleteVertexArrays(BufferCount, m_gpu.vertexArrays);
    if (m_gpu.buffers[0] != 0)
        glDeleteBuffers(BufferCount, m_gpu.buffers);
    std::fill(std::begin(m_gpu.vertexArrays), std::end(m_gpu.vertexArrays), 0u);
    std::fill(std::begin(m_gpu.buffers), std::end(m_gpu.buffers), 0u);
    for (unsigned* program : {&m_programs.point, &m_programs.line, &m_programs.image}) {
        if (*program != 0)
            glDeleteProgram(*program);
        *program = 0;
    }
    if (m_thinning.topTexture != 0)
        glDeleteTextures(1, &m_thinning.topTexture);
    m_thinning.topTexture = 0;
    // Uploads of scene builders still at work are refused from now on; their buffers and the
    // uploaded ones not taken yet go with the context.
    if (m_vertexUploader)
        m_vertexUploader->detach();
    m_vertexUploader.reset();
    m_uploadedVertices.reset();
    m_thinning.topTextureSize = QSize();
    m_thinning.shape.reset();
    m_thinning.uploaded = 0;
    releaseSceneImage();
    m_gpu.lampCapacity = m_gpu.lineCapacity = m_gpu.selectionCapacity = m_gpu.zeroFlagCount = 0;
    m_gpu.lampVertexCount = m_gpu.lineVertexCount = m_gpu.draftLampCount = m_gpu.draftLineCount =
        m_gpu.selectionFlagCount = 0;
    m_glReady = false;
}

void LightCanvasWidget::prepareFirstPicture()
{
    if (context() || m_preparation || hasContextMaker())
        return;
    m_preparation = std::make_unique<CanvasContextPreparation>();
    // The paints before it is ready show no picture; this one comes when it is.
    m_preparation->start(this, contextFormat(), format().samples(), [this] { update(); });
    if (!m_preparation->started())
        m_preparation.reset();
}

bool LightCanvasWidget::contextPending() const
{
    return m_preparation && m_preparation->pending();
}

std::unique_ptr<QOpenGLContext> LightCanvasWidget::takePreparedContext(const QSurfaceFormat& format)
{
    if (!m_preparation)
        return nullptr;
    std::unique_ptr<PreparedCanvasContext> prepared = m_preparation->take(format);
    m_preparation.reset();
    if (!prepared)
        return nullptr;
    m_preparedContext = prepared->context.get();
    m_madeAhead = m_preparedContext;
    m_preparedPrograms = prepared->programs;
    return std::move(prepared->context);
}

bool LightCanvasWidget::createPrograms()
{
    // Programs built where the context was made ahead carry the code the driver made for their
    // draws there: the same programs are used here.
    const CanvasPrograms prepared =
        std::exchange(m_preparedContext, nullptr) == context() ? m_preparedPrograms : CanvasPrograms{};
    m_preparedPrograms = {};
    const auto build = [this](unsigned ready, const char* vertexSource, const char* fragmentSource, QString& log) {
        return ready != 0 ? ready : CanvasShaders::buildProgram(*this, vertexSource, fragmentSource, log);
    };
    // A program that cannot be built leaves the canvas unable to draw: it says so in its place (the
    // driver's log goes to the warnings) and the rest of the program goes on.
    QString log;
    m_programs.point = build(prepared.point, CanvasShaders::PointVertex, CanvasShaders::PointFragment, log);
    if (m_programs.point == 0) {
        qWarning("Orvane OpenGL shader initialization failed: %s", qUtf8Printable(log));
        return false;
    }
    m_programs.line = build(prepared.line, CanvasShaders::LineVertex, CanvasShaders::LineFragment, log);
    if (m_programs.line == 0) {
        qWarning("Orvane OpenGL edge shader initialization failed: %s", qUtf8Printable(log));
        return false;
    }
    m_programs.image = build(prepared.image, CanvasShaders::ImageVertex, CanvasShaders::ImageFragment, log);
    if (m_programs.image == 0) {
        qWarning("Orvane OpenGL image shader initialization failed: %s", qUtf8Printable(log));
        return false;
    }
    return true;
}

bool LightCanvasWidget::createBuffers()
{
    glGenBuffers(BufferCount, m_gpu.buffers);
    glGenVertexArrays(BufferCount, m_gpu.vertexArrays);
    for (int i = 0; i < BufferCount; ++i) {
        if (m_gpu.buffers[i] == 0 || m_gpu.vertexArrays[i] == 0)
            return false;
    }
    constexpr auto usage =
        std::to_array<GLenum>({GL_DYNAMIC_DRAW, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW,
                               GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_DRAW, GL_STREAM_DRAW, GL_STATIC_DRAW,
                               GL_DYNAMIC_DRAW, GL_STREAM_DRAW, GL_DYNAMIC_DRAW});
    // A buffer added without its usage would be made with none, which the driver refuses.
    static_assert(usage.size() == BufferCount);
    for (int i = 0; i < BufferCount; ++i) {
        glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[i]);
        glBufferData(GL_ARRAY_BUFFER, 0, nullptr, usage[i]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Every buffer made first: the lamp arrays read the flag buffers.
    for (int i = 0; i < BufferCount; ++i)
        attachVertexBuffer(i);
    m_gpu.selectionCapacity = m_gpu.zeroFlagCount = 0;
    return true;
}

void LightCanvasWidget::attachVertexBuffer(int i)
{
    if (i == SelectedFlagBuffer || i == PickedFlagBuffer || i == ZeroFlagBuffer)
        return; // read through the lamp arrays, never drawn from on their own
    glBindVertexArray(m_gpu.vertexArrays[i]);
    glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[i]);
    CanvasVertexLayout layout = CanvasVertexLayout::Plain;
    unsigned flags = 0;
    if (i == ImageBuffer) {
        layout = CanvasVertexLayout::Image;
    } else if (i == LineBuffer || i == PickedLineBuffer || i == ThinnedLineBuffer) {
        layout = CanvasVertexLayout::Line;
    } else if (i == LampBuffer || i == DraftLampBuffer || i == SelectionBuffer || i == PickedLampBuffer) {
        layout = CanvasVertexLayout::Lamp;
        flags = m_gpu.buffers[i == LampBuffer         ? SelectedFlagBuffer
                              : i == PickedLampBuffer ? PickedFlagBuffer
                                                      : ZeroFlagBuffer];
    }
    setCanvasVertexLayout(*this, layout, flags);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void LightCanvasWidget::takeUploadedVertices()
{
    if (m_vertexUploader) {
        const std::vector<unsigned> orphans = m_vertexUploader->takeOrphans();
        if (!orphans.empty())
            glDeleteBuffers(GLsizei(orphans.size()), orphans.data());
    }
    const std::shared_ptr<CanvasUploadedVertices> uploaded = std::exchange(m_uploadedVertices, nullptr);
    if (!uploaded)
        return;
    if (!uploaded->madeBy(m_vertexUploader)) {
        // Made in a context gone since: the scene's vertices go up from here.
        m_scene.markAllVerticesDirty();
        return;
    }
    const auto install = [this](Buffer buffer, unsigned taken) {
        glDeleteBuffers(1, &m_gpu.buffers[buffer]);
        m_gpu.buffers[buffer] = taken;
        attachVertexBuffer(buffer);
    };
    // The flags before the lamps, whose array reads them.
    install(SelectedFlagBuffer, uploaded->takeSelectionBuffer());
    install(LampBuffer, uploaded->takeLampBuffer());
    install(LineBuffer, uploaded->takeLineBuffer());
    // Another scene: its changes were taken where it was uploaded, so nothing below tells that the
    // lamps may cover other pixels now.
    m_thinning.shape.reset();
    m_gpu.lampCapacity = m_gpu.selectionCapacity = uploaded->lampCount();
    m_gpu.lampVertexCount = m_gpu.selectionFlagCount = int(uploaded->lampCount());
    m_gpu.lineCapacity = uploaded->lineCount();
    m_gpu.lineVertexCount = int(uploaded->lineCount());
}

void LightCanvasWidget::initializeGL()
{
    if (m_glReady) {
        // A new context (the last one was lost): the old resources went with the old one.
        m_glReady = false;
        m_textures.clear();
        if (m_vertexUploader)
            m_vertexUploader->detach();
        m_vertexUploader.reset();
        m_uploadedVertices.reset();
    }
    // Resolved once, with the first context: a driver's entry points serve every context it makes, and
    // the tables resolved again for a new context would leave the first ones behind. A later context
    // is only checked for them.
    const bool resolved =
        m_functionsResolved ? context()->format().version() >= qMakePair(3, 3) : initializeOpenGLFunctions();
    m_functionsResolved = true;
    if (!resolved) {
        // Said in the canvas's place, with what to install: the rest of the program works without it.
        qWarning("%s", qUtf8Printable(FatalContext));
        failDrawing(DrawingFailure::OldContext);
        return;
    }
    if (m_contextConnection)
        disconnect(m_contextConnection);
    m_contextConnection = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        if (!m_glReady)
            return;
        makeCurrent();
        releaseGpuResources();
        doneCurrent();
    });

    glClearColor(0, 0, 0, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_PROGRAM_POINT_SIZE);
    GLfloat range[2] = {1.0f, 96.0f};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
    m_maxPointDiameter = std::clamp(range[1], 1.0f, 96.0f);
    // OpenGL snaps vertices to at least 4 bits below the pixel.
    GLint subpixelBits = 4;
    glGetIntegerv(GL_SUBPIXEL_BITS, &subpixelBits);
    m_thinning.edgeMargin = std::ldexp(1.0, -std::clamp(subpixelBits, 4, 16)) + 1.0 / 512;

    if (!createPrograms()) {
        failDrawing(DrawingFailure::SetupFailed);
        return;
    }
    if (!m_rendererLogged) {
        m_rendererLogged = true;
        qInfo("Orvane OpenGL renderer: %s; version: %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
    if (!createBuffers()) {
        qWarning("%s", qUtf8Printable(FatalBuffers));
        failDrawing(DrawingFailure::SetupFailed);
        return;
    }
    // New buffers hold no thinning's segments yet.
    m_thinning.uploaded = 0;
    m_haloSampling.samples = -1;
    m_glReady = true;
    // A new context has made none of its drawing code yet: a warm-up under way (one that waited for
    // this context, or one begun in a context lost since) begins again in it.
    const bool warming = warmingUp();
    m_warmUp.stop();
    m_warmUpStep = WarmUpIdle;
    if (warming)
        warmUpDrawing();
    m_scene.markAllVerticesDirty();
    m_draftDirty = true;
    m_kept.redrawAll = true;
}

void LightCanvasWidget::resizeGL(int width, int height)
{
    glViewport(0, 0, width, height);
    if (m_fitPending)
        fitToContent();
}

bool LightCanvasWidget::lampOversized(const CanvasLamp& lamp) const
{
    return lamp.radius * m_view.zoom * 2 * devicePixelRatioF() > m_maxPointDiameter;
}

bool LightCanvasWidget::lampScreenSquareVisible(const CanvasLamp& lamp) const
{
    const QPointF centre = m_view.toScreen(lamp.x, lamp.y);
    const double r = lamp.radius * m_view.zoom;
    return centre.x() + r > 0 && centre.x() - r < width() && centre.y() + r > 0 && centre.y() - r < height();
}

void LightCanvasWidget::forEachVisibleLamp(const std::function<void(std::size_t)>& visit) const
{
    const QPointF topLeft = toWorld(QPointF(0, 0));
    const QPointF bottomRight = toWorld(QPointF(width(), height()));
    const auto& lamps = m_scene.lamps();
    m_scene.forEachLampNear(topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y(), [&](std::size_t index) {
        if (lampScreenSquareVisible(lamps[index]))
            visit(index);
    });
}

bool LightCanvasWidget::selectionRingPainted(const CanvasLamp& lamp) const
{
    return haloDiameter(lamp.radius, m_view.zoom, devicePixelRatioF()) > m_maxPointDiameter;
}

template<typename Vertex>
std::size_t LightCanvasWidget::uploadVertices(unsigned buffer, std::span<const Vertex> vertices,
                                              const CanvasVertexChanges& changes, std::size_t& capacity, unsigned usage)
{
    std::size_t sent = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (changes.all || vertices.size() > capacity) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), usage);
        capacity = vertices.size();
        sent = vertices.size() * sizeof(Vertex);
    } else {
        // Only what changed: a selection or drag step touches a few records of a large scene.
        for (const auto& [first, count] : changes.ranges) {
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(first * sizeof(Vertex)), GLsizeiptr(count * sizeof(Vertex)),
                            vertices.data() + first);
            sent += count * sizeof(Vertex);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return sent;
}

void LightCanvasWidget::holdZeroFlags(std::size_t count)
{
    if (count <= m_gpu.zeroFlagCount)
        return;
    const std::vector<std::uint8_t> zeros(count, 0);
    glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[ZeroFlagBuffer]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count), zeros.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gpu.zeroFlagCount = count;
}

bool LightCanvasWidget::uploadSceneVertices(CanvasWorldBox* damage)
{
    takeUploadedVertices();
    const CanvasVertexChanges lampChanges = m_scene.takeLampVertexChanges();
    const CanvasVertexChanges lineChanges = m_scene.takeLineVertexChanges();
    const CanvasVertexChanges selectionChanges = m_scene.takeSelectionChanges();
    if (lampChanges.shapeChanged || selectionChanges.shapeChanged || lineChanges.any())
        m_thinning.shape.reset();
    if (lampChanges.any() || selectionChanges.any())
        m_thinning.topPictureCurrent = false;
    const std::span<const CanvasVertex> lampVertices(m_scene.lampVertices().data(), m_scene.lampVertices().size());
    const std::span<const std::uint8_t> selection(m_scene.selectionFlags());
    bool localized = true;
    if (damage && (lampChanges.any() || lineChanges.any() || selectionChanges.any())) {
        // The buffers still hold what was drawn last: compare before writing over it. Past a sixteenth
        // of the scene a whole picture is as cheap as finding the changes.
        const auto compare = [&]<typename Vertex>(unsigned buffer, int count, std::span<const Vertex> now,
                                                  const CanvasVertexChanges& changes, auto add) {
            if (!localized || !changes.any())
                return;
            const std::size_t limit = std::max<std::size_t>(256, std::max<std::size_t>(now.size(), count) / 16);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            const void* mapped =
                count > 0 ? glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(Vertex)), GL_MAP_READ_BIT)
                          : nullptr;
            if (count > 0 && !mapped) {
                localized = false;
            } else {
                const std::span<const Vertex> before(static_cast<const Vertex*>(mapped), std::size_t(count));
                localized = add(before, now, changes, limit, *damage);
            }
            if (mapped)
                glUnmapBuffer(GL_ARRAY_BUFFER);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        };
        compare.operator()<CanvasVertex>(m_gpu.buffers[LampBuffer], m_gpu.lampVertexCount, lampVertices, lampChanges,
                                         addChangedLamps);
        compare.operator()<CanvasLineVertex>(
            m_gpu.buffers[LineBuffer], m_gpu.lineVertexCount,
            std::span<const CanvasLineVertex>(m_scene.lineVertices().data(), m_scene.lineVertices().size()),
            lineChanges, addChangedSegments);
        compare.operator()<std::uint8_t>(m_gpu.buffers[SelectedFlagBuffer], m_gpu.selectionFlagCount, selection,
                                         selectionChanges, [&](auto before, auto now, auto&&... rest) {
                                             return addChangedSelection(before, now, lampVertices, rest...);
                                         });
    }
    m_gpu.lampVertexBytesUploaded += uploadVertices<CanvasVertex>(m_gpu.buffers[LampBuffer], lampVertices, lampChanges,
                                                                  m_gpu.lampCapacity, GL_DYNAMIC_DRAW);
    m_gpu.lampVertexCount = int(lampVertices.size());
    m_gpu.selectionBytesUploaded += uploadVertices<std::uint8_t>(
        m_gpu.buffers[SelectedFlagBuffer], selection, selectionChanges, m_gpu.selectionCapacity, GL_DYNAMIC_DRAW);
    m_gpu.selectionFlagCount = int(selection.size());
    uploadVertices<CanvasLineVertex>(m_gpu.buffers[LineBuffer], m_scene.lineVertices(), lineChanges, m_gpu.lineCapacity,
                                     GL_STATIC_DRAW);
    m_gpu.lineVertexCount = int(m_scene.lineVertices().size());
    return localized;
}

void LightCanvasWidget::drawPoints(unsigned vertexArray, int count, const QMatrix4x4& worldToClip, float extraDiameter,
                                   float minimumDiameter)
{
    glUseProgram(m_programs.point);
    glUniformMatrix4fv(glGetUniformLocation(m_programs.point, "worldToClip"), 1, GL_FALSE, worldToClip.constData());
    glUniform1f(glGetUniformLocation(m_programs.point, "viewScale"), float(m_view.zoom));
    glUniform1f(glGetUniformLocation(m_programs.point, "devicePixelRatioValue"), float(devicePixelRatioF()));
    glUniform1f(glGetUniformLocation(m_programs.point, "maximumPointDiameter"), m_maxPointDiameter);
    glUniform1f(glGetUniformLocation(m_programs.point, "extraDiameter"), extraDiameter);
    glUniform1f(glGetUniformLocation(m_programs.point, "minimumDiameter"), minimumDiameter);
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_POINTS, 0, count);
    glBindVertexArray(0);
}

void LightCanvasWidget::drawLines(unsigned vertexArray, unsigned mode, int count, const QMatrix4x4& worldToClip)
{
    glUseProgram(m_programs.line);
    glUniformMatrix4fv(glGetUniformLocation(m_programs.line, "worldToClip"), 1, GL_FALSE, worldToClip.constData());
    glBindVertexArray(vertexArray);
    glDrawArrays(mode, 0, count);
    glBindVertexArray(0);
}

namespace {

// Copies the listed vertices, in order, into `buffer`, each passed through `adjust`; returns how many.
template<typename Vertex, typename Vertices, typename Adjust = void (*)(Vertex&)>
int uploadListed(
    QOpenGLFunctions_3_3_Core& gl, unsigned buffer, const Vertices& vertices,
    const std::vector<std::uint32_t>& elements, Adjust adjust = [](Vertex&) {})
{
    std::vector<Vertex> listed(elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        listed[k] = vertices[elements[k]];
        adjust(listed[k]);
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(listed.size() * sizeof(Vertex)), listed.data(), GL_STREAM_DRAW);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    return int(listed.size());
}

} // namespace

void LightCanvasWidget::drawListedLamps(const std::vector<std::uint32_t>& elements, const QMatrix4x4& worldToClip)
{
    if (elements.empty())
        return;
    const int count =
        uploadListed<CanvasVertex>(*this, m_gpu.buffers[PickedLampBuffer], m_scene.lampVertices(), elements);
    uploadListed<std::uint8_t>(*this, m_gpu.buffers[PickedFlagBuffer], m_scene.selectionFlags(), elements);
    drawPoints(m_gpu.vertexArrays[PickedLampBuffer], count, worldToClip);
}

void LightCanvasWidget::drawListedHalos(const std::vector<std::uint32_t>& elements, const QMatrix4x4& worldToClip)
{
    if (elements.empty())
        return;
    // Each at its lamp's current place (a drag included), in the halo's colour.
    const int count = uploadListed<CanvasVertex>(*this, m_gpu.buffers[SelectionBuffer], m_scene.lampVertices(),
                                                 elements, [](CanvasVertex& vertex) {
                                                     vertex.red = SelectionHaloColor[0];
                                                     vertex.green = SelectionHaloColor[1];
                                                     vertex.blue = SelectionHaloColor[2];
                                                     vertex.alpha = SelectionHaloColor[3];
                                                 });
    holdZeroFlags(std::size_t(count));
    const float dpr = float(devicePixelRatioF());
    drawPoints(m_gpu.vertexArrays[SelectionBuffer], count, worldToClip, float(2 * SelectionRingPixels) * dpr,
               float(SelectionHaloMinimumPixels) * dpr);
}

void LightCanvasWidget::drawHaloRim(std::vector<CanvasHaloRimPixel>& rim)
{
    if (rim.empty())
        return;
    // A point a pixel wide on the pixel's centre covers all its samples; the sample mask keeps those
    // the halos cover, so that the pixel blends into what lies beneath as the halos' own points would.
    // One draw per mask.
    std::sort(rim.begin(), rim.end(),
              [](const CanvasHaloRimPixel& a, const CanvasHaloRimPixel& b) { return a.mask < b.mask; });
    const QSize device = deviceSize();
    QMatrix4x4 deviceToClip;
    deviceToClip.ortho(0, float(device.width()), float(device.height()), 0, -1, 1);
    std::vector<CanvasVertex> points;
    glEnable(GL_SAMPLE_MASK);
    for (std::size_t first = 0; first < rim.size();) {
        const std::uint32_t mask = rim[first].mask;
        points.clear();
        for (; first < rim.size() && rim[first].mask == mask; ++first)
            points.push_back({float(rim[first].x + 0.5), float(rim[first].y + 0.5), SelectionHaloColor[0],
                              SelectionHaloColor[1], SelectionHaloColor[2], SelectionHaloColor[3], 0.0f});
        glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[SelectionBuffer]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(CanvasVertex)), points.data(), GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glSampleMaski(0, mask);
        holdZeroFlags(points.size());
        drawPoints(m_gpu.vertexArrays[SelectionBuffer], int(points.size()), deviceToClip, 0.0f, 1.0f);
    }
    glSampleMaski(0, ~0u);
    glDisable(GL_SAMPLE_MASK);
}

const CanvasHaloSampling& LightCanvasWidget::haloSampling()
{
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if (samples != m_haloSampling.samples) {
        m_haloSampling.sampling = framebufferHaloSampling(*this);
        m_haloSampling.samples = samples;
    }
    return m_haloSampling.sampling;
}

void LightCanvasWidget::drawListedSegments(const std::vector<std::uint32_t>& elements, const QMatrix4x4& worldToClip)
{
    if (elements.empty())
        return;
    const int count =
        uploadListed<CanvasLineVertex>(*this, m_gpu.buffers[PickedLineBuffer], m_scene.lineVertices(), elements);
    drawLines(m_gpu.vertexArrays[PickedLineBuffer], GL_LINES, count, worldToClip);
}

void LightCanvasWidget::drawThinnedSegments(const QMatrix4x4& worldToClip)
{
    if (m_thinning.segments.empty())
        return;
    if (m_thinning.uploaded != m_thinning.count) {
        uploadListed<CanvasLineVertex>(*this, m_gpu.buffers[ThinnedLineBuffer], m_scene.lineVertices(),
                                       m_thinning.segments);
        m_thinning.uploaded = m_thinning.count;
        ++m_thinning.segmentUploads;
    }
    drawLines(m_gpu.vertexArrays[ThinnedLineBuffer], GL_LINES, int(m_thinning.segments.size()), worldToClip);
}

unsigned LightCanvasWidget::referenceTexture(const DesignLayer& layer)
{
    auto cached = m_textures.find(layer.id);
    if (cached != m_textures.end()) {
        if (cached->second.bytes == layer.imageData)
            return cached->second.texture;
        if (cached->second.texture != 0)
            glDeleteTextures(1, &cached->second.texture);
        m_textures.erase(cached);
    }
    if (!layer.imageData)
        return 0;
    const QByteArray format = QByteArray::fromStdString(layer.imageFormat).mid(1);
    const QImage image = QImage::fromData(*layer.imageData, format.isEmpty() ? nullptr : format.constData())
                             .convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull() || image.width() != layer.pixelWidth || image.height() != layer.pixelHeight) {
        qWarning("Orvane reference image layer could not be decoded: %s", layer.id.c_str());
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0)
        return 0;
    while (glGetError() != GL_NO_ERROR) {}
    // The QPainter overlay shares this context and uploads its glyphs with the state it left
    // behind: whatever the upload changes is put back afterwards.
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    fillTexture(texture, image.size(), image.constBits(), 1, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        qWarning("Orvane reference image GPU upload failed: %s", layer.id.c_str());
        return 0;
    }
    m_textures[layer.id] = CachedTexture{texture, layer.imageData};
    return texture;
}

void LightCanvasWidget::drawReferenceImages(const QMatrix4x4& worldToClip)
{
    const LayerSettings* layers = layerSettings();
    if (!layers)
        return;
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        const bool stillImage = std::any_of(layers->layers.begin(), layers->layers.end(), [&](const DesignLayer& l) {
            return l.id == it->first && l.kind == DesignLayer::ReferenceImageKind;
        });
        if (stillImage) {
            ++it;
            continue;
        }
        if (it->second.texture != 0)
            glDeleteTextures(1, &it->second.texture);
        it = m_textures.erase(it);
    }
    if (!showsReferenceImages(m_scene.mode(), *layers))
        return;
    for (const DesignLayer& layer : layers->layers) {
        if (layer.kind != DesignLayer::ReferenceImageKind || !layer.visible || !(layer.opacity > 0))
            continue;
        const unsigned texture = referenceTexture(layer);
        if (texture != 0)
            drawImageQuad(worldToClip, referenceImageQuad(layer), texture, float(layer.opacity));
    }
}

void LightCanvasWidget::drawImageQuad(const QMatrix4x4& toClip, const std::array<CanvasImageVertex, 6>& quad,
                                      unsigned texture, float opacity)
{
    glUseProgram(m_programs.image);
    glUniformMatrix4fv(glGetUniformLocation(m_programs.image, "worldToClip"), 1, GL_FALSE, toClip.constData());
    glUniform1i(glGetUniformLocation(m_programs.image, "imageTexture"), 0);
    glUniform1f(glGetUniformLocation(m_programs.image, "layerOpacity"), opacity);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(m_gpu.vertexArrays[ImageBuffer]);
    glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[ImageBuffer]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad.data(), GL_DYNAMIC_DRAW);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void LightCanvasWidget::fillTexture(unsigned texture, QSize size, const void* rgba, int rowAlignment, int filter)
{
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, rowAlignment);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
}

void LightCanvasWidget::drawGrid(const QMatrix4x4& worldToClip)
{
    if (!m_document || !m_document->canvas.showGrid)
        return;
    const std::vector<CanvasVertex> dots = canvasGridDots(m_document->canvas.gridSpacing, m_view, width(), height());
    if (dots.empty())
        return;
    glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[GridBuffer]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(dots.size() * sizeof(CanvasVertex)), dots.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    drawLines(m_gpu.vertexArrays[GridBuffer], GL_POINTS, int(dots.size()), worldToClip);
}

void LightCanvasWidget::drawDrafts(const QMatrix4x4& worldToClip)
{
    if (m_draftDirty) {
        std::vector<CanvasVertex> lamps;
        lamps.reserve(m_draftLamps.size());
        for (const QPointF& p : m_draftLamps) {
            lamps.push_back(CanvasVertex{float(p.x()), float(p.y()), DraftLampColor[0], DraftLampColor[1],
                                         DraftLampColor[2], DraftLampColor[3], float(m_draftRadius)});
        }
        std::vector<CanvasVertex> polyline;
        polyline.reserve(m_draftPolyline.size());
        for (const QPointF& p : m_draftPolyline) {
            polyline.push_back(CanvasVertex{float(p.x()), float(p.y()), DraftLineColor[0], DraftLineColor[1],
                                            DraftLineColor[2], DraftLineColor[3], 0.5f});
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[DraftLampBuffer]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lamps.size() * sizeof(CanvasVertex)), lamps.data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, m_gpu.buffers[DraftLineBuffer]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(polyline.size() * sizeof(CanvasVertex)), polyline.data(),
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_gpu.draftLampCount = int(lamps.size());
        m_gpu.draftLineCount = int(polyline.size());
        m_draftDirty = false;
    }
    if (m_gpu.draftLampCount >= 1) {
        holdZeroFlags(std::size_t(m_gpu.draftLampCount));
        drawPoints(m_gpu.vertexArrays[DraftLampBuffer], m_gpu.draftLampCount, worldToClip);
    }
    if (m_gpu.draftLineCount >= 2)
        drawLines(m_gpu.vertexArrays[DraftLineBuffer], GL_LINE_STRIP, m_gpu.draftLineCount, worldToClip);
}

void LightCanvasWidget::drawScene(const QMatrix4x4& worldToClip, const std::optional<QRect>& region)
{
    const QSize device = deviceSize();
    if (region) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(region->x(), device.height() - region->y() - region->height(), region->width(), region->height());
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A part of the picture draws only what reaches into it; a whole picture of lamps a pixel or
    // less across only what shows. Either draws in the scene's order, so the pixels come out the same.
    std::vector<std::uint32_t> regionLamps;
    std::vector<std::uint32_t> regionSegments;
    const std::vector<std::uint32_t>* lampElements = &regionLamps;
    const std::vector<std::uint32_t>* segmentElements = &regionSegments;
    bool listed = false;
    bool topPicture = false;
    const bool tiny = tinyLamps();
    const bool thinned = !region && tiny && m_thinning.on && m_gpu.lampVertexCount > 0;
    if (region) {
        regionElements(worldBox(*region, 2), regionLamps, regionSegments);
        listed = true;
    } else if (thinned) {
        // The kept lists themselves: a picture after a selection draws them as they are.
        topPicture = thinnedElements();
        lampElements = &m_thinning.lamps;
        listed = true;
    }

    if (m_document)
        drawReferenceImages(worldToClip);
    if (m_scene.mode() == CanvasDisplayMode::Design) {
        drawGrid(worldToClip);
        if (m_gpu.lineVertexCount >= 1 && thinned)
            drawThinnedSegments(worldToClip);
        else if (m_gpu.lineVertexCount >= 1 && listed)
            drawListedSegments(*segmentElements, worldToClip);
        else if (m_gpu.lineVertexCount >= 1)
            drawLines(m_gpu.vertexArrays[LineBuffer], GL_LINES, m_gpu.lineVertexCount, worldToClip);
    }
    m_lastHaloPoints = 0;
    if (m_scene.selectedCount() > 0 && m_gpu.lampVertexCount > 0 && tiny) {
        // Halos of lamps a pixel or less across are pixels of the picture drawn under the lamps (with
        // thinning, under the top lamps in it): where lamps crowd, thousands of them overlap in each
        // pixel, which a pass over the pixels settles at once. Pixels along their outer edges that they
        // cover in only some samples are drawn in those samples, before the lamps as the points were.
        std::vector<CanvasHaloRimPixel> rim;
        if (paintHaloPixels(region.value_or(QRect(QPoint(0, 0), device)), thinned, haloSampling(), rim))
            topPicture = true;
        drawHaloRim(rim);
    } else if (m_scene.selectedCount() > 0 && m_gpu.lampVertexCount > 0) {
        std::vector<std::uint32_t> haloElements;
        listHalos(region, haloElements);
        drawListedHalos(haloElements, worldToClip);
        m_lastHaloPoints = haloElements.size();
    }
    if (m_gpu.lampVertexCount >= 1) {
        // Lamps of a pixel or less are whole pixels: samples would only smear them into their neighbours.
        if (tiny)
            glDisable(GL_MULTISAMPLE);
        if (topPicture)
            drawTopPicture();
        if (listed)
            drawListedLamps(*lampElements, worldToClip);
        else
            drawPoints(m_gpu.vertexArrays[LampBuffer], m_gpu.lampVertexCount, worldToClip);
        if (tiny)
            glEnable(GL_MULTISAMPLE);
    }
    glDisable(GL_SCISSOR_TEST);
}

void LightCanvasWidget::setDrawState()
{
    // A QPainter over the canvas switches multisampling with its antialiasing (off for the rubber
    // band) and leaves it so: the scene's wiring and halos are always drawn multisampled.
    setCanvasDrawState(*this, deviceSize());
}

QMatrix4x4 LightCanvasWidget::worldToClip() const
{
    QMatrix4x4 worldToClip;
    worldToClip.ortho(0, float(width()), float(height()), 0, -1, 1);
    worldToClip.translate(float(m_view.panX), float(m_view.panY));
    worldToClip.scale(float(m_view.zoom), float(m_view.zoom));
    return worldToClip;
}

bool LightCanvasWidget::drawAhead()
{
    // The scene's whole drawing into the kept picture, as paintGL() would draw it: paintGL() then
    // finds the kept picture drawn and copies it.
    if (!m_glReady || m_wholeDrawDeferred)
        return false;
    setDrawState();
    const bool imageMade = prepareSceneImage();
    const DrawnState state = drawnState();
    if (m_kept.failed || m_kept.framebuffer == 0 || !(m_kept.redrawAll || imageMade || state != m_kept.drawn))
        return false;
    uploadSceneVertices();
    glBindFramebuffer(GL_FRAMEBUFFER, m_kept.framebuffer);
    drawScene(worldToClip(), std::nullopt);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    m_kept.drawn = state;
    m_kept.redrawAll = false;
    m_kept.shownIsKept = false;
    m_kept.drawnAhead = true;
    return true;
}

bool LightCanvasWidget::prepareAhead()
{
    // The thinning's lists, the most of the picture's work on the processor, in a turn of their own:
    // drawAhead() then finds them worked out for the lamps and the view it draws and takes them as
    // they are. A change meanwhile has them worked out again there.
    if (!m_glReady || m_wholeDrawDeferred || m_kept.failed || m_kept.framebuffer == 0 || !m_thinning.on ||
        m_gpu.lampVertexCount <= 0 || !tinyLamps())
        return false;
    if (m_thinning.shape && *m_thinning.shape == thinningShape())
        return false;
    thinnedElements();
    return true;
}

void LightCanvasWidget::paintGL()
{
    const bool drawnAhead = std::exchange(m_kept.drawnAhead, false);
    if (!m_glReady)
        return;
    if (m_wholeDrawDeferred) {
        // The new scene's vertices go up now, its picture comes with the next paint.
        uploadSceneVertices();
        m_kept.redrawAll = true;
        if (showKeptPicture()) {
            m_lastSceneDraw = SceneDraw::Kept;
            return;
        }
        m_wholeDrawDeferred = false;
    }
    std::optional<QPainter> painter;
    const bool overlay = overlayNeeded();
    if (overlay) {
        painter.emplace(this);
        painter->beginNativePainting();
    }
    setDrawState();
    const QSize device = deviceSize();
    const QMatrix4x4 worldToClip = this->worldToClip();

    const bool imageMade = prepareSceneImage();
    const DrawnState state = drawnState();
    bool whole = m_kept.redrawAll || imageMade || m_kept.framebuffer == 0 || state != m_kept.drawn;
    CanvasWorldBox damage;
    if (!uploadSceneVertices(whole ? nullptr : &damage))
        whole = true;
    std::optional<QRect> region;
    if (!whole && !damage.empty()) {
        // Every lamp's sprite reaches past its disc by the selection halo at most.
        const double dpr = devicePixelRatioF();
        region = deviceRect(damage, std::ceil(SelectionHaloMinimumPixels / 2 * dpr) + 2);
        if (region->isEmpty()) {
            region.reset();
        } else if (double(region->width()) * region->height() > 0.5 * double(device.width()) * device.height()) {
            whole = true;
            region.reset();
        }
    }
    // The widget's framebuffer still holds the last picture, which was the kept one: only what this
    // picture changes is copied over.
    const QRect all(QPoint(0, 0), device);
    QRect copied = m_kept.shownIsKept && framebufferHoldsLastPicture() ? QRect() : all;
    if (whole) {
        if (m_kept.framebuffer != 0)
            glBindFramebuffer(GL_FRAMEBUFFER, m_kept.framebuffer);
        drawScene(worldToClip, std::nullopt);
        m_lastSceneDraw = SceneDraw::Whole;
        copied = all;
    } else if (region) {
        // Drawn in the widget's framebuffer, the only other one of the kept picture's size and samples,
        // and copied back into the kept picture. Multisampled lines can lose samples in the pixels along
        // the scissor's edge, and some drivers let them reach a pixel past it: the part is drawn a margin
        // wider than the rectangle copied back, so that every pixel copied lies well inside, and the
        // kept picture then covers all the part's drawing could reach.
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        setDepthStencilAttached(false);
        drawScene(worldToClip, region->adjusted(-PartMargin, -PartMargin, PartMargin, PartMargin) & all);
        setDepthStencilAttached(true);
        const int x0 = region->x();
        const int y0 = device.height() - region->y() - region->height();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, defaultFramebufferObject());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_kept.framebuffer);
        glBlitFramebuffer(x0, y0, x0 + region->width(), y0 + region->height(), x0, y0, x0 + region->width(),
                          y0 + region->height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        m_lastSceneDraw = SceneDraw::Partial;
        if (copied.isEmpty())
            copied = region->adjusted(-2 * PartMargin, -2 * PartMargin, 2 * PartMargin, 2 * PartMargin) & all;
    } else {
        // Drawn whole ahead of this picture (drawAhead()) is a whole picture all the same.
        m_lastSceneDraw = drawnAhead ? SceneDraw::Whole : SceneDraw::Kept;
    }
    m_kept.drawn = state;
    m_kept.redrawAll = false;
    m_kept.shownIsKept = false;
    if (m_kept.framebuffer != 0) {
        if (copyKeptPicture(copied)) {
            m_kept.shownIsKept = true;
        } else {
            // The driver cannot copy the picture into the widget's framebuffer: draw in place from now on.
            qWarning("Orvane canvas: the kept picture cannot be shown; every frame is drawn whole");
            m_kept.failed = true;
            releaseSceneImage();
            drawScene(worldToClip, std::nullopt);
            m_lastSceneDraw = SceneDraw::Whole;
        }
    }
    drawDrafts(worldToClip);
    glUseProgram(0);
    // The picture changed only where the scene was drawn again, while nothing is drawn over the kept
    // picture (drafts, the overlay) in this picture or the last one: only that part is read back.
    const bool drawnOver = painter.has_value() || m_gpu.draftLampCount >= 1 || m_gpu.draftLineCount >= 2;
    const bool drawnOverBefore = std::exchange(m_drawnOver, drawnOver);
    if (drawnOver)
        m_kept.shownIsKept = false;
    if (m_kept.framebuffer != 0 && !drawnOver && !drawnOverBefore) {
        if (m_lastSceneDraw == SceneDraw::Partial && region)
            setPictureDamage(*region);
        else if (m_lastSceneDraw == SceneDraw::Kept)
            setPictureDamage(QRect());
    }

    if (painter) {
        painter->endNativePainting();
        paintOverlay(*painter);
        painter->end();
    }
}

} // namespace orvane
