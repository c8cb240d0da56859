// Turning a recording region in a display's logical coordinates into the pixels to capture.
#pragma once

#include <QRect>
#include <QSize>

namespace orvane {

// The largest frame a recording takes: 3840 × 2160 pixels.
inline constexpr long long MaxRecordingPixels = 8294400;

// The pixel rectangle of `region` on a display of `pixelSize` pixels and `logicalSize` logical units: the
// region is cut to the display, scaled down to whole pixels, and given even width and height (the encoder
// needs them) of at least 2 × 2. Invalid for a non-positive size or nothing left.
QRect mapRegionToPixels(QSize pixelSize, QSize logicalSize, QRect region);

} // namespace orvane
