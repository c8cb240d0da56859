// The animation editor's capture button, drawn as a slanted plate.
#include "animation/CaptureToolButton.h"

#include <QPainter>
#include <QPolygonF>

namespace orvane {

void CaptureToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double slant = std::min(14.0, r.width() / 6);
    const QPolygonF plate{QPointF(r.left() + slant, r.top()), QPointF(r.right(), r.top()),
                          QPointF(r.right() - slant, r.bottom()), QPointF(r.left(), r.bottom())};
    const char* fill = isDown() ? "#3b5668" : (underMouse() ? "#567281" : "#496171");
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(fill));
    painter.drawPolygon(plate);

    const QSize iconSize = this->iconSize();
    const int contentWidth = iconSize.width() + 6 + fontMetrics().horizontalAdvance(text());
    int x = int(r.center().x() - contentWidth / 2.0);
    if (!icon().isNull()) {
        icon().paint(&painter, QRect(QPoint(x, int(r.center().y() - iconSize.height() / 2.0)), iconSize));
        x += iconSize.width() + 6;
    }
    painter.setPen(QColor("#d2dae5"));
    painter.drawText(QRect(x, int(r.top()), int(r.right()) - x, int(r.height())), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    painter.fillRect(QRectF(r.left() + slant, r.bottom() - 2, r.width() - 2 * slant, 2), QColor("#8ebbdb"));
}

} // namespace orvane
