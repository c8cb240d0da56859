// Painting of the point array preview.
#include "layout/ui/PointArrayPreview.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvane {

// Paints a still picture of an array from data handed to it whole. setPreview and clear replace
// the stored state and schedule a repaint. paintEvent derives the scale anew from that state and
// the widget's size, so resizing needs no recalculation elsewhere. The points decide whether
// anything beyond the background is drawn.
PointArrayPreview::PointArrayPreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ArrayPreview"));
}

void PointArrayPreview::setPreview(std::vector<QPointF> points, std::vector<QPointF> path, QPointF center,
                                   bool showCenter)
{
    m_points = std::move(points);
    m_path = std::move(path);
    m_center = center;
    m_showCenter = showCenter;
    update();
}

// The centre and its flag keep their last values, so showsCenter() may still be true afterwards;
// with no points paintEvent stops before drawing it.
void PointArrayPreview::clear()
{
    m_points.clear();
    m_path.clear();
    update();
}

void PointArrayPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(QStringLiteral("#252d38")));
    if (m_points.empty())
        return;

    double left = m_points.front().x();
    double right = left;
    double top = m_points.front().y();
    double bottom = top;
    const auto include = [&](QPointF point) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    };
    for (const QPointF& point : m_points)
        include(point);
    // The path and centre widen the bounds too, otherwise they could fall outside the widget when
    // they lie away from the lamps.
    for (const QPointF& point : m_path)
        include(point);
    if (m_showCenter)
        include(m_center);

    // Leaves 20 pixels on each side and uses the tighter axis for both, which keeps proportions. A
    // 440 x 240 widget showing a 100 x 100 extent gets min(4, 2) = 2. The floor of 1.0 prevents
    // division by zero for one lamp or a straight row.
    const double scale =
        std::min((width() - 40) / std::max(right - left, 1.0), (height() - 40) / std::max(bottom - top, 1.0));
    const QPointF middle((left + right) / 2, (top + bottom) / 2);
    const QPointF origin(width() / 2.0, height() / 2.0);
    const auto onScreen = [&](QPointF point) { return origin + (point - middle) * scale; };

    if (m_path.size() >= 2) {
        QPen dashed(QColor(QStringLiteral("#677f97")), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(dashed);
        QPainterPath line(onScreen(m_path.front()));
        for (std::size_t i = 1; i < m_path.size(); ++i)
            line.lineTo(onScreen(m_path[i]));
        painter.drawPath(line);
    }

    // Dot radii and the cross arms below are in widget pixels, so they stay the same size at any
    // scale.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#91c9ed")));
    for (const QPointF& point : m_points)
        painter.drawEllipse(onScreen(point), 2.5, 2.5);

    if (m_showCenter) {
        painter.setPen(QPen(QColor(QStringLiteral("#e3be79")), 1.5));
        painter.setBrush(Qt::NoBrush);
        const QPointF center = onScreen(m_center);
        painter.drawLine(center - QPointF(6, 0), center + QPointF(6, 0));
        painter.drawLine(center - QPointF(0, 6), center + QPointF(0, 6));
    }
}

} // namespace orvane
