// Pasting lines from the line clipboard as new, unwired lines.
#pragma once

#include "model/LightGraph.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectDocument;

// Appends a copy of every clipboard line with a new line id, new lamp ids, no port and " · 副本" after
// its name, on its own design layer when that still exists, else on the active lamp layer; the copies'
// lamps read black in every frame. Returns the refusal text.
std::optional<std::string> pasteCopiedLines(ProjectDocument& document, const std::vector<LightGraph>& clipboard);

} // namespace orvane
