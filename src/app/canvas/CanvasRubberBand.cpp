// The rubber band's pixels: its fill and the pieces of its dashed outline.
#include "app/canvas/CanvasRubberBand.h"

#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

// The pixels whose centres a rectangle covers, as a rasterizer covers them: a centre on its left
// edge or on its bottom edge (y down) is in, one on its right or top edge out.
QRect coveredPixels(double left, double top, double right, double bottom)
{
    const int x0 = int(std::ceil(left - 0.5));
    const int x1 = int(std::ceil(right - 0.5)) - 1;
    const int y0 = int(std::floor(top - 0.5)) + 1;
    const int y1 = int(std::floor(bottom - 0.5));
    if (x1 < x0 || y1 < y0)
        return {};
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Dashes and gaps, in pen widths.
constexpr double DashLength = 4;
constexpr double GapLength = 2;

} // namespace

CanvasRubberBand CanvasRubberBand::of(const QRectF& band, double penWidth)
{
    CanvasRubberBand shape;
    const QRectF rect = band.normalized();
    if (const QRect fill = coveredPixels(rect.left(), rect.top(), rect.right(), rect.bottom()); !fill.isEmpty())
        shape.fill.push_back(fill);
    if (!(penWidth > 0))
        return shape;
    // The outline runs from the top-left corner rightwards, down, leftwards and up again; each dash
    // is stroked as long as it is on each side it reaches, and by half the pen beyond its ends.
    const double half = penWidth / 2;
    const std::array<QPointF, 5> corners = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(),
                                            rect.topLeft()};
    std::array<double, 5> at = {0, 0, 0, 0, 0}; // distance along the outline to each corner
    for (std::size_t i = 1; i < corners.size(); ++i)
        at[i] =
            at[i - 1] + std::abs(corners[i].x() - corners[i - 1].x()) + std::abs(corners[i].y() - corners[i - 1].y());
    const double length = at.back();
    const double dash = DashLength * penWidth;
    const double period = (DashLength + GapLength) * penWidth;
    QRegion outline;
    for (double start = 0; start < length; start += period) {
        const double end = std::min(start + dash, length);
        for (std::size_t side = 0; side + 1 < corners.size(); ++side) {
            const double from = std::max(start, at[side]);
            const double to = std::min(end, at[side + 1]);
            if (at[side] == at[side + 1] || from >= to)
                continue;
            // Where along this side the dash's piece lies, with its caps where the dash ends on it.
            const double before = (from == start ? half : 0);
            const double after = (to == end ? half : 0);
            const QPointF a = corners[side];
            const QPointF b = corners[side + 1];
            const double dx = b.x() > a.x() ? 1 : (b.x() < a.x() ? -1 : 0);
            const double dy = b.y() > a.y() ? 1 : (b.y() < a.y() ? -1 : 0);
            const QPointF p = a + QPointF(dx, dy) * (from - at[side] - before);
            const QPointF q = a + QPointF(dx, dy) * (to - at[side] + after);
            double left = std::min(p.x(), q.x());
            double right = std::max(p.x(), q.x());
            double top = std::min(p.y(), q.y());
            double bottom = std::max(p.y(), q.y());
            if (dy == 0) {
                top -= half;
                bottom += half;
            }
            if (dx == 0) {
                left -= half;
                right += half;
            }
            outline += coveredPixels(left, top, right, bottom);
        }
    }
    shape.outline.assign(outline.begin(), outline.end());
    return shape;
}

} // namespace orvane
