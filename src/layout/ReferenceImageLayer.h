// Reference-image design layers: loading an image file into a new layer, mapping design points
// onto its pixels and calibrating its scale from two picked points.
#pragma once

#include "model/LayerSettings.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// The new layer, or the reason the file was refused.
using ReferenceImageLoad = std::variant<DesignLayer, QString>;

// Reads a PNG, JPG or BMP file into a new, locked reference-image layer placed at the origin.
// `layers` are the project's present design layers; nothing is changed. Never throws.
ReferenceImageLoad loadReferenceImageLayer(const QString& path, const std::vector<DesignLayer>& layers);

// The image pixel (u, v) under the design point (x, y), or nothing when the layer is not a usable
// reference image or the point lies outside it (a margin of 0.001 pixel counts as inside).
std::optional<QPointF> referenceImagePixelAt(const DesignLayer& layer, double x, double y);

// Rescales the layer so that the picked design points (x1, y1) and (x2, y2) lie `distance` apart,
// keeping the image pixel under the first point in place and the rotation as it is. Returns the
// refusal text and leaves the layer unchanged on failure.
std::optional<std::string> calibrateReferenceLayer(DesignLayer& layer, double x1, double y1, double x2, double y2,
                                                   double distance);

} // namespace orvane
