// The text of one JSON value as the community pages show server values.
#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane {

// Texts as they are, numbers in their shortest decimal form (no point for whole values), booleans
// as "true" or "false"; null, missing, array and object values give an empty text.
QString jsonValueString(const QJsonObject& object, const QString& key);

} // namespace orvane
