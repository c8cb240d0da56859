// JSON values as display text.
#include "cloud/account/JsonValueString.h"

#include <QJsonValue>
#include <QVariant>

namespace orvane {

QString jsonValueString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isArray() || value.isObject())
        return {};
    return value.toVariant().toString();
}

} // namespace orvane
