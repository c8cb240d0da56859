// Copying and arraying the selected lamps: the copy and array dialogs, the edits that add the new
// lamps together with their wiring, and the controller and port the wiring leaves current.
#include "app/workbench/Workbench.h"
#include "session/ui/StatusLine.h"

#include "app/canvas/LightCanvasWidget.h"
#include "controllers/AddedLampWiring.h"
#include "controllers/ui/ControllerAssignmentDialog.h"
#include "controllers/ui/CopiedWiringWidget.h"
#include "controllers/ui/CopyPointsDialog.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/LampArrayEdit.h"
#include "layout/LampSelectionEdit.h"
#include "layout/ui/DrawingTool.h"
#include "layout/ui/DrawingToolPanel.h"
#include "layout/ui/PointArrayDialog.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

// Duplicates the selected lamps, once by an offset or many times as an array, and wires the new
// lamps as chosen. Each dialog method gathers the settings, checks that the session's revision has
// not moved meanwhile, and calls the method that edits; that one takes its wiring from
// copyWiringOptions() when given none. Creating and wiring run within one editDocument() call.
// Afterwards the current controller and port can follow the last new lamp, and the canvas
// selection is replaced. m_lastCopiedWiring holds the options of a dialog that succeeded and
// supplies later defaults.
CopiedWiringOptions Workbench::copyWiringOptions() const
{
    CopiedWiringOptions options;
    // While no dialog's options are held, the defaults come from the two automatic wiring settings
    // of the drawing panel.
    if (m_lastCopiedWiring) {
        options.mode = m_lastCopiedWiring->mode;
        options.expandWithSameModel = m_lastCopiedWiring->expandWithSameModel;
    } else {
        options.mode = m_drawingTool->panel()->autoWire() ? CopiedWiringOptions::ContinueAfterLastLamp
                                                          : CopiedWiringOptions::NoWiring;
        options.expandWithSameModel = m_drawingTool->panel()->autoControllers();
    }
    // The target always follows the current choice, never the last dialog's.
    options.controllerIndex = currentControllerIndex();
    options.sourcePortIndex = m_currentPort;
    return wiringOptionsForSelection(m_session->document(), m_form->canvasWidget->selectedIds(), options);
}

// Returns nothing on success or when there is nothing to wire, and otherwise the text of the
// refusal, which the edit functions pass straight on to editDocument().
std::optional<std::string> Workbench::connectCopiedPoints(ProjectDocument& document,
                                                          const std::vector<std::uint64_t>& newIds,
                                                          const CopiedWiringOptions& options) const
{
    if (options.mode == CopiedWiringOptions::NoWiring || newIds.empty())
        return std::nullopt;
    return applyCopiedWiring(document, newIds, options, controllerFromCatalogSelection(), newControllerKey);
}

// Makes the port that holds the last new lamp current. The last one counts because wiring may
// spread over ports: if lamps 10 to 12 land on port 0 and 13 and 14 on port 1, port 1 becomes
// current. A lamp found on no route leaves the choice as it was.
void Workbench::adoptWiringTarget(const std::vector<std::uint64_t>& newIds)
{
    if (newIds.empty())
        return;
    const std::uint64_t last = newIds.back();
    const ProjectDocument document = m_session->document();
    for (const ControllerRecord& controller : *document.controllers) {
        for (std::size_t port = 0; port < controller.portRoutes.size(); ++port) {
            const PortRoute& route = controller.portRoutes[port];
            if (std::find(route.begin(), route.end(), last) == route.end())
                continue;
            setCurrentController(QString::fromStdString(controller.key), int(port));
            refreshProjectTree();
            highlightWiringTarget();
            return;
        }
    }
}

// Gives the centre of the box around the selected lamps, radii included, not the mean of their
// positions. Lamps at x = 0 with radius 1 and x = 10 with radius 3 span -1 to 13, so the centre is
// 6 and not 5. Throws when no selected id is in the document, so callers need a handler.
QPointF Workbench::selectionCenter() const
{
    const std::vector<PointId> selected = m_form->canvasWidget->selectedIds();
    const std::unordered_set<std::uint64_t> selection(selected.begin(), selected.end());
    const ProjectDocument document = m_session->document();
    bool found = false;
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& point : line.points) {
            if (!selection.contains(point.persistentId()))
                continue;
            // A negative radius counts as 0; otherwise it would swap the near and far edges of the
            // lamp's box.
            const double radius = std::max(point.radius, 0.0);
            // The first lamp sets all four edges. Starting from the zeros above would pull the
            // origin into the box.
            if (!found) {
                left = point.x - radius;
                right = point.x + radius;
                top = point.y - radius;
                bottom = point.y + radius;
                found = true;
                continue;
            }
            left = std::min(left, point.x - radius);
            right = std::max(right, point.x + radius);
            top = std::min(top, point.y - radius);
            bottom = std::max(bottom, point.y + radius);
        }
    }
    if (!found)
        throw std::invalid_argument("请先选择要阵列的灯点。");
    return QPointF((left + right) / 2, (top + bottom) / 2);
}

