// Arraying selected lamps into new lines whose frames show the colours of the lamps they copy.
#pragma once

#include "layout/PointArray.h"
#include "model/BezierPath.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

class ProjectDocument;

// Copies the selected lamps to every placement of the array after the first, one new line per source
// line and placement, and extends every frame so that each copy shows its source lamp's colours. A
// path array also moves the selected lamps onto the start of the path. Returns the refusal text.
std::optional<std::string> arraySelectedLamps(ProjectDocument& document,
                                              const std::vector<std::uint64_t>& selectedLampIds,
                                              const PointArrayParameters& parameters);

// Moves every node and both of its handles from the base point to the placement. Throws
// std::invalid_argument when a result leaves the coordinate range; the nodes before stay moved.
void transformBezierForPlacement(std::span<BezierNode> nodes, const ArrayPlacement& placement, double baseX,
                                 double baseY);

} // namespace orvane
