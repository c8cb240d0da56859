// Shapes turned into lamps: checking the drawing panel's parameters, the lamp centres of each shape
// kind, and the back end that adds a shape to the project as one new line.
#pragma once

#include "layout/LampShapeParameters.h"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectDocument;

// The parameters checked, with what the lamp-count lock leaves open derived: a line's or circle's
// lamp count from the pitch, a matrix's rows and columns from its corners, or a locked matrix's
// far corner from its rows and columns. Throws std::invalid_argument.
LampShapeParameters normalizeLampShapeParameters(LampShapeParameters parameters);

// Lamp centres in line order (a matrix in its wiring order), from a normalised copy of the
// parameters. Throws std::invalid_argument.
std::vector<QPointF> generateShapeLampPositions(const LampShapeParameters& parameters);

// Appends the shape as a new line "造型" on the active lamp layer, on the given controller and port.
// Returns the refusal text, or nothing on success.
std::optional<std::string> placeShapeLamps(ProjectDocument& document, const LampShapeParameters& parameters,
                                           int controllerIndex, int portIndex);

} // namespace orvane
