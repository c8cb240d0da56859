// Scrolling announcement titles in the work area header.
#include "cloud/account/ui/AnnouncementTicker.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// 20 steps a second (2.4 px each): each step is a wake-up of the event loop, a paint of the
// ticker's rectangle and a flush of it to the window system.
constexpr int kStepIntervalMs = 50;
constexpr double kPixelsPerSecond = 48.0;
// A stalled event loop must not make the text jump: a long pause moves it by one capped step.
constexpr qint64 kMaxStepMs = 200;

} // namespace

AnnouncementTicker::AnnouncementTicker(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("WorkbenchAnnouncementTicker"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
    setFixedHeight(22);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("color:#ffd98b;background:transparent;border:0;padding:0;font-size:13px;"));
    setVisible(false);
    m_scrollTimer.setInterval(kStepIntervalMs);
    connect(&m_scrollTimer, &QTimer::timeout, this, &AnnouncementTicker::advance);
    connect(this, &QToolButton::clicked, this, &AnnouncementTicker::activateCurrent);
    elapsedSinceStep = [this] { return m_stepClock.isValid() ? m_stepClock.restart() : (m_stepClock.start(), 0); };
}

void AnnouncementTicker::setEntries(const QJsonArray& entries)
{
    m_entries = entries;
    m_titlePicture = QImage();
    m_currentIndex = 0;
    m_offset = width();
    setVisible(!m_entries.isEmpty());
    if (m_entries.isEmpty()) {
        m_scrollTimer.stop();
    } else {
        showCurrentText();
        m_stepClock.start();
        m_scrollTimer.start();
    }
    update();
}

void AnnouncementTicker::advance()
{
    // Nobody would see the step: the text waits where it is instead of being painted and flushed
    // to the window system for nothing.
    if (!isVisible() || m_entries.isEmpty() || !seen()) {
        m_stepClock.start();
        return;
    }
    const qint64 dt = std::clamp<qint64>(elapsedSinceStep(), 0, kMaxStepMs);
    const double before = m_offset;
    m_offset -= double(dt) * kPixelsPerSecond / 1000.0;
    const double titleWidth = titlePicture().deviceIndependentSize().width();
    // Painted and put on the screen at once (a step wakes the event loop once, for its timer, not
    // once more for an update request), and only where the title was and is now.
    if (m_offset < -titleWidth) {
        m_currentIndex = (m_currentIndex + 1) % m_entries.size();
        m_offset = width();
        showCurrentText();
        repaint();
        return;
    }
    if (m_offset == before)
        return;
    const int left = int(std::floor(m_offset)) - 1;
    const int right = int(std::ceil(before + titleWidth)) + 1;
    repaint(QRect(left, 0, right - left, height()) & rect());
}

bool AnnouncementTicker::seen() const
{
    const QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    return handle && handle->isExposed() && !top->isMinimized() && !visibleRegion().isEmpty();
}

const QImage& AnnouncementTicker::titlePicture() const
{
    if (!m_titlePicture.isNull() || m_entries.isEmpty())
        return m_titlePicture;
    const QString title = m_entries.at(m_currentIndex).toObject().value(QLatin1String("title")).toString();
    const QFontMetricsF metrics(font());
    const qreal ratio = devicePixelRatioF();
    const QSizeF size(std::max(1.0, std::ceil(metrics.horizontalAdvance(title))), qreal(height()));
    m_titlePicture = QImage((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_titlePicture.setDevicePixelRatio(ratio);
    m_titlePicture.fill(Qt::transparent);
    QPainter painter(&m_titlePicture);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    const QFontMetrics whole(font());
    painter.drawText(QPointF(0, whole.ascent() + (height() - whole.height()) / 2), title);
    return m_titlePicture;
}

void AnnouncementTicker::showCurrentText()
{
    m_titlePicture = QImage();
    const QString title = m_entries.at(m_currentIndex).toObject().value(QLatin1String("title")).toString();
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
}

void AnnouncementTicker::activateCurrent()
{
    if (!m_entries.isEmpty() && onActivated)
        onActivated(m_entries.at(m_currentIndex).toObject());
}

void AnnouncementTicker::paintEvent(QPaintEvent*)
{
    m_paintedOffset = m_offset;
    if (m_entries.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QPointF(m_offset, 0), titlePicture());
    if (hasFocus()) {
        QPen frame(QColor(QStringLiteral("#ffd98b")), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(1, 1), QPoint(width() - 3, height() - 3)));
    }
}

void AnnouncementTicker::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    m_titlePicture = QImage();
}

void AnnouncementTicker::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
        m_titlePicture = QImage();
        update();
        break;
    default:
        break;
    }
}

} // namespace orvane
