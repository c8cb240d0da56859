// The batch controller dialogs of the project tree: lines onto device ports, and controllers
// converted to another model and chip profile.
#pragma once

#include "controllers/ControllerCatalog.h"
#include "controllers/LineAssignment.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace orvane {

class ProjectDocument;

// The lamp limit of each port (its own limit when at least 1, else the model's), as one number
// when all are equal, else all of them joined with "/"; empty without ports.
QString portLimitText(const ControllerRecord& record);

// A new random controller key: a UUID as text without braces.
std::string newControllerKey();

// Runs the line page (`conversion` false, over `lineIds`) or the model conversion (over
// `controllerKeys`, repeated keys counting once) modally on `document`, which is only read.
// Returns the confirmed plan, which is always valid; empty when the user cancels.
// `modelId` is the catalog model chosen first; `english` picks the dialog's fixed texts.
std::optional<ControllerAssignmentResult>
showControllerAssignmentDialog(QWidget* parent, const ProjectDocument& document, const ControllerCatalog& catalog,
                               const std::vector<int>& lineIds, const std::vector<std::string>& controllerKeys,
                               bool conversion, const std::string& modelId, bool english);

} // namespace orvane
