// Canvas state, tools and the OpenGL context check.
#include "app/canvas/LightCanvasWidget.h"

#include "platform/FatalError.h"

#include <algorithm>

namespace orvane {

LightCanvasWidget::LightCanvasWidget(QWidget *parent)
    : QOpenGLWidget(parent)
{
    setFocusPolicy(Qt::WheelFocus);
    setMouseTracking(true);
    setMinimumSize(480, 320);
}

LightCanvasWidget::~LightCanvasWidget() = default;

std::uint64_t LightCanvasWidget::lineLampCount() const
{
    std::uint64_t count = 0;
    if (m_document && m_document->graphs) {
        for (const LightGraph &graph : *m_document->graphs)
            count += graph.points.size();
    }
    return count;
}

void LightCanvasWidget::setDocument(const ProjectDocument *document)
{
    m_frameColors.clear();
    m_selection.clear();
    if (document)
        m_document = *document;
    else
        m_document.reset();
    m_fitPending = true;
    Q_EMIT selectionChanged(0);
    update();
}

void LightCanvasWidget::setFrameColors(const std::vector<Color> &colors)
{
    if (!m_document || colors.size() != lineLampCount()) {
        clearFrameColors();
        return;
    }
    m_frameColors = colors;
    update();
}

void LightCanvasWidget::clearFrameColors()
{
    if (m_frameColors.empty())
        return;
    m_frameColors.clear();
    update();
}

void LightCanvasWidget::setTool(Tool tool)
{
    m_tool = tool;
    switch (tool) {
    case Tool::Select:
        setCursor(Qt::ArrowCursor);
        break;
    case Tool::Pan:
        setCursor(Qt::OpenHandCursor);
        break;
    case Tool::BoxSelect:
        setCursor(Qt::CrossCursor);
        break;
    }
    update();
}

void LightCanvasWidget::fitToContent()
{
    m_fitPending = false;
    const std::optional<DesignBounds> bounds = m_document ? m_document->pointBounds() : std::nullopt;
    if (!bounds || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    const double spanX = std::max(bounds->maxX - bounds->minX, 1.0);
    const double spanY = std::max(bounds->maxY - bounds->minY, 1.0);
    m_zoom = std::clamp(std::min(width() * 0.9 / spanX, height() * 0.9 / spanY), 0.02, 500.0);
    m_panX = width() / 2.0 - (bounds->minX + bounds->maxX) / 2.0 * m_zoom;
    m_panY = height() / 2.0 - (bounds->minY + bounds->maxY) / 2.0 * m_zoom;
    update();
}

void LightCanvasWidget::clearSelection()
{
    if (m_selection.empty())
        return;
    m_selection.clear();
    update();
    Q_EMIT selectionChanged(0);
}

void LightCanvasWidget::initializeGL()
{
    if (!initializeOpenGLFunctions()) {
        stopWithFatalError(QStringLiteral("Orvane requires a working OpenGL 3.3 Core context."));
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_glReady = true;
}

void LightCanvasWidget::resizeGL(int width, int height)
{
    if (!m_glReady)
        return;
    glViewport(0, 0, width, height);
    if (m_fitPending)
        fitToContent();
}

void LightCanvasWidget::paintGL()
{
    if (!m_glReady)
        return;
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace orvane
