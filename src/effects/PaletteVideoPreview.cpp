// Palette video preview size, playback interval and direction.
#include "effects/PaletteVideoPreview.h"

#include "effects/EffectDirection.h"

#include <algorithm>

namespace orvane {

// Keeps preview sizes, play intervals and directions usable at their extremes; a 4000 x 2 video,
// for example, scales to 420 x 0 before its height is raised to 1.
QSize paletteVideoPreviewSize(int width, int height)
{
    const QSize fitted = QSize(width, height).scaled(420, 160, Qt::KeepAspectRatio);
    return QSize(std::max(1, fitted.width()), std::max(1, fitted.height()));
}

int paletteVideoPlayIntervalMs(int fps)
{
    // A rate above 1000 would divide to 0, and a rate of 0 or less falls back to one second.
    return fps > 0 ? std::max(1, 1000 / fps) : 1000;
}

int paletteVideoDirection(int storedDirection, bool wholeMode)
{
    if (wholeMode)
        return WholeColor;
    return storedDirection == WholeColor ? ShiftLeft : storedDirection;
}

} // namespace orvane
