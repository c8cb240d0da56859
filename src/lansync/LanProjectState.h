// The check every project state passes before it is sent over, or taken from, the direct LAN channel.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace orvane {

// Limits of one state on the channel.
inline constexpr qint64 kLanStateByteLimit = 2097152;
inline constexpr int kLanStateDepthLimit = 64;
inline constexpr qint64 kLanStateValueLimit = 1048577;

// True when a state {"project": {...}} is small, shallow, free of prototype keys, of a supported
// generation without rendered effects, names only pinned materials inside the media folder and is read
// by the project reader. Stops at the first failure and puts its plain text into `error` (may be null).
bool validateProjectState(const QJsonObject& state, const QJsonArray& references, QString* error);

// The structural guard: false past 64 levels, past 1,048,577 values counted in `counter`, or at a
// key "__proto__", "prototype" or "constructor". Call with depth 0 and a counter of 0.
bool isSafeJsonTree(const QJsonValue& value, int depth, qint64& counter);

} // namespace orvane
