// One stroke colour and no fill, so the same icons serve light and dark themes and coloured badges.
#include "interconnect/ui/CloudSectionIcon.h"

#include "cloud/client/ui/LineGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvane {
namespace {

using Line = std::initializer_list<qreal>;

// Each segment must give exactly four values in the order x1, y1, x2, y2, because they are read by
// position with no length check. For example {9, 8, 16, 8} is a level stroke from (9, 8) to (16,
// 8).
void lines(QPainter& painter, std::initializer_list<Line> segments)
{
    for (const Line& s : segments) {
        const qreal* v = s.begin();
        painter.drawLine(QPointF(v[0], v[1]), QPointF(v[2], v[3]));
    }
}

void roundedRect(QPainter& painter, qreal x, qreal y, qreal w, qreal h, qreal radius)
{
    painter.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
}

// `start` and `span` are in sixteenths of a degree, counted counterclockwise from three o'clock as
// QPainter::drawArc does. So 0 with 2880 is the upper half of the ellipse in the box, and 2880
// with 2880 the lower half.
void arc(QPainter& painter, qreal x, qreal y, qreal w, qreal h, int start, int span)
{
    painter.drawArc(QRectF(x, y, w, h), start, span);
}

void ellipse(QPainter& painter, qreal x, qreal y, qreal w, qreal h)
{
    painter.drawEllipse(QRectF(x, y, w, h));
}

void drawOrdersLines(QPainter& painter)
{
    roundedRect(painter, 5, 3, 14, 18, 1);
    lines(painter, {{9, 8, 16, 8}, {9, 12, 16, 12}, {9, 16, 16, 16}});
}

// The top edge lies at y 10, which is where the straight shackle strokes of both lock states end;
// moving one means moving the other.
void drawLockBody(QPainter& painter)
{
    roundedRect(painter, 5, 10, 14, 11, 2);
}

void drawKeyhole(QPainter& painter)
{
    ellipse(painter, 11, 13, 2, 2);
    lines(painter, {{12, 15, 12, 18}});
}

// Returns false for a key the table does not know.
bool drawKnownKey(QPainter& p, const QString& key, const QColor& colour)
{
    if (key == QLatin1String("contacts") || key == QLatin1String("profileCard") || key == QLatin1String("profile")) {
        drawPersonGlyph(p, 12, 7);
    } else if (key == QLatin1String("chat")) {
        roundedRect(p, 3, 4, 18, 13, 4);
        // The tail starts and ends on the bubble's bottom edge, y = 4 + 13 = 17.
        lines(p, {{6, 17, 6, 21}, {6, 21, 10, 17}});
    } else if (key == QLatin1String("notifications")) {
        // The half ellipse ends at mid-height of its box, 3 + 14 / 2 = 10, where the two side
        // strokes take over.
        arc(p, 6, 3, 12, 14, 0, 2880);
        lines(p, {{6, 10, 5, 18}, {18, 10, 19, 18}, {5, 18, 19, 18}});
        arc(p, 10, 18, 4, 4, 2880, 2880);
    } else if (key == QLatin1String("connected")) {
        // The origin moves to the middle of the 24-unit square first, so that the rotation turns
        // about the centre and the shapes below are given around zero. The transform is not
        // undone, so nothing that expects normal coordinates may be drawn after this branch.
        p.translate(12, 12);
        p.rotate(-40);
        roundedRect(p, -10, -4, 13, 8, 4);
        roundedRect(p, -3, -4, 13, 8, 4);
        // The bar over the overlap of the two links needs a heavier stroke than the pen set by the
        // caller. Building that pen is the one use of `colour` here; the other shapes keep the
        // caller's pen.
        p.setPen(QPen(QBrush(colour), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        lines(p, {{-4, 0, 4, 0}});
    } else if (key == QLatin1String("locked")) {
        drawLockBody(p);
        // The arc ends at y 9 and the legs run from 8 to 10, so they overlap by one unit and leave
        // no gap at the joint.
        arc(p, 8, 2, 8, 14, 0, 2880);
        lines(p, {{8, 8, 8, 10}, {16, 8, 16, 10}});
        drawKeyhole(p);
    } else if (key == QLatin1String("unlocked")) {
        drawLockBody(p);
        // The shackle is wider than the locked one and gets only its left leg, so its right end
        // stops in the air at (20, 9), outside the body that ends at x 19.
        arc(p, 11, 2, 9, 14, 0, 2880);
        lines(p, {{11, 8, 11, 10}});
        drawKeyhole(p);
    } else if (key == QLatin1String("devices")) {
        roundedRect(p, 2, 4, 15, 11, 1);
        lines(p, {{9, 15, 9, 19}, {6, 19, 12, 19}});
        roundedRect(p, 16, 10, 6, 12, 1);
    } else if (key == QLatin1String("receive")) {
        roundedRect(p, 3, 3, 18, 13, 1);
        lines(p, {{9, 20, 15, 20}, {12, 16, 12, 20}, {12, 5, 12, 13}, {8, 9, 12, 13}, {12, 13, 16, 9}});
    } else if (key == QLatin1String("overview")) {
        // Four squares of 7 units at 3 and 14 leave a gap of 4 units between them.
        for (const QRectF& r : {QRectF(3, 3, 7, 7), QRectF(14, 3, 7, 7), QRectF(3, 14, 7, 7), QRectF(14, 14, 7, 7)})
            p.drawRect(r);
    } else if (key == QLatin1String("public")) {
        // Three curves run from the bottom left over the top to the bottom right; closing the path
        // adds the flat base from (18, 18) back to (7, 18).
        QPainterPath cloud(QPointF(7, 18));
        cloud.cubicTo(QPointF(0, 18), QPointF(1, 9), QPointF(7, 10));
        cloud.cubicTo(QPointF(8, 1), QPointF(18, 3), QPointF(18, 10));
        cloud.cubicTo(QPointF(25, 10), QPointF(23, 18), QPointF(18, 18));
        cloud.closeSubpath();
        p.drawPath(cloud);
    } else if (key == QLatin1String("growth")) {
        ellipse(p, 5, 2, 14, 14);
        lines(p,
              {{8, 16, 7, 22}, {7, 22, 12, 19}, {12, 19, 17, 22}, {17, 22, 16, 16}, {8, 9, 11, 12}, {11, 12, 16, 6}});
    } else if (key == QLatin1String("ledger")) {
        ellipse(p, 3, 3, 13, 13);
        // 3200 is 200 degrees and 3520 is 220, so the arc runs from 200 to 420, that is 60
        // degrees. The open part faces the upper left, where the full circle lies, and the second
        // circle seems to sit behind it.
        arc(p, 9, 9, 13, 13, 3200, 3520);
        lines(p, {{8, 6, 11, 6}, {9.5, 6, 9.5, 13}, {8, 13, 11, 13}});
    } else if (key == QLatin1String("shop")) {
        roundedRect(p, 4, 7, 16, 14, 2);
        arc(p, 8, 2, 8, 10, 0, 2880);
    } else if (key == QLatin1String("orders")) {
        drawOrdersLines(p);
        lines(p, {{7, 8, 7, 16}});
    } else if (key == QLatin1String("audit")) {
        drawOrdersLines(p);
        roundedRect(p, 9, 1, 6, 4, 1);
    } else if (key == QLatin1String("all")) {
        drawFolderGlyph(p);
        lines(p, {{6, 2, 19, 2}, {19, 2, 22, 5}});
    } else if (key == QLatin1String("mine")) {
        drawFolderGlyph(p);
        lines(p, {{5, 16, 7, 11}, {7, 11, 22, 11}});
    } else if (key == QLatin1String("shared")) {
        drawFolderGlyph(p);
        lines(p, {{12, 10, 12, 17}, {9, 14, 12, 17}, {12, 17, 15, 14}});
    } else if (key == QLatin1String("team") || key == QLatin1String("grants")) {
        drawFolderGlyph(p);
        ellipse(p, 7.5, 10.5, 3, 3);
        ellipse(p, 14.5, 13.5, 3, 3);
        lines(p, {{10.5, 12.5, 14.5, 14.5}});
    } else if (key == QLatin1String("users")) {
        drawPersonGlyph(p, 9, 7);
        // This runs from -80 to 140 degrees, leaving the side that faces the first person open;
        // the arc below covers 0 to 150 degrees in the same manner.
        arc(p, 15, 4, 5, 6, -1280, 3520);
        arc(p, 13, 11, 10, 9, 0, 2400);
    } else if (key == QLatin1String("invitations")) {
        roundedRect(p, 3, 6, 18, 12, 2);
        lines(p, {{15, 7, 15, 9}, {15, 11, 15, 13}, {15, 15, 15, 17}});
    } else if (key == QLatin1String("groups")) {
        ellipse(p, 2.5, 9.5, 5, 5);
        ellipse(p, 15.5, 2.5, 5, 5);
        ellipse(p, 15.5, 16.5, 5, 5);
        // The strokes run from the left circle's right edge, 2.5 + 5 = 7.5, to the left edge of
        // the other two at 15.5, so they do not cross into the circles.
        lines(p, {{7.5, 11, 15.5, 6}, {7.5, 13, 15.5, 18}});
    } else if (key == QLatin1String("trash")) {
        lines(p, {{4, 6, 20, 6}});
        p.drawRect(QRectF(7, 3, 10, 3));
        roundedRect(p, 6, 6, 12, 15, 1);
        lines(p, {{10, 10, 10, 17}, {14, 10, 14, 17}});
    } else if (key == QLatin1String("session")) {
        // From 70 degrees through 220 the arc ends at 290, which leaves the right side open for
        // the arrow to pass through.
        arc(p, 3, 3, 14, 18, 1120, 3520);
        lines(p, {{11, 12, 22, 12}, {18, 8, 22, 12}, {18, 16, 22, 12}});
    } else {
        // Nothing has been drawn and the painter is unchanged at this point, so the caller can
        // draw its fallback. A new key needs a branch above that falls through to the final
        // return.
        return false;
    }
    return true;
}

} // namespace

QIcon cloudSectionIcon(const QString& key, const QColor& colour)
{
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap has undefined content, so it must be cleared before strokes are laid over it.
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to QIcon; a pixmap must not
        // be copied while it is being painted on.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QBrush(colour), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        if (!drawKnownKey(painter, key, colour)) {
            ellipse(painter, 4, 4, 16, 16);
            lines(painter, {{12, 8, 12, 16}, {8, 12, 16, 12}});
        }
    }
    return QIcon(pixmap);
}

} // namespace orvane
