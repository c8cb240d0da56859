// The one-line label that elides what does not fit.
#include "session/ui/FittedLineLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace orvane {

FittedLineLabel::FittedLineLabel(QWidget* parent)
    : QLabel(parent)
{}

QString FittedLineLabel::fittedText() const
{
    const QString whole = text();
    const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(whole));
    if (!plain)
        return whole;
    const int room = contentsRect().width() - 2 * margin();
    if (fontMetrics().horizontalAdvance(whole) <= room)
        return whole;
    // One line: a cut text reads on to its ellipsis.
    QString line = whole;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, room);
}

QSize FittedLineLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

bool FittedLineLabel::event(QEvent* event)
{
    // A tool tip of its own wins; otherwise a cut text shows whole, and one that fits hides what a
    // longer text before it showed.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (fittedText() != text())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void FittedLineLabel::paintEvent(QPaintEvent* event)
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

} // namespace orvane
