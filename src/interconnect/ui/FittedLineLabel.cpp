// The one-line label that elides what does not fit.
#include "interconnect/ui/FittedLineLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace orvane {

FittedLineLabel::FittedLineLabel(QWidget* parent)
    : QLabel(parent)
{
    // Plain text keeps the measured characters and the drawn ones the same; markup would make the
    // width computed in fittedText() wrong.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

// The tool tip and the painting both ask this method, so a tip appears exactly when the drawn text
// is cut. QLabel's own margin is taken off on both sides of the contents rectangle.
QString FittedLineLabel::fittedText() const
{
    const QString whole = text();
    const int room = contentsRect().width() - 2 * margin();
    if (fontMetrics().horizontalAdvance(whole) <= room)
        return whole;
    return fontMetrics().elidedText(whole, Qt::ElideRight, room);
}

// The width shrinks to a single ellipsis plus margins, so a long text cannot force the window
// wide. The height stays that of QLabel.
QSize FittedLineLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

bool FittedLineLabel::event(QEvent* event)
{
    // A tool tip of its own (none is set today) would win; otherwise a cut text shows whole.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (fittedText() != text())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled in both cases, so QLabel does not process the tool tip event as well.
        return true;
    }
    return QLabel::event(event);
}

void FittedLineLabel::paintEvent(QPaintEvent* event)
{
    const QString fitted = fittedText();
    if (fitted == text()) {
        // A text that fits is left to QLabel; only the cut form is drawn by hand below.
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    // visualAlignment mirrors left and right for right-to-left layouts, which drawing by hand
    // would otherwise lose.
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), fitted, foregroundRole());
}

} // namespace orvane
