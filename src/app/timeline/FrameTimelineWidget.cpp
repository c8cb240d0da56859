// Painting and input of the frame ruler.
#include "app/timeline/FrameTimelineWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
// Draws a horizontal ruler of frames and turns mouse and wheel input into a current frame, a first
// visible frame and a scale in pixels per frame. Painting and seeking both map between x and frame
// through these values. Code that changes the scale, the scroll position, the frame count or the
// width then runs keepCurrentInView, which limits the scroll position and brings the current frame
// back into view. User seeks are reported through frameRequested, while setFrames takes the
// owner's values and emits nothing.
int roundHalfAway(double value)
{
    return int(std::round(value));
}
} // namespace

FrameTimelineWidget::FrameTimelineWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("WorkbenchTimelineRuler"));
    setMinimumHeight(88);
    setFocusPolicy(Qt::WheelFocus);
    retranslate();
}

void FrameTimelineWidget::retranslate()
{
    setToolTip(tr("滚轮缩放时间轴；Shift + 滚轮平移；拖动定位帧"));
}

void FrameTimelineWidget::changeEvent(QEvent* event)
{
    // Painted texts follow on the repaint the language change brings; the tooltip is stored.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

QSize FrameTimelineWidget::sizeHint() const
{
    return {600, 88};
}

int FrameTimelineWidget::visibleFrames() const
{
    // The last pixel is width - 1, and a partly visible frame counts: 600 pixels at 6 per frame
    // give floor(599 / 6) + 1 = 100.
    return int(std::floor(std::max(width() - 1, 0) / m_pixelsPerFrame)) + 1;
}

int FrameTimelineWidget::maxFirst() const
{
    // With 250 frames and 100 visible the view starts at 150 at the latest; when all frames fit,
    // this is 0.
    return std::max(m_frameCount - visibleFrames(), 0);
}

int FrameTimelineWidget::labelStep() const
{
    // Keeps numbers at least 55 pixels apart: at 6 pixels per frame ceil(9.17) gives a step of 10,
    // at 32 a step of 2.
    return std::max(int(std::ceil(55.0 / m_pixelsPerFrame)), 1);
}

// A current frame left of the view becomes its first frame. One to the right is centred as far as
// maxFirst allows: frame 180 with 100 visible starts the view at 130.
void FrameTimelineWidget::keepCurrentInView()
{
    m_firstFrame = std::clamp(m_firstFrame, 0, maxFirst());
    if (m_frameCount <= 0)
        return;
    const int visible = visibleFrames();
    if (m_currentFrame < m_firstFrame)
        m_firstFrame = m_currentFrame;
    else if (m_currentFrame >= m_firstFrame + visible)
        m_firstFrame = std::clamp(m_currentFrame - visible / 2, 0, maxFirst());
}

void FrameTimelineWidget::setFrames(int count, int current)
{
    m_frameCount = std::max(count, 0);
    if (m_frameCount == 0) {
        m_currentFrame = 0;
        m_firstFrame = 0;
        m_dragging = false;
    } else if (m_dragging) {
        // During a drag `current` is ignored, so an owner's update can't pull the marker away from
        // the pointer.
        m_currentFrame = std::clamp(m_currentFrame, 0, m_frameCount - 1);
    } else {
        m_currentFrame = std::clamp(current, 0, m_frameCount - 1);
    }
    keepCurrentInView();
    update();
}

void FrameTimelineWidget::zoomAt(double anchorX, double factor)
{
    // The negated test rejects NaN along with zero and negative factors.
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    const double old = m_pixelsPerFrame;
    const double next = std::clamp(old * factor, MinPixelsPerFrame, MaxPixelsPerFrame);
    const double x = std::clamp(anchorX, 0.0, double(std::max(width() - 1, 0)));
    // At x = 300 and first frame 100, going from 6 to 7.8 pixels gives 100 + 50 - 38 = 112, and
    // 112 + 38 is still frame 150. keepCurrentInView can shift this afterwards.
    const double first = m_firstFrame + std::floor(x / old) - std::floor(x / next);
    m_firstFrame = int(std::clamp(first, 0.0, double(INT32_MAX)));
    // Must be set before keepCurrentInView, whose visible count depends on the new scale.
    m_pixelsPerFrame = next;
    keepCurrentInView();
    update();
    Q_EMIT zoomChanged(m_pixelsPerFrame);
}

void FrameTimelineWidget::zoomIn()
{
    zoomAt(width() * 0.5, 1.3);
}

void FrameTimelineWidget::zoomOut()
{
    zoomAt(width() * 0.5, 1 / 1.3);
}

void FrameTimelineWidget::seekToX(double x)
{
    if (m_frameCount <= 0)
        return;
    // A drag past either edge picks the frame at that edge.
    const double clampedX = std::clamp(x, 0.0, double(std::max(width() - 1, 0)));
    const double frame = m_firstFrame + std::floor(clampedX / m_pixelsPerFrame);
    m_currentFrame = int(std::clamp(frame, 0.0, double(m_frameCount - 1)));
    keepCurrentInView();
    update();
    Q_EMIT frameRequested(m_currentFrame);
}

void FrameTimelineWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_frameCount > 0) {
        setFocus(Qt::MouseFocusReason);
        m_dragging = true;
        seekToX(event->position().x());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FrameTimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        seekToX(event->position().x());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FrameTimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        // Cleared before the final seek, so a setFrames call made from a frameRequested handler
        // has its `current` accepted again.
        m_dragging = false;
        seekToX(event->position().x());
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FrameTimelineWidget::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 for one notch of a common wheel; finer devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (std::abs(steps) <= 1e-12) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        // One notch moves 20 frames, but keepCurrentInView stops the current frame from being
        // scrolled out of view.
        const double first = m_firstFrame - std::round(steps * 20);
        m_firstFrame = int(std::clamp(first, 0.0, double(std::max(m_frameCount - 1, 0))));
        keepCurrentInView();
        update();
    } else {
        zoomAt(event->position().x(), std::pow(1.3, steps));
    }
    event->accept();
}

void FrameTimelineWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    keepCurrentInView();
    update();
}

void FrameTimelineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(9);
    painter.setFont(font);
    const QColor text(0xd9, 0xd9, 0xd9);
    const QColor cell(0x52, 0x59, 0x6d);
    painter.fillRect(rect(), QColor(0x3e, 0x44, 0x52));
    if (m_frameCount <= 0) {
        painter.setPen(text);
        painter.drawText(QPointF(12, 34), tr("灯光帧轨道 · 导入视频或生成效果后显示"));
        return;
    }
    // Rounded up to include a frame cut by the right edge.
    const double last = std::min(std::ceil(width() / m_pixelsPerFrame) + m_firstFrame, double(m_frameCount - 1));
    const int step = labelStep();
    for (int i = m_firstFrame; i <= int(last); ++i) {
        const int x = roundHalfAway(m_pixelsPerFrame * (i - m_firstFrame));
        if (i % step == 0) {
            painter.setPen(QColor(0x8c, 0xa0, 0xbb));
            painter.drawLine(x, 18, x, 31);
            painter.setPen(text);
            painter.drawText(QPointF(x + 3, 12), QString::number(i));
        }
        if (m_pixelsPerFrame >= 3) {
            // QRect's corners are inclusive: at 6 pixels per frame a cell covers x to x + 4 and
            // leaves a one-pixel gap.
            const int right = x + std::max(roundHalfAway(m_pixelsPerFrame), 3) - 2;
            painter.fillRect(QRect(QPoint(x, 37), QPoint(right, 62)), cell);
        }
    }
    // At 2 pixels per frame a cell would fill its whole slot with no gap, so one band replaces the
    // cells.
    if (m_pixelsPerFrame < 3)
        painter.fillRect(QRect(QPoint(0, 37), QPoint(width() - 1, 62)), cell);
    const int xc = roundHalfAway(m_pixelsPerFrame * (m_currentFrame - m_firstFrame));
    painter.setPen(QPen(QColor(0x8e, 0xbb, 0xdb), 2, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(xc, 18, xc, 68);
    painter.setPen(text);
    painter.drawText(QPointF(8, 82),
                     tr("帧 %1 / %2  ·  滚轮缩放，Shift+滚轮平移").arg(m_currentFrame).arg(m_frameCount - 1));
}

} // namespace orvane
