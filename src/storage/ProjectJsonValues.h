// Number and identifier readers and writers that every project JSON format uses.
// Readers never throw: bad values give the default, or 0 for identifiers.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvane {

// A number within the 32-bit range truncated toward zero, otherwise the fallback.
int truncatedInt32(double value, int fallback);

// A finite JSON number under the key, otherwise the default.
double jsonNumber(const QJsonObject& object, const char* key, double defaultValue);

// A whole number 1..2^53-1 or a string of decimal digits; 0 otherwise. The second
// key is looked at only when the first member is neither a number nor a string.
std::uint64_t jsonIdentifier(const QJsonObject& object, const char* key, const char* secondKey = nullptr);
// The same reading for a value on its own (an array element).
std::uint64_t identifierFromJson(const QJsonValue& value);

// A 32-bit integer member: read as a number, truncated toward zero; a value
// outside the 32-bit range gives the default.
int jsonInt(const QJsonObject& object, const char* key, int defaultValue);

// A member that must hold a whole number within the 32-bit range (version fields);
// anything else, an absent member included, gives -1.
int jsonWholeInt(const QJsonObject& object, const char* key);

// Identifier written as a JSON number while doubles hold it exactly, as decimal
// text above 2^53-1 so large ids survive; jsonIdentifier reads both.
QJsonValue identifierToJson(std::uint64_t id);
// Identifier always written as decimal text.
QJsonValue identifierTextToJson(std::uint64_t id);

// Writers of compact JSON text for big arrays, appending to `out`: the decimal digits of a
// value, and the same digits inside a JSON string (the identifier text form).
void appendJsonDigits(QByteArray& out, std::uint64_t value);
void appendJsonIdText(QByteArray& out, std::uint64_t value);

// Lengths of number texts, for counting how long a text will be without writing it: the decimal
// digits of a value, and the shortest text of a double that reads back the same ("null", 4, for
// what JSON cannot hold). No writer of a double writes a shorter form.
std::uint64_t decimalDigitCount(std::uint64_t value);
std::uint64_t signedDigitCount(std::int64_t value); // with the minus sign
std::uint64_t shortestDoubleTextBytes(double value);

// Parses a non-empty string of ASCII digits as an unsigned 64-bit number.
std::optional<std::uint64_t> parseDecimalIdentifier(const QString& text);

} // namespace orvane
