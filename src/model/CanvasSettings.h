// Settings of the design canvas.
#pragma once

namespace orvane {

// Plain canvas options with their defaults, compared field by field; nothing here checks or limits
// the values.
struct CanvasSettings {
    double width = 600;
    double height = 500;
    double pointDiameter = 1;
    double spacing = 1;
    double gridSpacing = 20;
    bool showGrid = true;
    bool snapToGrid = false;
    bool orthogonal = false;

    friend bool operator==(const CanvasSettings&, const CanvasSettings&) = default;
};

} // namespace orvane
