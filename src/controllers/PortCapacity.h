// Port and controller capacity rules shared by every wiring operation, the plan of ports for
// added lamps, display numbers and per-port lamp limits.
#pragma once

#include "controllers/CopiedWiringOptions.h"
#include "model/LampEditRules.h"
#include "model/ProjectDocument.h"

#include <cstdint>
#include <vector>

namespace orvane {

struct PortTarget {
    std::uint64_t controllerIndex = 0; // at or beyond the document's controller count: an added controller
    std::uint64_t portIndex = 0;
    std::uint64_t lampCount = 0;

    friend bool operator==(const PortTarget&, const PortTarget&) = default;
};

struct CopiedWiringPlan {
    std::vector<PortTarget> targets; // in fill order
    ControllerRecord newController;  // added controllers are copies of it
    std::uint64_t newControllerCount = 0;
};

// Throws std::invalid_argument unless ports, capacities and per-port limits lie within their ranges.
void checkControllerModelCapacity(const ControllerRecord& record);
// A model chosen for an assignment or conversion: a model id, a valid capacity and protocol bytes.
void checkTargetModel(const ControllerRecord& record);

// Places as many of `remaining` lamps as fit on `record` from port `startPort` on, appending one
// target per used port with `controllerIndex`. Only the first port may be continued (when
// `allowPartialFirst` is set); later ports are used only while empty. Throws.
void fillPortsFrom(std::uint64_t& remaining, std::vector<PortTarget>& targets, const ControllerRecord& record,
                   std::uint64_t controllerIndex, int startPort, bool allowPartialFirst);

// The ports that `addedLamps` new lamps would take under `options`; changes nothing. Throws.
CopiedWiringPlan planCopiedWiring(const ProjectDocument& document, std::uint64_t addedLamps,
                                  const CopiedWiringOptions& options, const ControllerRecord& drawingModel);

// The "C" number of each controller: a positive source number is kept, the others take the
// next numbers no source number uses.
std::vector<int> controllerDisplayNumbers(const std::vector<ControllerRecord>& controllers);

// `record` with its per-port limits replaced; throws when a limit is out of range or below the
// lamps already wired.
ControllerRecord withPortLampLimits(ControllerRecord record, std::vector<std::uint32_t> limits);

} // namespace orvane
