// The crawling border of a recording region, shared by the region selector and the region marker.
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace orvane {

// Idle blue and recording red.
inline const QColor RecordingIdleColour(24, 130, 195);
inline const QColor RecordingActiveColour(220, 55, 55);

// A solid 2-pixel line of `colour` around `rect`, then white 3-on-3 dashes over it shifted by `phase`
// (0..5), so advancing the phase makes the dashes crawl.
void drawMarchingFrame(QPainter& painter, int phase, const QColor& colour, const QRect& rect);

} // namespace orvane
