// Wiring of lamps an edit has just created: copied and arrayed lamps follow the added-lamp wiring
// options, a drawn shape fills the ports from the work area's controller and port onward.
#pragma once

#include "controllers/CopiedWiringOptions.h"
#include "controllers/LineAssignment.h"
#include "model/ProjectDocument.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Makes the record of a controller the auto-expansion adds; called once per added controller.
using ControllerMaker = std::function<ControllerRecord()>;

// `options` aimed at the one port that all wired lamps of the selection share; unchanged when the
// selection is empty, unwired or spread over several ports.
CopiedWiringOptions wiringOptionsForSelection(const ProjectDocument& document,
                                              const std::vector<std::uint64_t>& selectedLampIds,
                                              CopiedWiringOptions options);

// Wires `addedLampIds` (in creation order) by the plan of `options`, appending the controllers the
// plan adds. Returns the refusal text; the document is then to be discarded by the calling edit.
std::optional<std::string> applyCopiedWiring(ProjectDocument& document, const std::vector<std::uint64_t>& addedLampIds,
                                             const CopiedWiringOptions& options, const ControllerRecord& drawingModel,
                                             const ControllerKeyMaker& keyMaker);

// Wires `lampIds` from `portIndex` of controller `controllerIndex` (the last controller when
// negative) through the following ports and round to the ports before it, continuing ports that
// already hold lamps, then on controllers made by `makeController` when `autoExpand` is set.
// Returns the refusal text.
std::optional<std::string> wireNewLampsWithAutoExpand(ProjectDocument& document,
                                                      const std::vector<std::uint64_t>& lampIds, int controllerIndex,
                                                      int portIndex, bool autoExpand,
                                                      const ControllerMaker& makeController, bool stopAtLastPort);

} // namespace orvane
