// Hand edits of the wiring and of per-port lamp limits. Each edit works on the working copy of a
// document edit and returns the refusal text, after which the edit discards the copy.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Moves the lamps, in the given order, to the end of the port's route, taking them off every
// other port; lamps already on the port count once against its capacity.
std::optional<std::string> wireLampsToPort(ProjectDocument& document, const std::vector<std::uint64_t>& lampIds,
                                           std::uint64_t controllerIndex, std::uint64_t portIndex);
std::optional<std::string> reversePortWiring(ProjectDocument& document, std::uint64_t controllerIndex,
                                             std::uint64_t portIndex);
// Takes the lamps off every port; lamps that are not wired are ignored.
std::optional<std::string> unwireSelectedLamps(ProjectDocument& document, const std::vector<std::uint64_t>& lampIds);
// Moves the start lamp and the lamps after it on its route to the end of the given port.
std::optional<std::string> transferWiringTail(ProjectDocument& document, std::uint64_t startLampId,
                                              std::uint64_t controllerIndex, std::uint64_t portIndex);
std::optional<std::string> setControllerPortLampLimits(ProjectDocument& document, std::uint64_t controllerIndex,
                                                       const std::vector<std::uint32_t>& limits);
// The same limits on every controller of the model; nothing is written unless all of them accept.
std::optional<std::string> setSameModelPortLampLimits(ProjectDocument& document, const std::string& modelId,
                                                      const std::vector<std::uint32_t>& limits);
// The port lamp limits chosen for `record`: with `appendRecord` the record joins the controller list
// first (a project without controllers gets the one it was set up for). A record with a model id
// sets the limits of the whole model, one without sets them on its own controller: the one at
// `controllerIndex`, or the record just appended.
std::optional<std::string> applyPortLampLimits(ProjectDocument& document, const ControllerRecord& record,
                                               bool appendRecord, std::uint64_t controllerIndex,
                                               const std::vector<std::uint32_t>& limits);
// `record` with the port limits of the first controller of its model in the project. Throws
// std::invalid_argument when that controller's ports do not match the record's.
ControllerRecord applySameModelPortPreset(const ProjectDocument& document, ControllerRecord record);

} // namespace orvane
