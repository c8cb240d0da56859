// Pieces the two batch controller dialogs share: the model and chip selectors, the template
// record they choose, the preview trees and the summary line.
#pragma once

#include "controllers/ControllerCatalog.h"

#include <QString>
#include <QStringList>

#include <string>
#include <unordered_map>
#include <vector>

class QComboBox;
class QLabel;
class QTreeWidget;
class QWidget;

namespace orvane {

class ProjectDocument;

// Style of a summary that lists refusals.
inline constexpr const char* RefusalStyle = "color:#eb9595";

// One item per catalog model (text the name, data the id), `modelId` current when listed.
void fillModelChoices(QComboBox* combo, const ControllerCatalog& catalog, const std::string& modelId);
// With the combo's signals blocked: the chip profiles of the chosen model (text the chip name,
// data the profile id).
void fillProfileChoices(QComboBox* combo, const ControllerCatalog& catalog, const QComboBox* model);
// The record of the chosen model and profile with the project's same-model port limits. Throws
// std::invalid_argument (the catalog's or the preset's refusal).
ControllerRecord chosenTemplate(const ProjectDocument& document, const ControllerCatalog& catalog,
                                const QComboBox* model, const QComboBox* profile);
// A preview tree: headers rendered through the interface texts, every column fitted to its
// contents except `stretched`.
QTreeWidget* assignmentTree(QWidget* parent, const QString& objectName, const QStringList& headers,
                            const std::vector<int>& stretched);
// The lines joined with line feeds and bound to the label; refusals are shown red.
void showSummary(QLabel* label, const QStringList& lines, bool valid);
// Messages of a plan as interface texts.
QStringList messageLines(const std::vector<std::string>& messages);
// The "C" number of every controller by key.
std::unordered_map<std::string, int> displayNumbersByKey(const std::vector<ControllerRecord>& controllers);

} // namespace orvane
