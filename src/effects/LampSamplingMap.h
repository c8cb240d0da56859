// The pixel each output lamp takes its colour from when a raster image becomes an effect frame.
#pragma once

#include "model/EffectRecord.h"
#include "model/FrameReadCache.h"

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

namespace orvane {

class ProjectDocument;

enum class LampSamplingMode : int {
    DesignCoordinates = 0, // design positions, or the template mapping of an enabled profile
    RowColumn = 1,         // the lamps' row and column numbers address the raster directly
};

// Immutable once built, so one map may serve several threads at once.
struct LampSamplingMap {
    // Cache of the document the map was built from: stores of frames made through the map use it.
    std::shared_ptr<FrameReadCache> frameCache;
    QSize rasterSize{-1, -1};
    // One entry per output lamp in project lamp order; (-1, -1) marks a lamp that is not sampled.
    std::vector<QPoint> samplePixels;
    QRectF designRect;        // the design region the whole raster covers
    QTransform designToPixel; // design coordinates to raster pixels

    // One frame (id 0, resident colours) from an RGBA8888 image of rasterSize, composed over black.
    // Throws std::invalid_argument "Raster sample image, format or duration is invalid.".
    AnimationFrame sampleFrame(const QImage& image, int durationMs) const;
};

// Never throws: a failure gives the empty map and its message in `error` (cleared on entry).
LampSamplingMap buildLampSamplingMap(const ProjectDocument& document, QSize rasterSize, LampSamplingMode mode,
                                     QString* error);

} // namespace orvane
