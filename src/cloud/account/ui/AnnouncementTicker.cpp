// Scrolling announcement titles in the work area header.
#include "cloud/account/ui/AnnouncementTicker.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kStepIntervalMs = 30;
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
    if (!isVisible() || m_entries.isEmpty()) {
        m_stepClock.start();
        return;
    }
    const qint64 dt = std::clamp<qint64>(elapsedSinceStep(), 0, kMaxStepMs);
    m_offset -= double(dt) * kPixelsPerSecond / 1000.0;
    const QString title = m_entries.at(m_currentIndex).toObject().value(QLatin1String("title")).toString();
    const double titleWidth = QFontMetricsF(font()).horizontalAdvance(title);
    if (m_offset < -titleWidth) {
        m_currentIndex = (m_currentIndex + 1) % m_entries.size();
        m_offset = width();
        showCurrentText();
    }
    update();
}

void AnnouncementTicker::showCurrentText()
{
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
    if (m_entries.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int baseline = metrics.ascent() + (height() - metrics.height()) / 2;
    const QString title = m_entries.at(m_currentIndex).toObject().value(QLatin1String("title")).toString();
    painter.drawText(QPointF(m_offset, baseline), title);
    if (hasFocus()) {
        QPen frame(QColor(QStringLiteral("#ffd98b")), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(1, 1), QPoint(width() - 3, height() - 3)));
    }
}

} // namespace orvane
