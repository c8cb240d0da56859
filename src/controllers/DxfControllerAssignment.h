// The first controllers of a project imported from a DXF drawing, made from its C/P port labels.
#pragma once

#include "controllers/LineAssignment.h"

#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// One controller of `templateRecord`'s model per label controller number (ascending, keeping the
// number as its source number), each labelled line on its port. Never throws.
ControllerAssignmentResult assignDxfInitialControllers(const ProjectDocument& document,
                                                       const ControllerRecord& templateRecord,
                                                       const ControllerKeyMaker& keyMaker);

// The C/P wiring step of a DXF import. Gives `document` the controllers of the assignment above,
// keyed by `newKey`; otherwise leaves it alone and returns the refusal: the assignment's
// messages one per line, or an empty text when it wired no line at all.
std::optional<QString> applyDxfInitialControllers(ProjectDocument& document, const ControllerRecord& templateRecord,
                                                  const std::function<QString()>& newKey);

} // namespace orvane
