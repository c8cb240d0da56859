// The first controllers of a project imported from a DXF drawing, made from its C/P port labels.
#pragma once

#include "controllers/LineAssignment.h"

namespace orvane {

// One controller of `templateRecord`'s model per label controller number (ascending, keeping the
// number as its source number), each labelled line on its port. Never throws.
ControllerAssignmentResult assignDxfInitialControllers(const ProjectDocument& document,
                                                       const ControllerRecord& templateRecord,
                                                       const ControllerKeyMaker& keyMaker);

} // namespace orvane
