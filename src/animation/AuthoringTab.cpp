// A tab-shaped toggle button of the animation editor's authoring panel.
#include "animation/AuthoringTab.h"

#include <QPainter>
#include <QPainterPath>

namespace orvane {

namespace {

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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool checked = isChecked();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
    QPainterPath tab;
    tab.moveTo(r.left(), r.bottom());
    tab.lineTo(r.left() + 6, r.top());
    tab.lineTo(r.right() - 6, r.top());
    tab.lineTo(r.right(), r.bottom());
    tab.closeSubpath();
    painter.fillPath(tab, QColor(checked ? "#52596d" : "#3e4452"));
    painter.setPen(QColor(checked ? "#a1ccdf" : "#d9d9d9"));
    painter.drawText(rect(), Qt::AlignCenter, shownText(text()));
    if (checked)
        painter.fillRect(QRectF(r.left() + 4, r.bottom() - 2, r.width() - 8, 2), QColor("#8ebbdb"));
}

} // namespace orvane
