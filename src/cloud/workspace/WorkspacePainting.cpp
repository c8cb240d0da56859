// Small widget and painting helpers shared by the workspace window's pages and delegates.
#include "cloud/workspace/WorkspacePainting.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace orvane {

QLabel* makeCloudLabel(const QString& text, QWidget* parent, const char* objectName)
{
    auto* label = new QLabel(text, parent);
    // QLabel otherwise detects rich text by itself, and a text containing tags would be rendered
    // as markup instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (objectName != nullptr && *objectName != '\0')
        label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

void paintAssetPlaceholder(QPainter* painter, const QRect& rect, const QString& kind)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, QColor(QStringLiteral("#233044")));
    gradient.setColorAt(1.0, QColor(QStringLiteral("#4e6177")));
    // The gradient is passed along with the call, so the painter's own brush is not touched before
    // save().
    painter->fillRect(rect, gradient);

    const QColor line(QStringLiteral("#c1d2e2"));
    painter->save();
    // QRectF keeps the half pixel of an odd size, which QRect::center() would round away. The
    // symbols do not scale with the rectangle: the video frame is 64 by 44 units at any size.
    painter->translate(QRectF(rect).center());
    painter->setPen(QPen(line, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (kind == QLatin1String("project")) {
        // Four curves run from tip to tip, 25 units from the centre. Their control points lie only
        // 5 units out on each axis, which pulls the sides inwards into a star.
        QPainterPath star(QPointF(0, -25));
        star.quadTo(QPointF(5, -5), QPointF(25, 0));
        star.quadTo(QPointF(5, 5), QPointF(0, 25));
        star.quadTo(QPointF(-5, 5), QPointF(-25, 0));
        star.quadTo(QPointF(-5, -5), QPointF(0, -25));
        star.closeSubpath();
        painter->setPen(Qt::NoPen);
        painter->setBrush(line);
        painter->drawPath(star);
    } else if (kind == QLatin1String("video")) {
        painter->drawRoundedRect(QRectF(-32, -22, 64, 44), 8, 8);
        // Set after the frame is drawn, so the frame stays hollow and only the triangle is filled.
        painter->setBrush(line);
        const QPointF triangle[] = {{-7, -12}, {15, 0}, {-7, 12}};
        painter->drawPolygon(triangle, 3);
    } else if (kind == QLatin1String("image")) {
        painter->drawRoundedRect(QRectF(-32, -25, 64, 50), 5, 5);
        painter->drawEllipse(QRectF(11, -16, 8, 8));
        const QPointF ridge[] = {{-29, 18}, {-10, -5}, {2, 9}, {12, 0}, {29, 18}};
        painter->drawPolyline(ridge, 5);
    } else {
        painter->drawRoundedRect(QRectF(-20, -20, 40, 40), 5, 5);
        painter->drawRect(QRectF(-10, -10, 20, 20));
        // Three pins on each of the four sides, from the body's edge at 20 out to 29, twelve in
        // all.
        for (const qreal at : {-12.0, 0.0, 12.0}) {
            painter->drawLine(QPointF(at, -20), QPointF(at, -29));
            painter->drawLine(QPointF(at, 20), QPointF(at, 29));
            painter->drawLine(QPointF(-20, at), QPointF(-29, at));
            painter->drawLine(QPointF(20, at), QPointF(29, at));
        }
    }
    painter->restore();
}

} // namespace orvane
