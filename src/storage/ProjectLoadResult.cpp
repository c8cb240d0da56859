// Load result record and the report helpers of the project file readers.
#include "storage/ProjectLoadResult.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QStringList>

namespace orvane {

// Builds the failed form of a load result and turns report data into text: a digest of a JSON
// object and a capped list of validation errors.
ProjectLoadResult ProjectLoadResult::failure(const QString& error)
{
    ProjectLoadResult result;
    result.error = error;
    return result;
}

QString sha256HexOfCompactJson(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so equal objects give the same bytes and digest whatever
    // order their members were inserted in.
    const QByteArray compact = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(compact, QCryptographicHash::Sha256).toHex());
}

QString summarizeValidationErrors(const std::vector<std::string>& errors)
{
    constexpr std::size_t shown = 8;
    QStringList lines;
    for (std::size_t i = 0; i < errors.size() && i < shown; ++i)
        lines.append(QString::fromStdString(errors[i]));
    // Ten errors give eight lines and "... and 2 more error(s)"; exactly eight add no tail.
    if (errors.size() > shown)
        lines.append(QStringLiteral("... and %1 more error(s)").arg(errors.size() - shown));
    return lines.join(QLatin1Char('\n'));
}

} // namespace orvane
