// Texts of the project panels built from the document: the output overview.
#pragma once

#include "model/DocumentProblemCheck.h"
#include "model/ProjectDocument.h"

#include <QString>
#include <QStringList>

namespace orvane {

// The project check: the texts of ProjectDocument::validate, empty when the project passes.
// `check` remembers the last valid document, so a small edit is checked where it wrote.
QStringList projectCheckErrors(DocumentProblemCheck& check, const ProjectDocument& document);

// The read-only overview: lamp and effect counts and the project check (every error of `errors`
// on its own line, or the pass message).
QString projectOverviewText(const ProjectDocument& document, const QStringList& errors, bool english);

} // namespace orvane
