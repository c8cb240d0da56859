// The drawing panel's shape record: what kind of shape to lay lamps along, and how.
#pragma once

#include "model/BezierPath.h"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// The order of the panel's shape selector.
enum class LampShapeKind : std::int32_t {
    SingleLamp = 0,
    Line = 1,
    Circle = 2,
    Matrix = 3,
    Path = 4,
    Bezier = 5,
};

// The order in which the lamps of a matrix are chained.
enum class MatrixWiringMode : std::int32_t {
    SerpentineRows = 0,
    SerpentineColumns = 1,
    OneWayRows = 2,
    OneWayColumns = 3,
};

// The corner of a matrix where its first lamp lies; left is smaller x, top smaller y.
enum class MatrixStartCorner : std::int32_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};

struct LampShapeParameters {
    std::int32_t kind = std::int32_t(LampShapeKind::Line); // a LampShapeKind
    double startX = 100;                                   // start point; centre of a circle; first corner of a matrix
    double startY = 100;
    double endX = 115; // end point of a line; second corner of a matrix
    double endY = 100;
    double radius = 100; // circle radius
    double lampRadius = 0.5;
    double spacing = 0;    // gap between the edges of neighbouring lamps (along a matrix row)
    double rowSpacing = 0; // gap between the edges of lamps in neighbouring matrix rows
    std::int32_t lampCount = 16;
    std::int32_t rows = 8;
    std::int32_t columns = 8;
    bool serpentine = true; // matrix order without matrixWiring: serpentine rows, else one-way rows
    bool autoWire = true;   // chain the new lamps with edges
    bool lockLampCount = false;
    bool matrixFromCorners = false;
    std::optional<bool> columnsReversed;                                 // a locked matrix grows towards smaller x
    std::optional<bool> rowsReversed;                                    // ... towards smaller y
    std::optional<std::int32_t> matrixWiring;                            // a MatrixWiringMode
    std::int32_t startCorner = std::int32_t(MatrixStartCorner::TopLeft); // a MatrixStartCorner
    std::vector<QPointF> pathPoints;                                     // nodes of a path shape
    std::optional<BezierPath> bezier;                                    // the curve of a Bezier shape

    friend bool operator==(const LampShapeParameters&, const LampShapeParameters&) = default;
};

} // namespace orvane
