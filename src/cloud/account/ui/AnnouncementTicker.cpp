// Scrolling announcement titles in the work area header.
#include "cloud/account/ui/AnnouncementTicker.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QBackingStore>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// 20 steps a second (2.4 px each): each step is a wake-up of the event loop, a draw and a flush
// to the X server, and in an idle window with software OpenGL 33 steps a second cost about 4 % of
// a core where 20 cost under 3 %.
constexpr int kStepIntervalMs = 50;
constexpr double kPixelsPerSecond = 48.0;
// A stalled event loop must not make the text jump: a long pause moves it by one capped step.
constexpr qint64 kMaxStepMs = 200;

} // namespace

// A raster window of its own: its pictures go to the screen without the button's window being
// composed again. A step draws and flushes it at once, without waiting for another turn of the
// event loop. The button's picture behind it is taken once and kept until the button moves, is
// resized or restyled.
class AnnouncementTickerStrip : public QWindow {
public:
    explicit AnnouncementTickerStrip(AnnouncementTicker* ticker)
        : m_ticker(ticker)
        , m_store(this)
    {
        setSurfaceType(QSurface::RasterSurface);
        // Clicks, hovering and the tooltip stay the button's.
        setFlag(Qt::WindowTransparentForInput);
    }

    void forgetBackground() { m_background = QImage(); }
    double paintedOffset() const { return m_paintedOffset; }

    void draw()
    {
        if (!isExposed() || size().isEmpty())
            return;
        if (m_background.isNull() || m_background.deviceIndependentSize().toSize() != size())
            m_background = m_ticker->backdrop();
        const QRect area(QPoint(0, 0), size());
        m_store.resize(size());
        m_store.beginPaint(area);
        {
            QPainter painter(m_store.paintDevice());
            m_ticker->drawTicker(painter, m_background);
        }
        m_store.endPaint();
        m_store.flush(area);
        m_paintedOffset = m_ticker->offset();
    }

protected:
    void exposeEvent(QExposeEvent*) override { draw(); }
    void resizeEvent(QResizeEvent*) override { draw(); }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            draw();
            return true;
        }
        return QWindow::event(event);
    }

private:
    AnnouncementTicker* m_ticker;
    QBackingStore m_store;
    QImage m_background;
    double m_paintedOffset = 0;
};

AnnouncementTicker::AnnouncementTicker(QWidget* parent)
    : QToolButton(parent)
{
    // First: styling the button below already asks the strip to draw again.
    m_strip = new AnnouncementTickerStrip(this);
    m_stripHost = QWidget::createWindowContainer(m_strip, this);
    m_stripHost->setObjectName(QStringLiteral("WorkbenchAnnouncementStrip"));
    m_stripHost->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stripHost->setFocusPolicy(Qt::NoFocus);
    m_stripHost->setGeometry(rect());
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

AnnouncementTicker::~AnnouncementTicker() = default;

QWindow* AnnouncementTicker::strip() const
{
    return m_strip;
}

double AnnouncementTicker::paintedOffset() const
{
    return m_strip->paintedOffset();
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
    redrawStrip(false);
}

void AnnouncementTicker::advance()
{
    if (!isVisible() || m_entries.isEmpty()) {
        m_stepClock.start();
        return;
    }
    const qint64 dt = std::clamp<qint64>(elapsedSinceStep(), 0, kMaxStepMs);
    m_offset -= double(dt) * kPixelsPerSecond / 1000.0;
    if (m_offset < -titlePicture().deviceIndependentSize().width()) {
        m_currentIndex = (m_currentIndex + 1) % m_entries.size();
        m_offset = width();
        showCurrentText();
    }
    redrawStrip(false);
}

void AnnouncementTicker::redrawStrip(bool backgroundChanged)
{
    if (backgroundChanged) {
        m_strip->forgetBackground();
        m_titlePicture = QImage();
    }
    m_strip->draw();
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
    // The strip covers the button and draws all it shows.
}

void AnnouncementTicker::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    m_stripHost->setGeometry(rect());
    redrawStrip(true);
}

void AnnouncementTicker::moveEvent(QMoveEvent* event)
{
    QToolButton::moveEvent(event);
    redrawStrip(true);
}

void AnnouncementTicker::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
        redrawStrip(true);
        break;
    default:
        break;
    }
}

void AnnouncementTicker::focusInEvent(QFocusEvent* event)
{
    QToolButton::focusInEvent(event);
    redrawStrip(false);
}

void AnnouncementTicker::focusOutEvent(QFocusEvent* event)
{
    QToolButton::focusOutEvent(event);
    redrawStrip(false);
}

QImage AnnouncementTicker::backdrop() const
{
    QWidget* top = window();
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(top->palette().color(QPalette::Window));
    // The button itself draws nothing (see paintEvent), so this is what lies behind it.
    top->render(&image, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

void AnnouncementTicker::drawTicker(QPainter& painter, const QImage& background) const
{
    painter.drawImage(QPointF(0, 0), background);
    if (m_entries.isEmpty())
        return;
    painter.setClipRect(rect());
    painter.drawImage(QPointF(m_offset, 0), titlePicture());
    if (hasFocus()) {
        QPen frame(QColor(QStringLiteral("#ffd98b")), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(1, 1), QPoint(width() - 3, height() - 3)));
    }
}

} // namespace orvane
