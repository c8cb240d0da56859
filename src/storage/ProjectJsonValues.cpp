// Number and identifier readers and writers of the project JSON.
#include "storage/ProjectJsonValues.h"

#include <QLatin1String>

#include <charconv>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Above this a double skips whole numbers: 9007199254740993 would turn into 9007199254740992,
// another identifier.
constexpr double maxExactIdentifier = 9007199254740991.0; // 2^53 - 1

} // namespace

// The range is tested before the cast, which is undefined for values that do not fit. The negated
// test also sends NaN to the fallback. Fractions go towards zero: -2.9 gives -2.
int truncatedInt32(double value, int fallback)
{
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        return fallback;
    return static_cast<int>(std::trunc(value));
}

// Numeric text such as "12" is not converted. The default is returned unchecked, so a caller may
// pass NaN to detect absence.
double jsonNumber(const QJsonObject& object, const char* key, double defaultValue)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return defaultValue;
    const double number = value.toDouble();
    return std::isfinite(number) ? number : defaultValue;
}

int jsonInt(const QJsonObject& object, const char* key, int defaultValue)
{
    return truncatedInt32(jsonNumber(object, key, defaultValue), defaultValue);
}

// Here 3.0 gives 3 but 3.5 gives -1, where jsonInt would cut it to 3. A written -1 looks the same
// as a refusal.
int jsonWholeInt(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    if (number != std::trunc(number))
        return -1;
    return truncatedInt32(number, -1);
}

std::uint64_t decimalDigitCount(std::uint64_t value)
{
    // Starts at 1 because 0 still takes one digit.
    std::uint64_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

std::uint64_t signedDigitCount(std::int64_t value)
{
    // Negated as unsigned, since the smallest int64 has no positive counterpart: it yields
    // 9223372036854775808, 19 digits plus the sign.
    const std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
    return (value < 0 ? 1 : 0) + decimalDigitCount(magnitude);
}

std::uint64_t shortestDoubleTextBytes(double value)
{
    if (!std::isfinite(value))
        return 4; // null
    // Small whole numbers, where most lamps of a drawn grid sit, are counted without formatting.
    const double magnitude = std::fabs(value);
    // Negative zero is left out because its text is "-0". Larger numbers need formatting, as
    // to_chars picks the shorter form: 100000 becomes "1e+05".
    if (magnitude < 10000 && magnitude == std::floor(magnitude) && !(value == 0 && std::signbit(value)))
        return (value < 0 ? 1 : 0) + decimalDigitCount(std::uint64_t(magnitude));
    char digits[32];
    return std::uint64_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

std::optional<std::uint64_t> parseDecimalIdentifier(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c.unicode() - '0');
        // Tested before multiplying, which would wrap: 1844674407370955161 may take a final 5 but
        // not a 6.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::uint64_t jsonIdentifier(const QJsonObject& object, const char* key, const char* secondKey)
{
    QJsonValue value = object.value(QLatin1String(key));
    // The second key counts only if the first holds neither number nor string; a malformed first
    // value does not fall through.
    if (!value.isDouble() && !value.isString() && secondKey)
        value = object.value(QLatin1String(secondKey));
    return identifierFromJson(value);
}

// 0 means no identifier, the result for 1.5, negatives, "abc" and null alike.
std::uint64_t identifierFromJson(const QJsonValue& value)
{
    if (value.isString())
        return parseDecimalIdentifier(value.toString()).value_or(0);
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number > 0 && number <= maxExactIdentifier && number == std::trunc(number))
            return static_cast<std::uint64_t>(number);
    }
    return 0;
}

// Uses the same bound as identifierFromJson, so either written form reads back unchanged.
QJsonValue identifierToJson(std::uint64_t id)
{
    if (id <= static_cast<std::uint64_t>(maxExactIdentifier))
        return QJsonValue(static_cast<double>(id));
    return identifierTextToJson(id);
}

QJsonValue identifierTextToJson(std::uint64_t id)
{
    return QJsonValue(QString::number(static_cast<qulonglong>(id)));
}

void appendJsonDigits(QByteArray& out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the buffer always suffices.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

void appendJsonIdText(QByteArray& out, std::uint64_t value)
{
    out.append('"');
    appendJsonDigits(out, value);
    out.append('"');
}

} // namespace orvane
