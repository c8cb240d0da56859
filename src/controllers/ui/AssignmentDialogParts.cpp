// Pieces shared by the batch controller dialogs.
#include "controllers/ui/AssignmentDialogParts.h"

#include "controllers/PortCapacity.h"
#include "controllers/PortWiringEdits.h"
#include "i18n/ui/UiTextBindings.h"
#include "model/ProjectDocument.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

namespace orvane {

// Appends to whatever the combo already holds. A modelId that the catalog lacks gives index -1 and
// leaves the selection alone, so a combo that started empty stays on its first model.
void fillModelChoices(QComboBox* combo, const ControllerCatalog& catalog, const std::string& modelId)
{
    const QString wanted = QString::fromStdString(modelId);
    for (const ControllerModel& model : catalog.models)
        combo->addItem(model.modelName, model.modelId);
    const int index = combo->findData(wanted);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

void fillProfileChoices(QComboBox* combo, const ControllerCatalog& catalog, const QComboBox* model)
{
    // clear() and the first addItem() would each emit currentIndexChanged and start a refresh on a
    // half-filled list. With the signals blocked the caller has to refresh by itself afterwards.
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const ControllerChip& chip : catalog.chipsForModel(model->currentData().toString()))
        combo->addItem(chip.chipName, chip.profileId);
}

ControllerRecord chosenTemplate(const ProjectDocument& document, const ControllerCatalog& catalog,
                                const QComboBox* model, const QComboBox* profile)
{
    // A combo without items hands over an empty id. Nothing is caught here, so callers need their
    // own handler, as ConversionDialog::refresh() has.
    return applySameModelPortPreset(
        document, catalog.createController(model->currentData().toString(), profile->currentData().toString()));
}

QTreeWidget* assignmentTree(QWidget* parent, const QString& objectName, const QStringList& headers,
                            const std::vector<int>& stretched)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(objectName);
    tree->setProperty("orvaneUiHeaders", headers);
    // Nothing here sets a column count, so the bound headers must be in place before the loop
    // below sets a resize mode for each column.
    applyUiTextBindings(tree);
    for (int column = 0; column < headers.size(); ++column) {
        const bool stretch = std::find(stretched.begin(), stretched.end(), column) != stretched.end();
        tree->header()->setSectionResizeMode(column, stretch ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    return tree;
}

void showSummary(QLabel* label, const QStringList& lines, bool valid)
{
    bindUiText(label, lines.join(QLatin1Char('\n')), "text");
    // The same label is reused for each plan, so a valid one sets an empty style to remove the red
    // of an earlier refusal.
    label->setStyleSheet(valid ? QString() : QString::fromLatin1(RefusalStyle));
}

QStringList messageLines(const std::vector<std::string>& messages)
{
    QStringList lines;
    for (const std::string& message : messages)
        lines << QString::fromStdString(message);
    return lines;
}

std::unordered_map<std::string, int> displayNumbersByKey(const std::vector<ControllerRecord>& controllers)
{
    const std::vector<int> numbers = controllerDisplayNumbers(controllers);
    std::unordered_map<std::string, int> byKey;
    byKey.reserve(controllers.size());
    // numbers[i] belongs to controllers[i]. If a key occurs twice, emplace keeps the number of its
    // first record.
    for (std::size_t i = 0; i < controllers.size(); ++i)
        byKey.emplace(controllers[i].key, numbers[i]);
    return byKey;
}

} // namespace orvane
