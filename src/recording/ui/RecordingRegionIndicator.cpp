// A click-through marker drawing the crawling border just outside the recorded region.
#include "recording/ui/RecordingRegionIndicator.h"

#include "recording/ui/RecordingMarchingFrame.h"

#include <QPainter>

namespace orvane {

namespace {

// Shows a see-through widget whose only visible part is a ring around the recorded region.
// setRegion() sizes the widget and masks it to the ring, and a timer that runs only while it is
// shown advances the dashes and repaints.
constexpr int RingWidth = 6;

} // namespace

RecordingRegionIndicator::RecordingRegionIndicator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RecordingRegionIndicator"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A dash and its gap span 6 pen widths, so wrapping from 5 to 0 continues the pattern
        // without a jump.
        m_phase = (m_phase + 1) % 6;
        update();
    });
}

QRegion RecordingRegionIndicator::ring() const
{
    return QRegion(QRect(QPoint(0, 0), m_region.size() + QSize(2 * RingWidth, 2 * RingWidth)))
        .subtracted(QRegion(QRect(QPoint(RingWidth, RingWidth), m_region.size())));
}

void RecordingRegionIndicator::setRegion(const QRect& region)
{
    m_region = region;
    if (region.isEmpty()) {
        hide();
        return;
    }
    setGeometry(region.adjusted(-RingWidth, -RingWidth, RingWidth, RingWidth));
    setMask(ring());
    update();
}

void RecordingRegionIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void RecordingRegionIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void RecordingRegionIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRegion(ring());
    // Centres the line in the ring: a 100×50 region makes a 112×62 widget, and the 106×56 frame at
    // (3, 3) stays 3 pixels from both edges.
    drawMarchingFrame(painter, m_phase, m_active ? RecordingActiveColour : RecordingIdleColour,
                      QRect(QPoint(3, 3), m_region.size() + QSize(6, 6)));
}

} // namespace orvane
