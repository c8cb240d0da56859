// Batch wiring plans: whole lines onto ports of one controller model, by plan or by the user's
// choice, and the conversion of controllers to another model. Planners never throw: refusals
// are collected in the result's messages, and a result with messages is never committed.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvane {

// Returns a new controller key; called once per controller a plan adds.
using ControllerKeyMaker = std::function<std::string()>;

struct LineAssignmentRow {
    int lineId = -1; // -1 in conversion rows
    std::string lineName;
    std::string sourceControllerKey; // empty in assignment rows
    int sourcePortIndex = -1;        // -1 in assignment rows
    std::string controllerKey;
    int portIndex = 0;
    std::uint64_t lampCount = 0;
    bool targetIsNew = false;

    friend bool operator==(const LineAssignmentRow&, const LineAssignmentRow&) = default;
};

struct ControllerAssignmentResult {
    std::vector<ControllerRecord> controllers; // the whole list the project would have
    std::vector<LineAssignmentRow> rows;
    std::vector<std::string> messages; // each blocks committing
    std::uint64_t preservedLineCount = 0;
    std::uint64_t newControllerCount = 0;

    // A plan that may be confirmed: no messages and at least one row.
    bool isValid() const { return messages.empty() && !rows.empty(); }
};

// The user's device and port for one line.
struct LineDeviceChoice {
    int lineId = 0;
    std::string deviceKey; // empty: none
    int portIndex = -1;    // -1: none
};

// Throws std::invalid_argument when the document does not validate or a line lamp lacks its id.
void checkProjectReadyForAssignment(const ProjectDocument& document);
// A copy of `templateRecord` with a fresh key from `keyMaker` (added to `usedKeys`), no source
// number and empty routes. Throws.
ControllerRecord makeNewController(const ControllerRecord& templateRecord, const ControllerKeyMaker& keyMaker,
                                   std::unordered_set<std::string>& usedKeys);
// Removes the lamps of the lines with the given ids from every route; other lamps keep their order.
void unwireLines(std::vector<ControllerRecord>& controllers, const LightGraphList& lines,
                 const std::unordered_set<int>& lineIds);
// Same model, chip profile, ports, capacities and protocol codes; keys, routes and limits aside.
bool sameControllerModel(const ControllerRecord& a, const ControllerRecord& b);
// The lowest empty port that takes `lampCount` lamps within the controller's total, or -1.
int firstFreePortFor(const ControllerRecord& record, std::uint64_t lampCount);

ControllerAssignmentResult planLineAssignment(const ProjectDocument& document, const std::vector<int>& lineIds,
                                              const ControllerRecord& templateRecord, bool preferExisting,
                                              const ControllerKeyMaker& keyMaker);
ControllerAssignmentResult planManualLineAssignment(const ProjectDocument& document, const std::vector<int>& lineIds,
                                                    const ControllerRecord& templateRecord,
                                                    const std::vector<ControllerRecord>& addedDevices,
                                                    const std::vector<LineDeviceChoice>& choices);
ControllerAssignmentResult convertControllerModels(const ProjectDocument& document,
                                                   const std::vector<std::string>& controllerKeys,
                                                   const ControllerRecord& templateRecord,
                                                   const ControllerKeyMaker& keyMaker);

} // namespace orvane
