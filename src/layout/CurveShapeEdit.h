// Reshaping a curve line: its lamps are laid again along an edited curve, keeping their identities.
#pragma once

#include "model/BezierPath.h"

#include <optional>
#include <string>

namespace orvane {

class ProjectDocument;

// Lays the lamps of line `lineId` along `path`. The first lamps keep their identity, wiring, colours
// and labels as far as the new count reaches; lamps past it leave the line and every port route,
// and extra lamps are added white with fresh identities. With `lockLampCount` a curve without a
// fixed count keeps the line's present count; without it lamps are placed at the pitch. Returns the
// refusal text, or nothing on success.
std::optional<std::string> updateCurveShape(ProjectDocument& document, int lineId, BezierPath path, bool lockLampCount);

} // namespace orvane
