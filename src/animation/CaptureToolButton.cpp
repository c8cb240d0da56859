// The animation editor's capture button, drawn as a slanted plate.
#include "animation/CaptureToolButton.h"

#include <QPainter>
#include <QPolygonF>

namespace orvane {

void CaptureToolButton::paintEvent(QPaintEvent*)
{
    // The whole look is drawn here: no frame or focus rectangle of the tool button.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();

    const char* plateColor = isDown() ? "#3b5668" : (underMouse() ? "#567281" : "#496171");
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromString(plateColor));
    painter.drawPolygon(QPolygonF{QPointF(12, 2), QPointF(w - 2, 2), QPointF(w - 12, h - 2), QPointF(2, h - 2)});

    const QSize iconArea = iconSize();
    icon().paint(&painter, QRect(QPoint((w - iconArea.width()) / 2, 10), iconArea), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled, QIcon::Off);

    painter.setPen(QColor::fromString("#d2dae5"));
    painter.drawText(QRect(QPoint(10, h - 27), QPoint(w - 11, h - 6)), Qt::AlignCenter, text());

    painter.setPen(QPen(QColor::fromString("#8ebbdb"), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(3, h - 2), QPointF(w - 13, h - 2));
}

} // namespace orvane
