// The crawling border of a recording region, shared by the region selector and the region marker.
#include "recording/ui/RecordingMarchingFrame.h"

#include <QPainter>
#include <QPen>

namespace orvane {

void drawMarchingFrame(QPainter& painter, int phase, const QColor& colour, const QRect& rect)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    QPen solid(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(solid);
    painter.drawRect(rect);
    QPen dashes(Qt::white, 2, Qt::CustomDashLine, Qt::SquareCap, Qt::BevelJoin);
    dashes.setDashPattern({3, 3});
    dashes.setDashOffset(phase);
    painter.setPen(dashes);
    painter.drawRect(rect);
    painter.restore();
}

} // namespace orvane
