// A tab-shaped toggle button of the animation editor's authoring panel.
#include "animation/AuthoringTab.h"

#include <QPainter>
#include <QPainterPath>

namespace orvane {

namespace {

// The caption without the builder's tab marker: "工程浏览 /" shows as 工程浏览.
QString shownText(const QString& text)
{
    QString trimmed = text.trimmed();
    trimmed.chop(1);
    return trimmed.trimmed();
}

} // namespace

QSize AuthoringTab::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 22, 24};
}

void AuthoringTab::paintEvent(QPaintEvent*)
{
    // The whole look is drawn here: no frame, focus, hover or pressed look of the tool button.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool checked = isChecked();
    const int w = width();
    const int h = height();
    QPainterPath plate;
    plate.moveTo(7, 0);
    plate.lineTo(w, 0);
    plate.lineTo(w - 7, h);
    plate.lineTo(0, h);
    plate.closeSubpath();
    painter.fillPath(plate, QColor::fromString(checked ? "#52596d" : "#3e4452"));

    painter.setPen(QColor::fromString(checked ? "#a1ccdf" : "#d9d9d9"));
    painter.drawText(QRect(QPoint(9, 0), QPoint(w - 10, h - 1)), Qt::AlignCenter, shownText(text()));

    if (checked) {
        painter.setPen(QPen(QColor::fromString("#8ebbdb"), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(QPointF(3, h - 1), QPointF(w - 8, h - 1));
    }
}

} // namespace orvane
