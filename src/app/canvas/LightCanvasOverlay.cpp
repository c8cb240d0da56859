// The QPainter overlay of the canvas: lamps too large or labelled for the GL points, selection rings,
// drafts' nodes and the rubber band, drawn over the GL picture.
#include "app/canvas/LightCanvasWidget.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

QColor toQColor(const Color& color)
{
    return QColor(color.r, color.g, color.b, color.a);
}

QPen overlayPen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

} // namespace

bool LightCanvasWidget::overlayNeeded() const
{
    if (!m_pathNodes.empty() || m_bezierDraft)
        return true;
    const double dpr = devicePixelRatioF();
    if (m_scene.selectedCount() > 0 && !m_scene.lamps().empty()) {
        CanvasLamp largest;
        largest.radius = m_scene.maxRadius();
        if (selectionRingPainted(largest)) {
            const auto& lamps = m_scene.lamps();
            for (const std::uint32_t index : m_scene.selectedUnordered()) {
                CanvasLamp halo = lamps[index];
                halo.radius += SelectionRingPixels / m_view.zoom;
                if (selectionRingPainted(lamps[index]) && lampScreenSquareVisible(halo))
                    return true;
            }
        }
    }
    if (!m_draftLamps.empty() && m_draftRadius * m_view.zoom * 2 * dpr > m_maxPointDiameter)
        return true;
    // No lamp can be oversized or labelled: skip the scan.
    const double largest = m_scene.maxRadius() * m_view.zoom;
    if (largest * 2 * dpr <= m_maxPointDiameter && largest <= 20)
        return false;
    bool needed = false;
    const auto& lamps = m_scene.lamps();
    forEachVisibleLamp([&](std::size_t index) {
        if (needed)
            return;
        const CanvasLamp& lamp = lamps[index];
        needed = lampOversized(lamp) || (lamp.radius * m_view.zoom > 20 && !m_scene.label(index).isEmpty());
    });
    return needed;
}

