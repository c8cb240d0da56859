// Slanted tab painting, size and hit area.
#include "app/widgets/SlantedTabButton.h"

#include <QPainter>
#include <QStyleOptionToolButton>

#include <algorithm>

namespace orvane {

// Paints a flat tab in the shape of a parallelogram and limits clicks to that shape. slantPath is
// the shared geometry: paintEvent fills it and hitButton tests against it, so the visible and
// clickable areas change together. The base class's painting is replaced entirely, and the colours
// follow the button's state.
SlantedTabButton::SlantedTabButton(QWidget* parent)
    : QToolButton(parent)
{}

qreal SlantedTabButton::slantFor(int width)
{
    // The slant reaches its full 8 pixels at width 32; a 20-pixel tab gets 5.
    return std::min(width / 4.0, 8.0);
}

QPainterPath SlantedTabButton::slantPath(int width, int height)
{
    // For 68 × 26 the corners are (8, 0), (67, 0), (59, 25) and (0, 25).
    const qreal s = slantFor(width);
    const qreal right = width - 1;
    const qreal bottom = height - 1;
    QPainterPath path;
    path.moveTo(s, 0);
    path.lineTo(right, 0);
    path.lineTo(right - s, bottom);
    path.lineTo(0, bottom);
    path.closeSubpath();
    return path;
}

QPainterPath SlantedTabButton::slantPath() const
{
    return slantPath(width(), height());
}

QSize SlantedTabButton::sizeHint() const
{
    const int advance = fontMetrics().horizontalAdvance(text());
    // A 40-pixel caption gets 68 and a 41-pixel one 69, so the width doesn't jump at the limit.
    return {advance < 41 ? 68 : advance + 28, 26};
}

bool SlantedTabButton::hitButton(const QPoint& pos) const
{
    return slantPath().contains(QPointF(pos));
}

void SlantedTabButton::paintEvent(QPaintEvent*)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const int w = width();
    const int h = height();
    const QPainterPath outline = slantPath();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor fill(QStringLiteral("#3e4452"));
    if (isEnabled()) {
        // Pressed wins over checked and checked over hovered; a disabled tab keeps the base
        // colour.
        if (isDown())
            fill = QColor(QStringLiteral("#2c303a"));
        else if (isChecked())
            fill = QColor(QStringLiteral("#52596d"));
        else if (hovered)
            fill = QColor(QStringLiteral("#4a5262"));
    }
    painter.fillPath(outline, fill);

    painter.setPen(QColor(isEnabled() ? QStringLiteral("#d9d9d9") : QStringLiteral("#8ca0bb")));
    // Leaves 10 pixels free on each side to keep the caption off the slanted edges.
    painter.drawText(QRect(QPoint(10, 0), QPoint(w - 11, h - 1)), Qt::AlignCenter, text());

    if (isChecked()) {
        painter.setPen(QPen(QColor(QStringLiteral("#8ebbdb")), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(QPointF(9, h - 1), QPointF(w - 9, h - 1));
    } else {
        // An unchecked tab gets a slanted separator at its right edge in place of the underline.
        painter.setPen(QColor(QStringLiteral("#687080")));
        painter.drawLine(QPointF(w - 1, 4), QPointF(w - 9, h - 4));
    }

    if (hasFocus()) {
        painter.setPen(QPen(QColor(QStringLiteral("#8ebbdb")), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

} // namespace orvane
