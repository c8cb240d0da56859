// Texts of the project panels built from the document: the output overview and the rows of the
// design-layer list.
#pragma once

#include "model/ProjectDocument.h"

#include <QString>
#include <QStringList>

namespace orvane {

// The project check: the texts of ProjectDocument::validate, empty when the project passes.
QStringList projectCheckErrors(const ProjectDocument& document);

// The read-only overview: lamp and effect counts and the project check (every error of `errors`
// on its own line, or the pass message).
QString projectOverviewText(const ProjectDocument& document, const QStringList& errors, bool english);

// A row of the layer list: "● " for the active lamp layer, the kind tag, the name, then the
// locked and hidden marks.
QString layerListText(const DesignLayer& layer, const std::string& activeLampLayerId, bool english);

} // namespace orvane
