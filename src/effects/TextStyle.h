// Settings of one text pattern, as the text page fills them.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

namespace orvane {

// Offsets, spacings and steps are raster pixels, that is cells of the sampling grid.
struct TextStyle {
    QString html;          // the formatted text, 1..262,144 UTF-16 units
    QFont font;            // default font of the text
    QColor background;     // every raster pixel the text does not cover
    bool vertical = false; // characters stacked downwards, columns placed left to right
    bool antialias = true;
    int scrollDirection = 0; // 0 static, 1 left, 2 right, 3 up, 4 down
    int offsetX = 0;         // -8192..8192
    int offsetY = 0;
    int step = 1;                    // pixels moved per frame, 1..64
    int frameDurationMs = 40;        // carried for the text page
    int frameCount = 1;              // carried for the text page
    bool loop = true;                // scrolling wraps around
    bool centre = true;              // centred on the raster before the offsets apply
    int letterSpacing = 0;           // 0..128
    int lineSpacing = 0;             // 0..128; between columns in vertical layout
    int alphaThreshold = 0;          // coverage at least max(alphaThreshold, 1) counts as text
    std::uint64_t frameCapacity = 0; // the frame budget the text page read
};

} // namespace orvane
