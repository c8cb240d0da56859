// Texts of the project panels built from the document: the output overview and the rows of the
// design-layer list.
#pragma once

#include "model/ProjectDocument.h"

#include <QString>

namespace orvane {

// The read-only overview: lamp and effect counts and the project check (every validation error
// on its own line, or the pass message).
QString projectOverviewText(const ProjectDocument& document, bool english);

// A row of the layer list: "● " for the active lamp layer, the kind tag, the name, then the
// locked and hidden marks.
QString layerListText(const DesignLayer& layer, const std::string& activeLampLayerId, bool english);

} // namespace orvane
