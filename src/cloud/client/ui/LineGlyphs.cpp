// The person and folder glyphs, drawn with the painter's current pen and brush.
#include "cloud/client/ui/LineGlyphs.h"

#include <QPainter>
#include <QPolygonF>
#include <QRectF>

namespace orvane {

void drawPersonGlyph(QPainter& painter, qreal cx, qreal cy)
{
    painter.drawEllipse(QRectF(cx - 3, cy - 3, 6, 6));
    painter.drawArc(QRectF(cx - 5, cy + 3, 10, 9), 0, 180 * 16);
}

void drawFolderGlyph(QPainter& painter)
{
    painter.drawPolygon(QPolygonF({{3, 7}, {3, 19}, {21, 19}, {21, 8}, {12, 8}, {10, 5}, {3, 5}}));
}

} // namespace orvane
