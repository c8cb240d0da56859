// Scrolling announcement titles in the work area header.
#include "cloud/account/ui/AnnouncementTicker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// About 33 steps a second of 1.44 px each: the title moves by one or two whole pixels at a time.
// The wake-up of the event loop is now most of what a step costs: on a busy virtual machine (load
// about 20) a timer at this rate that does nothing took 1.4 % of a core, the whole ticker 2.6 %.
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
    const int before = titleX();
    m_offset -= double(dt) * kPixelsPerSecond / 1000.0;
    const int titleWidth = int(std::ceil(titlePicture().deviceIndependentSize().width()));
    if (m_backdrop.isNull())
        prepareBackdrop();
    if (m_offset < -titleWidth) {
        m_currentIndex = (m_currentIndex + 1) % m_entries.size();
        m_offset = width();
        showCurrentText();
        // Once per title the backdrop is drawn again, so that a change behind the ticker that it
        // was not told of shows within one title.
        prepareBackdrop();
        repaintWhole();
        return;
    }
    const int dx = titleX() - before;
    if (dx == 0)
        return;
    // What shows the title before the step and after it; the column it leaves is painted at once.
    const QRect moved = QRect(std::min(before, before + dx), 0, titleWidth + std::abs(dx), height()) & rect();
    if (moved.isEmpty())
        return;
    if (stepDirectly(moved))
        return;
    if (m_storeStale) {
        // Qt's copy of the ticker is not what the window shows: moving its pixels would move an
        // older title.
        repaintWhole();
        return;
    }
    if (hasFocus()) {
        // The focus frame stays where it is: paint instead of moving it with the title.
        repaint(moved);
        return;
    }
    scroll(dx, 0, moved);
    repaint(QRegion(moved) - (moved.translated(dx, 0) & moved));
    // The scroll asked for a later update as well; the repaint has just done everything it would,
    // and it would cost one more pass of the event loop per step.
    QCoreApplication::removePostedEvents(window(), QEvent::UpdateRequest);
}

bool AnnouncementTicker::seen() const
{
    const QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    return handle && handle->isExposed() && !top->isMinimized() && !visibleRegion().isEmpty();
}

bool AnnouncementTicker::stepDirectly(const QRect& moved)
{
    QWidget* top = window();
    // The focus frame is Qt's to paint; so is whatever lies over the ticker or clips it.
    if (hasFocus() || devicePixelRatioF() != 1.0 || !m_direct.usable(top) || visibleRegion() != QRegion(rect()) ||
        overlaid())
        return false;
    const QPoint at = mapTo(top, QPoint(0, 0));
    // Moved with a parent since the last such step: Qt may have moved its older copy along.
    if (m_storeStale && at != m_directAt)
        return false;
    if (QWindow* handle = top->windowHandle(); handle != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = handle;
        handle->installEventFilter(this);
    }
    QImage strip(moved.size(), m_direct.format());
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_backdrop, moved);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(titleX() - moved.x(), 0), titlePicture());
    painter.end();
    if (!m_direct.put(strip, at + moved.topLeft()))
        return false;
    m_storeStale = true;
    m_directAt = at;
    m_paintedOffset = m_offset;
    return true;
}

void AnnouncementTicker::repaintWhole()
{
    repaint();
    m_storeStale = false;
}

bool AnnouncementTicker::overlaid() const
{
    const QWidget* top = window();
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    const auto over = [&](const QObject* object) {
        const auto* widget = qobject_cast<const QWidget*>(object);
        return widget && !widget->isWindow() && widget->isVisible() &&
               QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()).intersects(area);
    };
    if (std::any_of(children().cbegin(), children().cend(), over))
        return true;
    // Siblings stacked above the ticker and above each of its parents are painted after it.
    for (const QWidget* widget = this; widget != top; widget = widget->parentWidget()) {
        const QObjectList& siblings = widget->parentWidget()->children();
        const auto self = std::find(siblings.cbegin(), siblings.cend(), widget);
        if (self != siblings.cend() && std::any_of(self + 1, siblings.cend(), over))
            return true;
    }
    return false;
}

int AnnouncementTicker::titleX() const
{
    return int(std::floor(m_offset));
}

void AnnouncementTicker::prepareBackdrop()
{
    QWidget* top = window();
    const qreal ratio = devicePixelRatioF();
    QImage backdrop((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    backdrop.setDevicePixelRatio(ratio);
    backdrop.fill(Qt::transparent);
    // The window as it is drawn here without the title: its backgrounds and anything laid over
    // the ticker (which covers what the ticker paints in any case). Drawn while the ticker is
    // transparent, or its parents would leave out what lies under it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_drawingBackdrop = true;
    top->render(&backdrop, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    m_drawingBackdrop = false;
    m_backdrop = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void AnnouncementTicker::dropBackdrop()
{
    if (m_backdrop.isNull())
        return;
    m_backdrop = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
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
    if (m_drawingBackdrop)
        return;
    m_paintedOffset = m_offset;
    QPainter painter(this);
    if (!m_backdrop.isNull())
        painter.drawImage(QPoint(0, 0), m_backdrop);
    if (m_entries.isEmpty())
        return;
    painter.drawImage(QPoint(titleX(), 0), titlePicture());
    if (hasFocus()) {
        QPen frame(QColor(QStringLiteral("#ffd98b")), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(1, 1), QPoint(width() - 3, height() - 3)));
    }
}

bool AnnouncementTicker::eventFilter(QObject* watched, QEvent* event)
{
    // Qt answers an exposure by showing its copy of the window again; asked now, it paints the
    // ticker into that copy first, so the older title is never shown.
    if (watched == m_watchedWindow && event->type() == QEvent::Expose && m_storeStale)
        update();
    return QToolButton::eventFilter(watched, event);
}

void AnnouncementTicker::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    m_titlePicture = QImage();
    dropBackdrop();
}

void AnnouncementTicker::moveEvent(QMoveEvent* event)
{
    QToolButton::moveEvent(event);
    dropBackdrop();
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
        dropBackdrop();
        update();
        break;
    case QEvent::ParentChange:
        dropBackdrop();
        break;
    default:
        break;
    }
}

} // namespace orvane
