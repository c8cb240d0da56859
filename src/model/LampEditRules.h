// Document rules shared by every edit that touches lamps or port routes: editable layers and port lookup.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Throws std::invalid_argument when a line holding any of the lamps lies on a layer that is missing,
// hidden, locked or not a lamp layer. An empty list passes.
void checkLampsEditable(const ProjectDocument& document, std::span<const std::uint64_t> lampIds);

// The writable route of one port, detaching the document's controller list first. Throws
// std::invalid_argument for a controller or port that does not exist.
std::vector<std::uint64_t>& mutablePortRoute(ProjectDocument& document, std::uint64_t controllerIndex,
                                             std::uint64_t portIndex);

} // namespace orvane
