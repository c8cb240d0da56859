// Typed command lines: tokens, command words and argument numbers.
#include "layout/CommandLineNumbers.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvane {

// Splits a typed line into tokens and turns them into command words and checked numbers.
// parseDecimalInt reports a bad token as an empty optional, while the two parseCommand functions
// throw with text for the user, so their callers must catch.
QStringList commandLineTokens(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.trimmed().split(whitespace, Qt::SkipEmptyParts);
}

QString commandWord(const QString& token)
{
    QString word = token.toUpper();
    qsizetype leading = 0;
    // "_.line" becomes "LINE"; a token made only of these two characters becomes empty.
    while (leading < word.size() && (word[leading] == QLatin1Char('_') || word[leading] == QLatin1Char('.')))
        ++leading;
    return word.mid(leading);
}

std::optional<std::int32_t> parseDecimalInt(const QString& token)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    if (!decimal.match(token).hasMatch())
        return std::nullopt;
    bool parsed = false;
    // Leading zeros and long digit runs are fine: toLongLong fails only past 64 bits.
    const qlonglong value = token.toLongLong(&parsed, 10);
    // The range is tested in 64 bits, before narrowing: 2147483647 passes and 2147483648 gives
    // nothing.
    if (!parsed || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(value);
}

double parseCommandNumber(const QString& token)
{
    bool parsed = false;
    const double value = token.toDouble(&parsed);
    if (!parsed || !std::isfinite(value) || std::abs(value) > 1e9)
        throw std::invalid_argument("坐标或参数须为有限数，绝对值不超过1e9。");
    return value;
}

std::int32_t parseCommandInteger(const QString& token)
{
    const std::optional<std::int32_t> value = parseDecimalInt(token);
    if (!value)
        throw std::invalid_argument("阵列份数和路径编号须为十进制整数。");
    return *value;
}

} // namespace orvane
