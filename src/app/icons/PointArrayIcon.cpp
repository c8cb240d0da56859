// Painting of the point-array kind icons.
#include "app/icons/PointArrayIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace orvane {

// Paints one of three small line drawings into a fresh transparent pixmap and wraps it in an icon.
// The guard lets only 0, 1 and 2 through, so the default branch of the switch is kind 2.
QIcon pointArrayIcon(int kind)
{
    if (kind < 0 || kind > 2)
        return {};
    // 64 device pixels at ratio 2 give the 32 by 32 logical units that all coordinates below use.
    QPixmap pixmap(64, 64);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen linePen(QColor(QStringLiteral("#b9d4e9")), 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QColor dotFill(QStringLiteral("#384252"));
    painter.setPen(linePen);
    painter.setBrush(Qt::NoBrush);

    switch (kind) {
    case 0:
        for (const QPointF corner : {QPointF(4, 4), QPointF(17, 4), QPointF(4, 17), QPointF(17, 17)})
            painter.drawRect(QRectF(corner, QSizeF(9, 9)));
        break;
    case 1: {
        QPainterPath curve(QPointF(3, 25));
        curve.cubicTo(QPointF(15, 4), QPointF(14, 26), QPointF(29, 8));
        painter.drawPath(curve);
        // Set only after the curve is drawn, because drawPath would fill the open curve with it.
        painter.setBrush(dotFill);
        for (const QPointF corner : {QPointF(1, 22), QPointF(11, 15), QPointF(18, 6), QPointF(26, 5)})
            painter.drawEllipse(QRectF(corner, QSizeF(6, 6)));
        break;
    }
    default: {
        painter.setPen(QPen(QColor(QStringLiteral("#687e94")), 1, Qt::DashLine));
        painter.drawEllipse(QRectF(5, 5, 22, 22));
        painter.setPen(linePen);
        painter.setBrush(dotFill);
        for (int k = 0; k < 6; ++k) {
            // Steps of 60 degrees on radius 11, the radius of the dashed circle: k = 0 lands at
            // (27, 16), k = 3 at (5, 16).
            const double angle = k * std::numbers::pi / 3.0;
            painter.drawEllipse(QPointF(16 + 11 * std::cos(angle), 16 + 11 * std::sin(angle)), 2.8, 2.8);
        }
        break;
    }
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace orvane
