// JSON form of the animation data and of an effect's capture source, and the conversion of asset
// paths between the absolute form in memory and the form relative to the project file.
#pragma once

#include "model/AnimationAuthoring.h"
#include "model/EffectRecord.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace orvane {

// Always writes version 3; paths as stored. Checks nothing.
QJsonObject animationAuthoringToJson(const AnimationAuthoring& authoring);
// Reads versions 1 to 3 strictly, fills what older versions lack, then validates.
// Throws std::runtime_error "Invalid Orvane animation authoring data." for a format fault, or the
// validation text when the data read is invalid.
AnimationAuthoring animationAuthoringFromJson(const QJsonObject& object);

// Null when there is no capture source.
QJsonValue animationCaptureSourceToJson(const std::optional<AnimationCaptureSource>& source);
// Undefined or null gives none; throws std::runtime_error for anything else that is not a valid object.
std::optional<AnimationCaptureSource> animationCaptureSourceFromJson(const QJsonValue& value);

// As animationAuthoringToJson, with absolute asset paths made relative to the project file's folder.
QJsonObject animationAuthoringToPortableJson(const AnimationAuthoring& authoring, const QString& projectFilePath);
// Makes relative asset paths absolute against the project file's folder.
void resolveAnimationAssetPaths(AnimationAuthoring& authoring, const QString& projectFilePath);

QJsonArray writeAnimationMarkers(const std::vector<AnimationMarker>& markers);
// Throws std::runtime_error with the format fault text.
std::vector<AnimationMarker> readAnimationMarkers(const QJsonValue& value);

} // namespace orvane