void LightCanvasWidget::paintOverlay(QPainter& painter)
{
    const auto screen = [this](double x, double y) { return m_view.toScreen(x, y); };
    const QColor nodeBlue(0x8e, 0xbb, 0xdb);

    if (!m_pathNodes.empty()) {
        painter.setPen(overlayPen(nodeBlue, 1.5));
        painter.setBrush(Qt::NoBrush);
        QPolygonF polyline;
        for (const QPointF& node : m_pathNodes)
            polyline << screen(node.x(), node.y());
        painter.drawPolyline(polyline);
        const bool squares = m_bezierDraft && !m_showBezierHandles;
        for (qsizetype i = 0; i < polyline.size(); ++i) {
            const QRectF square(polyline[i] - QPointF(4, 4), QSizeF(8, 8));
            if (squares && i > 0 && i + 1 < polyline.size())
                painter.drawRect(square);
            else
                painter.drawEllipse(square);
        }
    }

    if (m_bezierDraft) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(overlayPen(nodeBlue, 1.5));
        // The curve itself needs the path flattening of the layout back end; until that is
        // available every draft counts as one that cannot be flattened, which shows only its handles.
        if (m_showBezierHandles) {
            for (const BezierNode& node : m_bezierDraft->nodes) {
                const QPointF at = screen(node.x, node.y);
                for (const QPointF handle : {screen(node.inX, node.inY), screen(node.outX, node.outY)}) {
                    painter.setPen(overlayPen(QColor(0x68, 0x70, 0x80), 1.0));
                    painter.drawLine(at, handle);
                    painter.setPen(overlayPen(nodeBlue, 1.0));
                    painter.drawEllipse(QRectF(handle - QPointF(3, 3), QSizeF(6, 6)));
                }
                painter.setPen(overlayPen(Qt::white, 1.0));
                painter.drawRect(QRectF(at - QPointF(3, 3), QSizeF(6, 6)));
            }
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const auto& lamps = m_scene.lamps();
    std::vector<std::size_t> visible;
    if (m_scene.maxRadius() * m_view.zoom * 2 * devicePixelRatioF() > m_maxPointDiameter ||
        m_scene.maxRadius() * m_view.zoom > 20)
        forEachVisibleLamp([&](std::size_t index) { visible.push_back(index); });
    std::sort(visible.begin(), visible.end());

    painter.setPen(Qt::NoPen);
    for (const std::size_t index : visible) {
        const CanvasLamp& lamp = lamps[index];
        if (!lampOversized(lamp))
            continue;
        const double r = lamp.radius * m_view.zoom;
        painter.setBrush(toQColor(m_scene.displayColor(index)));
        painter.drawEllipse(screen(lamp.x, lamp.y), r, r);
    }

    // Selection rings too wide for a point sprite, drawn over the lamps as outlines outside them.
    if (m_scene.selectedCount() > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(SelectionHaloColor[0], SelectionHaloColor[1], SelectionHaloColor[2]),
                            SelectionRingPixels));
        // Only those in view, in scene order.
        std::vector<std::pair<std::uint32_t, double>> rings;
        for (const std::uint32_t index : m_scene.selectedUnordered()) {
            const CanvasLamp& lamp = lamps[index];
            if (!selectionRingPainted(lamp))
                continue;
            const QPointF centre = screen(lamp.x, lamp.y);
            const double r = std::max(lamp.radius * m_view.zoom + SelectionRingPixels / 2,
                                      SelectionHaloMinimumPixels / 2 - SelectionRingPixels / 2);
            if (centre.x() + r < 0 || centre.x() - r > width() || centre.y() + r < 0 || centre.y() - r > height())
                continue;
            rings.emplace_back(index, r);
        }
        std::sort(rings.begin(), rings.end());
        for (const auto& [index, r] : rings)
            painter.drawEllipse(screen(lamps[index].x, lamps[index].y), r, r);
    }

    painter.setBrush(Qt::NoBrush);
    QFont font = this->font();
    for (const std::size_t index : visible) {
        const CanvasLamp& lamp = lamps[index];
        const double r = lamp.radius * m_view.zoom;
        if (!(r > 20))
            continue;
        const QString text = m_scene.label(index);
        if (text.isEmpty())
            continue;
        int pixelSize = int(std::clamp(r * 0.65, 10.0, 96.0));
        font.setPixelSize(pixelSize);
        const int advance = QFontMetrics(font).horizontalAdvance(text);
        if (advance > r * 1.8) {
            pixelSize = std::max(int(r * pixelSize * 1.8 / advance), 1);
            font.setPixelSize(pixelSize);
        }
        painter.setFont(font);
        painter.setPen(QColor(0, 204, 204));
        const QPointF centre = screen(lamp.x, lamp.y);
        painter.drawText(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), Qt::AlignCenter, text);
    }

    if (!m_draftLamps.empty() && m_draftRadius * m_view.zoom * 2 * devicePixelRatioF() > m_maxPointDiameter) {
        const double r = m_draftRadius * m_view.zoom;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(64, 184, 255, 242));
        for (const QPointF& p : m_draftLamps) {
            const QPointF centre = screen(p.x(), p.y());
            if (centre.x() + r > 0 && centre.x() - r < width() && centre.y() + r > 0 && centre.y() - r < height())
                painter.drawEllipse(centre, r, r);
        }
        if (m_draftPolyline.size() >= 2) {
            QPolygonF polyline;
            for (const QPointF& p : m_draftPolyline)
                polyline << screen(p.x(), p.y());
            painter.setBrush(Qt::NoBrush);
            painter.setPen(overlayPen(QColor(255, 184, 56, 242), 1.5));
            painter.drawPolyline(polyline);
        }
    }
}

void LightCanvasWidget::paintOverPicture(QPainter& painter)
{
    // The band is painted over the picture as shown, not into it: while it is dragged only the part it
    // covers is repainted from the kept picture, where drawing it into the picture cost a frame of
    // OpenGL and a read-back of the whole canvas at every move.
    if (rubberBandShown())
        paintRubberBand(painter, QRectF(m_pressPoint, m_rubberBandCorner).normalized());
}

QRect LightCanvasWidget::rubberBandArea(QPointF corner) const
{
    // The outline's pen is a pixel wide, drawn without antialiasing: a pixel or two past the rectangle.
    return QRectF(m_pressPoint, corner).normalized().toAlignedRect().adjusted(-2, -2, 3, 3);
}

void LightCanvasWidget::paintRubberBand(QPainter& painter, const QRectF& band, bool fill, bool outline)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(outline ? overlayPen(QColor(71, 189, 255, 230), 1, Qt::DashLine) : QPen(Qt::NoPen));
    painter.setBrush(fill ? QBrush(QColor(71, 189, 255, 35)) : QBrush(Qt::NoBrush));
    painter.drawRect(band);
}

} // namespace orvane
