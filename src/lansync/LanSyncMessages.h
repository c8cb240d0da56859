// Small pure helpers of the LAN channel's data messages.
#pragma once

#include <QJsonArray>
#include <QJsonValue>

namespace orvane {

// One object per element with only "asset_id", "version_id", "purpose", "component" and
// "authoring_asset_id"; a non-object element becomes an empty object.
QJsonArray normalizeReferences(const QJsonArray& references);

// A JSON number with an integral value from 1 to 2^53 - 1.
bool isPositiveInteger(const QJsonValue& value);

} // namespace orvane
