// Lenient readers of the service's JSON records.
#include "cloud/content/WorkspaceJson.h"

#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace orvane {

namespace {

// Whole numbers up to 2^53 print without exponent or point, as the service wrote them.
QString numberText(double value)
{
    constexpr double exactLimit = 9007199254740992.0;
    // The range check comes before the cast because converting a double outside qint64's range is
    // undefined. So 5.0 gives "5".
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= exactLimit)
        return QString::number(static_cast<qint64>(value));
    // Takes fractions and larger values, with the fewest digits that read back as the same double,
    // such as "1.5".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString jsonText(const QJsonObject& object, const QString& key, const QString& fallback)
{
    const QJsonValue value = object.value(key);
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return fallback;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        break;
    }
    // Arrays and objects end here, and the fallback is not used for them.
    return {};
}

QJsonObject jsonObject(const QJsonObject& object, const QString& key)
{
    // A missing member gives an empty object, so nested reads need no checks.
    return object.value(key).toObject();
}

bool jsonBool(const QJsonObject& object, const QString& key)
{
    // Nothing is converted: the number 1 or the string "true" reads as false.
    return object.value(key).toBool(false);
}

} // namespace orvane
