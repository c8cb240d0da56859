// The selection halo's colour in a canvas picture, for the canvas tests that look for it.
#pragma once

#include <QImage>

namespace orvane::canvastest {

// Whether some pixel has the selection halo's colour.
inline bool showsHaloColour(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == qRgb(71, 189, 255))
                return true;
        }
    }
    return false;
}

} // namespace orvane::canvastest
