// Sub-objects that every project JSON format shares: colours, Bezier paths and
// design layers with embedded reference images.
// Readers fill defaults for missing members and throw std::invalid_argument for
// data they refuse; writers never fail.
#pragma once

#include "model/BezierPath.h"
#include "model/Color.h"
#include "model/LayerSettings.h"
#include "storage/ProjectJsonValues.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace orvane {

QJsonObject colorToJson(const Color& color);
// An object of channels or a 0xAARRGGBB number; anything else gives the fallback.
Color colorFromJson(const QJsonValue& value, const Color& fallback);

// Null when there is no path.
QJsonValue bezierPathToJson(const std::optional<BezierPath>& path);
// Undefined or null gives no path; a refused path throws std::invalid_argument.
std::optional<BezierPath> bezierPathFromJson(const QJsonValue& value);

QJsonObject designLayersToJson(const LayerSettings& settings);
// Undefined or null gives the default layer set; refused data throws std::invalid_argument.
LayerSettings designLayersFromJson(const QJsonValue& value);

} // namespace orvane