// Returns false when the edit is refused and puts the reason into error if that is not null. On
// success the copies, not the originals, are selected.
bool Workbench::copySelectedPoints(double dx, double dy, QString* error, std::optional<CopiedWiringOptions> options)
{
    const std::vector<PointId> selection = m_form->canvasWidget->selectedIds();
    // Settled before the edit, since copyWiringOptions() reads the session's document and the
    // canvas selection.
    const CopiedWiringOptions wiring = options ? *options : copyWiringOptions();
    std::vector<std::uint64_t> newIds;
    QString refusal;
    const bool done = m_session->editDocument(
        translateUiText(QStringLiteral("复制并移动节点"), m_uiLanguage),
        [&](ProjectDocument& document) -> std::optional<std::string> {
            // The flags ask for no mirroring and for copies instead of a move; the final 0 is the
            // angle.
            if (auto refused = transformSelectedLamps(document, selection, false, true, dx, dy, 0))
                return refused;
            // The copies are the document's last line; a wiring refusal drops them as well.
            newIds.clear();
            // The list is emptied first so that it holds only this run's lamps, even if the edit
            // function were called more than once.
            for (const LightPoint& point : document.graphs->back().points)
                newIds.push_back(point.persistentId());
            return connectCopiedPoints(document, newIds, wiring);
        },
        &refusal, true);
    if (!done) {
        if (error)
            *error = refusal;
        return false;
    }
    adoptWiringTarget(newIds);
    execute(ActionCode::Select);
    // Comes last, so that neither the tree refresh nor the switch to the selection tool has the
    // final say over what is selected.
    m_form->canvasWidget->setSelection(newIds, false);
    return true;
}

// The offsets passed in only give the dialog its starting values; the copy uses those the dialog
// holds when accepted.
void Workbench::showCopyPointsDialog(double dx, double dy)
{
    const std::vector<PointId> selection = m_form->canvasWidget->selectedIds();
    if (m_workspaceMode != 0 || selection.empty()) {
        showWarning(QStringLiteral("请在设计工作区选择要复制的灯点。"));
        return;
    }
    try {
        const std::uint64_t revision = m_session->revision();
        // The dialog reads this copy for its whole life, whatever happens to the session meanwhile.
        const ProjectDocument document = m_session->document();
        CopyPointsDialog dialog(&document, selection.size(), dx, dy, copyWiringOptions(),
                                controllerFromCatalogSelection(), m_mainWindow);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // exec() runs its own event loop, so the document can change while the dialog is open. The
        // controller and port indexes in the options were chosen against the copy and might then
        // point at other ones.
        if (m_session->revision() != revision) {
            showWarning(QStringLiteral("工程已改变，请重新打开复制窗口。"));
            return;
        }
        const CopiedWiringOptions options = dialog.wiringWidget()->options();
        const double offsetX = dialog.offsetX();
        const double offsetY = dialog.offsetY();
        QString error;
        if (!copySelectedPoints(offsetX, offsetY, &error, options)) {
            showWarning(error);
            return;
        }
        // Stored only after success, so a cancelled or refused copy leaves the earlier defaults in
        // place.
        m_lastCopiedWiring = options;
        // Twelve significant digits hide binary rounding: 0.1 + 0.2 appears as 0.3.
        m_drawingTool->panel()->transformX()->setText(QString::number(offsetX, 'g', 12));
        m_drawingTool->panel()->transformY()->setText(QString::number(offsetY, 'g', 12));
        const QString wiring = options.mode == CopiedWiringOptions::NoWiring ? QStringLiteral("未接线")
                                                                             : QStringLiteral("已按所选方式接线");
        m_status->showLiteral(translateUiText(QStringLiteral("已复制%1个灯点；%2，可整体撤销。"), m_uiLanguage)
                                  .arg(selection.size())
                                  .arg(translateUiText(wiring, m_uiLanguage)));
    } catch (const std::exception& error) {
        showWarning(QString::fromUtf8(error.what()));
    }
}

