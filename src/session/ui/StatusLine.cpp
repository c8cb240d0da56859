// The work area's status line.
#include "session/ui/StatusLine.h"

#include "i18n/ui/UiTextBindings.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

namespace orvane {

StatusLine::StatusLine(const QString& idleText, QWidget* parent)
    : QLabel(parent)
    , m_idleText(idleText)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("WorkbenchStatus"));
    setProperty("statusKind", statusKind());
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &StatusLine::clearMessage);
    bindUiText(this, m_idleText, "text");
}

QString StatusLine::statusKind() const
{
    return m_failure ? QStringLiteral("warning") : QStringLiteral("message");
}

void StatusLine::showMessage(const QString& source, int timeoutMs)
{
    setFailure(false);
    bindUiText(this, source, "text");
    arm(timeoutMs);
}

void StatusLine::showFailure(const QString& source, int timeoutMs)
{
    setFailure(true);
    bindUiText(this, source, "text");
    arm(timeoutMs);
}

void StatusLine::showLiteral(const QString& text, int timeoutMs, bool failure)
{
    setFailure(failure);
    setLiteralUiText(this, text, "text");
    arm(timeoutMs);
}

void StatusLine::clearMessage()
{
    m_timer->stop();
    setFailure(false);
    bindUiText(this, m_idleText, "text");
}

void StatusLine::clearFailure()
{
    if (m_failure)
        clearMessage();
}

QSize StatusLine::minimumSizeHint() const
{
    // Room for the ellipsis alone; the height is the label's own.
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

QString StatusLine::fittedText() const
{
    const QString whole = text();
    const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(whole));
    if (!plain)
        return whole;
    const int room = contentsRect().width() - 2 * margin();
    if (fontMetrics().horizontalAdvance(whole) <= room)
        return whole;
    // One line: a cut message reads on to its ellipsis.
    QString line = whole;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, room);
}

bool StatusLine::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString fitted = fittedText();
        if (fitted != text()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            return true;
        }
    }
    return QLabel::event(event);
}

void StatusLine::paintEvent(QPaintEvent* event)
{
    const QString fitted = fittedText();
    if (fitted == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), fitted, foregroundRole());
}

void StatusLine::setFailure(bool failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    setProperty("statusKind", statusKind());
    // The style sheet's attribute selector is evaluated again only on a re-polish.
    style()->unpolish(this);
    style()->polish(this);
}

void StatusLine::arm(int timeoutMs)
{
    if (timeoutMs > 0)
        m_timer->start(timeoutMs);
    else
        m_timer->stop();
}

} // namespace orvane
