// Painting of the toolbar icons: transport icons in a 40-unit box, all others in a 24-unit box.
#include "app/icons/ToolbarIcon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <initializer_list>

namespace orvane {

namespace {

// Turns an icon code into a line drawing in one shared colour. toolbarPixmap sends transport codes
// to transportPixmap, which has a fixed size, and tries the others in drawRegularShape, with a
// generic document as the fallback for low codes. The small helpers draw with whatever pen, brush
// and transform the painter holds. Some shapes change that state and do not restore it, which
// works because each painter draws a single icon and is then ended.
const QColor& lineColor()
{
    static const QColor color(QStringLiteral("#bfc3cb"));
    return color;
}

// These codes must match the cases of drawTransportShape: a code listed only here would yield a
// blank pixmap rather than a null one, and one listed only there would never be reached.
bool isTransportCode(int code)
{
    switch (code) {
    case 43:
    case 44:
    case 45:
    case 46:
    case 55:
    case 56:
    case 150:
        return true;
    default:
        return false;
    }
}

// Integer rectangle given by two inclusive corners, as the icon table states them.
QRect cornerRect(int left, int top, int right, int bottom)
{
    // QRect counts both corners as inside, so the width is right - left + 1. Corners (2, 1) and
    // (21, 22) give 20 by 22, and drawRect puts the far edges at x = 22 and y = 23.
    return {QPoint(left, top), QPoint(right, bottom)};
}

void drawLines(QPainter& p, std::initializer_list<QLineF> lines)
{
    for (const QLineF& line : lines)
        p.drawLine(line);
}

void drawRects(QPainter& p, std::initializer_list<QRect> rects)
{
    for (const QRect& rect : rects)
        p.drawRect(rect);
}

void drawClosedPath(QPainter& p, std::initializer_list<QPointF> points)
{
    // drawPolygon joins the last point to the first, so callers do not repeat the start; it also
    // fills with the current brush, which stays an outline while that is NoBrush.
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void drawPolyline(QPainter& p, std::initializer_list<QPointF> points)
{
    p.drawPolyline(QPolygonF(QList<QPointF>(points)));
}

void drawCentredDots(QPainter& p, std::initializer_list<QPointF> centres, qreal diameter)
{
    for (const QPointF& centre : centres)
        p.drawEllipse(centre, diameter / 2, diameter / 2);
}

// Takes the top left corner of each dot's bounding square, unlike drawCentredDots: corner (1.2,
// 1.2) with diameter 3.6 is centred on (3, 3).
void drawCornerDots(QPainter& p, std::initializer_list<QPointF> corners, qreal diameter)
{
    for (const QPointF& corner : corners)
        p.drawEllipse(QRectF(corner, QSizeF(diameter, diameter)));
}

void drawTransportShape(QPainter& p, int code)
{
    switch (code) {
    case 43:
        drawClosedPath(p, {{4, 4}, {35, 20}, {4, 36}});
        break;
    case 150:
        p.drawRect(QRectF(6, 5, 9, 30));
        p.drawRect(QRectF(25, 5, 9, 30));
        break;
    case 44:
        p.drawRect(QRectF(5, 5, 30, 30));
        break;
    case 45:
        p.drawLine(QLineF(4, 4, 4, 36));
        drawClosedPath(p, {{35, 4}, {8, 20}, {35, 36}});
        break;
    case 46:
        drawClosedPath(p, {{5, 4}, {32, 20}, {5, 36}});
        p.drawLine(QLineF(36, 4, 36, 36));
        break;
    case 55:
        p.drawLine(QLineF(2, 4, 2, 36));
        drawClosedPath(p, {{18, 4}, {4, 20}, {18, 36}});
        drawClosedPath(p, {{35, 4}, {19, 20}, {35, 36}});
        break;
    case 56:
        drawClosedPath(p, {{4, 4}, {17, 20}, {4, 36}});
        drawClosedPath(p, {{19, 4}, {33, 20}, {19, 36}});
        p.drawLine(QLineF(37, 4, 37, 36));
        break;
    default:
        break;
    }
}

QPixmap transportPixmap(int code)
{
    // 80 device pixels at ratio 2 are 40 logical units, the box of the transport shapes.
    QPixmap pixmap(80, 80);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The three transforms shrink the drawing to 75 percent around the centre (20, 20): x = 4
    // moves to 8 and x = 36 to 32, which leaves a margin on every side.
    p.translate(20, 20);
    p.scale(0.75, 0.75);
    p.translate(-20, -20);
    // The scale applies to the pen too, so 8/3 units come out as 2 logical pixels.
    p.setPen(QPen(lineColor(), 8.0 / 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    drawTransportShape(p, code);
    p.end();
    return pixmap;
}

void drawDocument(QPainter& p)
{
    drawClosedPath(p, {{4, 2}, {14, 2}, {22, 8}, {22, 23}, {4, 23}});
    // The outline cuts the top right corner from (14, 2) to (22, 8); these two lines complete the
    // folded flap.
    drawLines(p, {{14, 2, 14, 8}, {14, 8, 22, 8}});
}

void drawUndo(QPainter& p)
{
    // Replaces the caller's thinner pen with square caps, and the wider pen stays set after the
    // return.
    p.setPen(QPen(lineColor(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(3, 8);
    path.lineTo(9, 2);
    // Each moveTo goes back to the arrow tip, so both barbs and the shaft start at (3, 8) as
    // separate strokes.
    path.moveTo(3, 8);
    path.lineTo(9, 14);
    path.moveTo(3, 8);
    path.lineTo(14, 8);
    path.cubicTo(QPointF(20, 8), QPointF(23, 11), QPointF(23, 16));
    path.cubicTo(QPointF(23, 21), QPointF(19, 23), QPointF(14, 23));
    p.drawPath(path);
}

void drawCornerBrackets(QPainter& p, int reach)
{
    // Arms run inwards from the corners at 2 and 22. With reach 6 they end at 8 and 16, with reach
    // 7 at 9 and 15.
    const int near = 2 + reach;
    const int far = 22 - reach;
    // The casts are required: braces do not allow a non-constant int to narrow to qreal.
    drawLines(p, {{2, 2, qreal(near), 2},
                  {2, 2, 2, qreal(near)},
                  {22, 2, qreal(far), 2},
                  {22, 2, 22, qreal(near)},
                  {2, 22, qreal(near), 22},
                  {2, 22, 2, qreal(far)},
                  {22, 22, qreal(far), 22},
                  {22, 22, 22, qreal(far)}});
}

// Draws the regular icon of `code` in the 24-unit box; false when the code has none of its own.
bool drawRegularShape(QPainter& p, int code)
{
    // Coordinates are box units, and the caller has already set scale, margin, pen and an empty
    // brush.
    switch (code) {
    case 1:
        drawClosedPath(p, {{2, 7}, {2, 3}, {8, 3}, {10, 5}, {22, 5}, {22, 21}, {2, 21}});
        drawLines(p, {{7, 14, 17, 14}, {13, 10, 17, 14}, {13, 18, 17, 14}});
        return true;
    case 2:
        drawRects(p, {cornerRect(2, 1, 21, 22), cornerRect(5, 2, 16, 8), cornerRect(5, 13, 18, 20)});
        return true;
    case 3: {
        drawDocument(p);
        QFont font = p.font();
        // The pixel size is in box units as well, so the lettering scales with the icon.
        font.setPixelSize(7);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.drawText(cornerRect(4, 11, 21, 20), Qt::AlignCenter, QStringLiteral("DXF"));
        return true;
    }
    case 6:
        drawDocument(p);
        drawLines(p, {{13, 10, 13, 19}, {9, 15, 18, 15}});
        return true;
    case 4:
        drawUndo(p);
        return true;
    case 5:
        // Mirrors the undo arrow: x becomes 24 - x, so the tip at (3, 8) lands at (21, 8). The
        // translate must come before the scale, or the drawing would leave the box.
        p.translate(24, 0);
        p.scale(-1, 1);
        drawUndo(p);
        return true;
    case 10:
        drawClosedPath(p, {{2, 0}, {21, 12}, {12, 14}, {8, 24}});
        return true;
    case 11:
        p.drawEllipse(QRectF(1, 1, 22, 22));
        p.drawPoint(QPointF(12, 12));
        return true;
    case 12:
        p.setPen(QPen(lineColor(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(lineColor());
        // Centres fall on columns 3 and 10 and rows 3, 11 and 19; the brush set above makes the
        // dots solid.
        drawCornerDots(p, {{1.2, 1.2}, {8.2, 1.2}, {1.2, 9.2}, {8.2, 9.2}, {1.2, 17.2}, {8.2, 17.2}}, 3.6);
        p.setBrush(Qt::NoBrush);
        drawPolyline(p, {{16, 14}, {19, 18}, {24, 8}});
        return true;
    case 13:
        drawLines(p,
                  {{2, 12, 22, 12}, {12, 2, 12, 22}, {2, 12, 6, 8}, {2, 12, 6, 16}, {22, 12, 18, 8}, {22, 12, 18, 16}});
        return true;
    case 14:
        drawRects(p, {cornerRect(2, 2, 14, 14), cornerRect(9, 9, 21, 21)});
        return true;
    case 15:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        drawLines(p, {{21, 3, 21, 10}, {21, 10, 14, 10}});
        return true;
    case 16:
        p.drawLine(QLineF(12, 1, 12, 23));
        drawClosedPath(p, {{2, 5}, {8, 12}, {2, 19}});
        drawClosedPath(p, {{22, 5}, {16, 12}, {22, 19}});
        return true;
    case 17:
    case 52:
        p.drawRect(cornerRect(5, 6, 18, 22));
        p.drawLine(QLineF(2, 4, 22, 4));
        return true;
    case 18:
    case 21:
        p.drawEllipse(QRectF(1, 1, 6, 6));
        p.drawEllipse(QRectF(17, 17, 6, 6));
        drawLines(p, {{4, 8, 4, 16}, {4, 16, 20, 16}});
        return true;
    case 19:
        drawLines(p, {{2, 7, 22, 7}, {22, 7, 17, 2}, {22, 7, 17, 12}, {22, 17, 2, 17}, {2, 17, 7, 12}, {2, 17, 7, 22}});
        return true;
    case 20:
        p.drawLine(QLineF(2, 22, 22, 2));
        drawRects(p, {cornerRect(3, 4, 8, 9), cornerRect(15, 14, 20, 19)});
        return true;
    case 22:
        drawCornerBrackets(p, 6);
        return true;
    case 23:
        p.drawRect(cornerRect(1, 3, 22, 20));
        p.drawEllipse(cornerRect(6, 6, 9, 9));
        drawPolyline(p, {{2, 20}, {10, 11}, {15, 16}, {19, 10}});
        return true;
    case 24:
        drawRects(p, {cornerRect(1, 5, 17, 19), cornerRect(5, 1, 21, 15)});
        return true;
    case 30:
    case 121:
        drawRects(p, {cornerRect(3, 4, 20, 19), cornerRect(9, 9, 14, 14)});
        // The ticks end at y = 4 and start again at y = 20, exactly on the top and bottom edges of
        // the outer rectangle.
        for (const qreal x : {6.0, 12.0, 18.0})
            drawLines(p, {{x, 1, x, 4}, {x, 20, x, 23}});
        return true;
    case 31:
    case 32:
        drawRects(p, {cornerRect(1, 2, 9, 9), cornerRect(14, 14, 22, 21)});
        drawLines(p, {{5, 12, 5, 18}, {5, 18, 12, 18}, {19, 12, 19, 6}, {19, 6, 12, 6}});
        return true;
    case 40:
        p.drawRect(cornerRect(2, 3, 21, 20));
        drawClosedPath(p, {{9, 6}, {16, 12}, {9, 18}});
        return true;
    case 41:
        drawLines(p, {{3, 3, 21, 3}, {12, 3, 12, 23}, {7, 23, 17, 23}});
        return true;
    case 42:
        drawLines(p, {{5, 20, 20, 5}, {8, 2, 8, 8}, {5, 5, 11, 5}, {19, 15, 19, 23}, {15, 19, 23, 19}});
        return true;
    case 50:
    case 122:
        p.drawRect(cornerRect(2, 2, 21, 21));
        drawLines(p, {{9, 2, 9, 22}, {2, 9, 22, 9}, {16, 2, 16, 22}, {2, 16, 22, 16}});
        return true;
    case 51:
        drawCornerBrackets(p, 7);
        return true;
    case 54:
        p.drawRect(cornerRect(2, 3, 21, 19));
        drawLines(p, {{7, 3, 7, 20}, {17, 3, 17, 20}, {8, 23, 17, 23}, {17, 23, 14, 20}});
        return true;
    case 60:
        p.drawRect(cornerRect(4, 12, 19, 21));
        drawLines(p, {{12, 1, 12, 16}, {12, 16, 7, 11}, {12, 16, 17, 11}});
        return true;
    case 61:
        p.drawEllipse(QRectF(2, 2, 20, 20));
        drawLines(p, {{6, 12, 10, 16}, {10, 16, 18, 7}});
        return true;
    case 111:
        // Only the first and last dot lie at the ends of this line; case 114 uses the same four
        // points but joins them in order.
        p.drawLine(QLineF(2, 21, 22, 0));
        drawCentredDots(p, {{2, 21}, {8, 3}, {15, 18}, {22, 0}}, 3);
        return true;
    case 114:
        drawPolyline(p, {{2, 21}, {8, 3}, {15, 18}, {22, 0}});
        drawCentredDots(p, {{2, 21}, {8, 3}, {15, 18}, {22, 0}}, 3);
        return true;
    case 112:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        drawCornerDots(p, {{10, 0}, {20, 10}, {10, 20}, {0, 10}}, 4);
        return true;
    case 113:
        // Cells start at 0, 8 and 16 and are 5 units wide because the corners are inclusive, which
        // leaves gaps of 3 and ends the grid at 21.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                p.drawRect(cornerRect(column * 8, row * 8, column * 8 + 4, row * 8 + 4));
        return true;
    case 115: {
        QPainterPath curve(QPointF(2, 20));
        curve.cubicTo(QPointF(6, 0), QPointF(18, 24), QPointF(22, 4));
        p.drawPath(curve);
        // These lines run from the curve's end points to its two control points, so they must
        // change together with the cubicTo above.
        drawLines(p, {{2, 20, 6, 0}, {22, 4, 18, 24}});
        drawRects(p, {cornerRect(4, 0, 7, 3), cornerRect(16, 20, 19, 23)});
        return true;
    }
    case 120:
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawLine(QLineF(5, 19, 19, 5));
        return true;
    case 123:
        p.drawEllipse(QRectF(2, 2, 20, 20));
        drawLines(p, {{12, 6, 12, 12}, {12, 12, 17, 15}});
        return true;
    case 149:
        p.drawRect(cornerRect(2, 5, 21, 19));
        drawLines(p, {{12, 8, 12, 17}, {7, 12, 17, 12}});
        return true;
    case 151:
        drawRects(p, {cornerRect(2, 6, 21, 20), cornerRect(7, 3, 14, 5)});
        p.drawEllipse(QRectF(8, 10, 8, 8));
        return true;
    case 152:
        drawRects(p, {cornerRect(8, 6, 21, 21), cornerRect(3, 2, 16, 17)});
        return true;
    case 153:
        p.drawRect(cornerRect(5, 5, 21, 22));
        drawLines(p, {{8, 2, 18, 2}, {8, 10, 18, 10}});
        return true;
    case 154:
        drawRects(p, {cornerRect(2, 4, 14, 19), cornerRect(9, 4, 21, 19)});
        drawLines(p, {{15, 9, 15, 15}, {12, 12, 18, 12}});
        return true;
    case 155:
        p.drawRect(cornerRect(6, 7, 17, 21));
        drawLines(p, {{3, 5, 21, 5}, {9, 3, 15, 3}, {10, 10, 10, 19}, {14, 10, 14, 19}});
        return true;
    case 182:
        p.drawRect(QRectF(1, 4, 18, 18));
        drawCornerDots(p, {{3.8, 7.8}, {8.8, 7.8}, {13.8, 7.8}, {3.8, 13.8}, {8.8, 13.8}, {13.8, 13.8}}, 2.4);
        drawLines(p, {{14, 8, 23, 0}, {17, 0, 23, 0}, {23, 0, 23, 6}});
        return true;
    case 183: {
        QPainterPath cloud(QPointF(5, 20));
        // Control points may lie outside the 24-unit box because the curve only bends towards
        // them. This arc reaches x = 0.5, and the right one goes slightly past 24, into the margin
        // the caller leaves.
        cloud.cubicTo(QPointF(-1, 20), QPointF(-1, 11), QPointF(5, 11));
        cloud.cubicTo(QPointF(4, 2), QPointF(16, 0), QPointF(19, 9));
        cloud.cubicTo(QPointF(26, 9), QPointF(27, 20), QPointF(20, 20));
        // Adds the flat base from (20, 20) back to (5, 20).
        cloud.closeSubpath();
        p.drawPath(cloud);
        drawClosedPath(p, {{10, 10}, {16, 14}, {10, 18}});
        return true;
    }
    case 184:
        p.drawRect(QRectF(2, 4, 20, 16));
        return true;
    case 185:
        p.drawEllipse(QRectF(2, 4, 20, 16));
        return true;
    case 186:
        p.drawRect(QRectF(2, 2, 20, 20));
        // fillRect takes its colour directly, so the centre is solid although the painter has no
        // brush.
        p.fillRect(QRectF(6, 6, 12, 12), lineColor());
        return true;
    default:
        // Nothing has been drawn at this point, so the caller is free to draw the fallback or drop
        // the pixmap.
        return false;
    }
}

void drawGenericDocument(QPainter& p)
{
    p.drawRoundedRect(QRectF(3, 2, 18, 21), 2, 2);
    drawLines(p, {{7, 8, 17, 8}, {7, 13, 17, 13}});
}

} // namespace

QPixmap toolbarPixmap(int code, int size)
{
    // Decided before the size check: transport icons ignore the size, so even size 0 returns the
    // 40-unit pixmap.
    if (isTransportCode(code))
        return transportPixmap(code);
    if (code <= 0 || size <= 0)
        return {};

    QPixmap pixmap;
    qreal scale = 1.0;
    if (size == 32) {
        // Size 32 is painted at ratio 1, except code 12, which gets twice the device pixels. Both
        // measure 32 logical pixels, so the scale stays 1.
        pixmap = code == 12 ? QPixmap(64, 64) : QPixmap(32, 32);
        pixmap.setDevicePixelRatio(code == 12 ? 2.0 : 1.0);
    } else {
        pixmap = QPixmap(2 * size, 2 * size);
        pixmap.setDevicePixelRatio(2.0);
        // Shapes assume a 32-unit square. Size 24 gives 48 device pixels, 24 logical ones and a
        // scale of 0.75.
        scale = size / 32.0;
    }
    pixmap.fill(Qt::transparent);

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // Called after scale, so the margin is 4 units and not 4 pixels: 4 + 24 + 4 fills the 32
    // units, and at size 24 the margin is 3 logical pixels.
    p.translate(4, 4);
    p.setPen(QPen(lineColor(), 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    const bool listed = drawRegularShape(p, code);
    // Codes 1 to 123 without a shape of their own get the generic document; from 124 on, an
    // unlisted code has no icon.
    if (!listed && code < 124)
        drawGenericDocument(p);
    // Painting must end before the return copies the pixmap, since the painter would still be
    // active on it.
    p.end();
    // An unlisted code such as 130 returns a null pixmap instead of the blank one, so callers can
    // detect it with isNull.
    return listed || code < 124 ? pixmap : QPixmap();
}

QIcon toolbarIcon(int code, int size)
{
    const QPixmap pixmap = toolbarPixmap(code, size);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

} // namespace orvane
