// The editor's diff between two project states and the receiver's bounded, all-or-nothing patch.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace orvane {

inline constexpr int kLanPatchOperationLimit = 128;
inline constexpr qint64 kLanPatchByteLimit = 49152;
inline constexpr int kLanPatchTokenLimit = 64;

// The operations that turn before["project"] into after["project"]; empty when there is no difference
// or when they exceed the operation or size limits (the caller then sends the whole state).
QJsonArray diffDocuments(const QJsonObject& before, const QJsonObject& after);

// Appends the operations for one value at one pointer; stops descending past the operation limit.
void diffJsonValue(const QJsonValue& before, const QJsonValue& after, const QString& path, QJsonArray& ops);

// The pointer form of one object key: "~" as "~0", then "/" as "~1".
QString escapePointerToken(const QString& key);

// Applies a received patch to a private copy of `base` and validates the result against `references`.
// On failure returns false with a plain text in `error` (may be null); `result` is meant only on success.
bool applyPatch(const QJsonObject& base, const QJsonArray& ops, const QJsonArray& references, QJsonObject& result,
                QString* error);

// The limits, format checks and the operations of applyPatch, without validating the result.
bool applyPatchOperations(const QJsonObject& base, const QJsonArray& ops, QJsonObject& result, QString* error);

// One operation below `value`, following `tokens` from position `depth`.
bool applyPatchStep(QJsonValue& value, const QStringList& tokens, int depth, const QString& op,
                    const QJsonValue& operand);

} // namespace orvane
