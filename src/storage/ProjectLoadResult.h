// The outcome every project reader hands back, and the two report helpers the
// file layers share (validation summary, digest of a compact JSON object).
#pragma once

#include "model/ProjectDocument.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ProjectLoadResult {
    std::optional<ProjectDocument> document; // present exactly on success
    QString error;                           // empty on success
    QList<QString> warnings;                 // in the order they arose; empty on failure
    bool legacyImport = false;               // set only by the legacy reader
    QJsonObject metadata;                    // top-level object of an opened legacy file
    bool validated = false;                  // the document, as it stands, passed validate() when read

    static ProjectLoadResult failure(const QString& error);
};

// SHA-256 of the object's compact UTF-8 serialisation, 64 lower-case hex digits.
QString sha256HexOfCompactJson(const QJsonObject& object);

// The first eight texts, one a line, plus "... and N more error(s)" when there are more.
QString summarizeValidationErrors(const std::vector<std::string>& errors);

} // namespace orvane
