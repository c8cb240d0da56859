// Lenient readers of the service's JSON records: a missing or mistyped member never is an error.
#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane {

// The member as text: `fallback` when missing or null, a string as it is, a number or boolean in
// its usual text ("5", "1.5", "true"), an object or array as an empty text.
QString jsonText(const QJsonObject& object, const QString& key, const QString& fallback = {});

// The member when it is an object, else an empty object.
QJsonObject jsonObject(const QJsonObject& object, const QString& key);

// The member when it is a boolean, else false.
bool jsonBool(const QJsonObject& object, const QString& key);

} // namespace orvane
