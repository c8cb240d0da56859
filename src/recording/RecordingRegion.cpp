// Turning a recording region in a display's logical coordinates into the pixels to capture.
#include "recording/RecordingRegion.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Origin and even length of one axis in pixels.
void mapAxis(double scale, int start, int length, int pixels, int& origin, int& size)
{
    origin = std::clamp(static_cast<int>(std::floor(scale * start)), 0, pixels - 1);
    size = std::min(static_cast<int>(std::floor(scale * length)), pixels - origin);
    size &= ~1;
}

} // namespace

QRect mapRegionToPixels(QSize pixelSize, QSize logicalSize, QRect region)
{
    if (pixelSize.width() <= 0 || pixelSize.height() <= 0 || logicalSize.width() <= 0 || logicalSize.height() <= 0)
        return {};
    const QRect visible = region.intersected(QRect(QPoint(0, 0), logicalSize));
    if (visible.isEmpty())
        return {};
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    mapAxis(double(pixelSize.width()) / logicalSize.width(), visible.left(), visible.width(), pixelSize.width(), x,
            width);
    mapAxis(double(pixelSize.height()) / logicalSize.height(), visible.top(), visible.height(), pixelSize.height(), y,
            height);
    if (width < 2 || height < 2)
        return {};
    return {x, y, width, height};
}

} // namespace orvane
