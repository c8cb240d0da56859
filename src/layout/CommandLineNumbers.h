// Typed command lines: their tokens, the command word, and the number rules of the arguments.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace orvane {

// The line trimmed and split at every run of whitespace; empty for a blank line.
QStringList commandLineTokens(const QString& text);

// A typed command word upper-cased, with every leading "_" and "." removed.
QString commandWord(const QString& token);

// The whole token as a base-10 32-bit int: an optional "-" and digits only (no "+", spaces or
// exponent); nothing otherwise.
std::optional<std::int32_t> parseDecimalInt(const QString& token);

// A coordinate or parameter: a finite number of magnitude at most 1e9. Throws
// std::invalid_argument with the message the command line shows.
double parseCommandNumber(const QString& token);

// An array count or line id (parseDecimalInt). Throws std::invalid_argument.
std::int32_t parseCommandInteger(const QString& token);

} // namespace orvane