// Finds the new lamps by comparing ids before and after the edit, because arraySelectedLamps()
// reports only a refusal. Both the canvas selection and the existing ids are read before the edit
// starts.
bool Workbench::applyPointArray(const PointArrayParameters& parameters, QString* error,
                                std::optional<CopiedWiringOptions> options)
{
    const auto refuse = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_workspaceMode != 0)
        return refuse(QStringLiteral("请在设计工作区进行节点阵列。"));
    const std::vector<PointId> selection = m_form->canvasWidget->selectedIds();
    // With ids 1, 2 and 3 here and 1 to 5 after the edit, the new lamps are 4 and 5. This relies
    // on existing lamps keeping their ids.
    std::unordered_set<std::uint64_t> existing;
    {
        const ProjectDocument document = m_session->document();
        for (const LightGraph& line : *document.graphs) {
            for (const LightPoint& point : line.points)
                existing.insert(point.persistentId());
        }
    }
    const QString caption = pointArrayKindCaption(parameters.kind);
    const CopiedWiringOptions wiring = options ? *options : copyWiringOptions();
    const bool wire = wiring.mode != CopiedWiringOptions::NoWiring;

    std::vector<std::uint64_t> newIds;
    QString refusal;
    const bool done = m_session->editDocument(
        translateUiText(caption, m_uiLanguage),
        [&](ProjectDocument& document) -> std::optional<std::string> {
            if (auto refused = arraySelectedLamps(document, selection, parameters))
                return refused;
            newIds.clear();
            // Collects line by line in point order. That order is handed to the wiring, and the
            // last id decides which port adoptWiringTarget() makes current.
            for (const LightGraph& line : *document.graphs) {
                for (const LightPoint& point : line.points) {
                    if (!existing.contains(point.persistentId()))
                        newIds.push_back(point.persistentId());
                }
            }
            if (wire && !newIds.empty())
                return connectCopiedPoints(document, newIds, wiring);
            return std::nullopt;
        },
        &refusal, true);
    if (!done)
        return refuse(refusal);

    // Unlike after a plain copy, the originals stay selected together with the new lamps. An array
    // that adds 6 lamps to 3 reports 9 nodes, 6 of them new.
    std::vector<PointId> selected = selection;
    selected.insert(selected.end(), newIds.begin(), newIds.end());
    if (wire)
        adoptWiringTarget(newIds);
    execute(ActionCode::Select);
    m_form->canvasWidget->setSelection(selected, false);
    const QString wiringText = wire ? QStringLiteral("已按所选方式接线") : QStringLiteral("未自动接线");
    // The pattern is translated before its placeholders are filled, so the text looked up is the
    // same whatever the counts are.
    m_status->showLiteral(translateUiText(QStringLiteral("%1完成：%2节点，新增%3节点；%4，可整体撤销。"), m_uiLanguage)
                              .arg(translateUiText(caption, m_uiLanguage))
                              .arg(selected.size())
                              .arg(newIds.size())
                              .arg(translateUiText(wiringText, m_uiLanguage)));
    return true;
}

// Collects the array settings and leaves the edit to applyPointArray(). That method reads the
// canvas selection again, so the list taken here serves only the empty check and the dialog.
void Workbench::showPointArrayDialog(PointArrayKind kind)
{
    if (m_workspaceMode != 0) {
        showWarning(QStringLiteral("请在设计工作区进行节点阵列。"));
        return;
    }
    const std::vector<PointId> selection = m_form->canvasWidget->selectedIds();
    if (selection.empty()) {
        showWarning(QStringLiteral("请先选择要阵列的灯点。"));
        return;
    }
    try {
        const std::uint64_t revision = m_session->revision();
        ControllerRecord controllerTemplate;
        // Making the record can throw. Catching it here ends the command before any dialog opens.
        try {
            controllerTemplate = controllerFromCatalogSelection();
        } catch (const std::exception& error) {
            showWarning(QString::fromUtf8(error.what()));
            return;
        }
        // The dialog keeps a pointer to the document it reads: this copy outlives it, so a project
        // replaced during the dialog's event loop cannot leave it reading a destroyed document.
        const ProjectDocument document = m_session->document();
        PointArrayDialog dialog(document, selection, kind, m_mainWindow, copyWiringOptions(),
                                std::move(controllerTemplate));
        if (dialog.exec() != QDialog::Accepted)
            return;
        // As with copying, settings chosen against an outdated document are dropped, and the user
        // is asked to open the dialog again.
        if (m_session->revision() != revision) {
            showWarning(QStringLiteral("工程已改变，请重新打开阵列窗口。"));
            return;
        }
        const CopiedWiringOptions options = dialog.wiringOptions();
        const PointArrayParameters parameters = dialog.parameters();
        QString error;
        if (!applyPointArray(parameters, &error, options)) {
            showWarning(error);
            return;
        }
        m_lastCopiedWiring = options;
    } catch (const std::exception& error) {
        showWarning(QString::fromUtf8(error.what()));
    }
}

} // namespace orvane
