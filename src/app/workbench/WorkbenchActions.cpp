// The action dispatcher: every button, tab, menu entry, key and gesture of the work area names
// its action by an integer code and reaches it through Workbench::execute.
#include "app/workbench/Workbench.h"
#include "session/ui/StatusLine.h"

#include "app/canvas/LightCanvasWidget.h"
#include "app/commands/UnavailableFeature.h"
#include "i18n/UiText.h"
#include "layout/ui/DrawingTool.h"
#include "i18n/ui/UiTextBindings.h"
#include "media/VideoEncoderStatus.h"
#include "media/ui/VideoExportDialog.h"
#include "model/ProjectDocumentValidation.h"
#include "session/ProjectSession.h"
#include "session/SessionErrors.h"
#include "app/MainWindowForm.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <iterator>
#include <tuple>

namespace orvane {

namespace {

// Saving and the three workspace modes stay available while a peer's project is shown.
bool allowedWhileShowingPeerProject(ActionCode code)
{
    return code == ActionCode::None || code == ActionCode::Save || code == ActionCode::DesignMode ||
           code == ActionCode::AnimationMode || code == ActionCode::CompositeMode;
}

// Both ends count as inside. The test compares code numbers, so each family of codes that
// dispatchAction handles as a range must stay numbered in one run, in the order of the pages or
// modes it selects.
bool inRange(ActionCode code, ActionCode first, ActionCode last)
{
    return codeNumber(code) >= codeNumber(first) && codeNumber(code) <= codeNumber(last);
}

// Inspector tab a toolbar family brings forward; -1 leaves the inspector as it is.
int inspectorTabOfFamily(int family)
{
    // Both the family and the result are positions, of a toolbar page and of an inspector tab, so
    // moving a tab in the inspector means changing the numbers here.
    switch (family) {
    case 3:
        return 2; // Sampling
    case 4:
        return 1; // Controller
    case 5:
        return 5; // Layers
    default:
        return -1;
    }
}

// The main window's timeline-bar buttons that a code clicks.
QAbstractButton* timelineButton(const MainWindowForm& form, ActionCode code)
{
    // This only looks the button up; runCodeAction does the click. A null result means that the
    // code belongs to no timeline button, and runCodeAction then reports it as unhandled.
    switch (code) {
    case ActionCode::Play:
        return form.playPauseButton;
    case ActionCode::PreviousFrame:
        return form.previousFrameButton;
    case ActionCode::NextFrame:
        return form.nextFrameButton;
    case ActionCode::AddEffect:
        return form.addEffectButton;
    case ActionCode::RemoveEffect:
        return form.removeEffectButton;
    case ActionCode::DeleteFrames:
        return form.deleteFramesButton;
    case ActionCode::DuplicateFrames:
        return form.duplicateFramesButton;
    case ActionCode::FirstFrame:
        return form.firstFrameButton;
    case ActionCode::LastFrame:
        return form.lastFrameButton;
    default:
        return nullptr;
    }
}

} // namespace

// Exceptions from an action end here as a warning, so none of them travels on into the Qt signal
// or event handling that called. Gestures come through here as well: placeSingleLamp calls it to
// generate its lamp.
void Workbench::execute(ActionCode code)
{
    try {
        // The test stands before the dispatch so that a refused action has changed nothing: no
        // tab, toolbar page or tool has moved yet.
        if (m_session->isShowingPeerProject() && !allowedWhileShowingPeerProject(code)) {
            m_status->showFailure(sessionerrors::peerProjectShown());
            return;
        }
        dispatchAction(code);
    } catch (const std::exception& error) {
        showWarning(QString::fromUtf8(error.what()));
    } catch (...) {
        showWarning(QStringLiteral("操作失败。"));
    }
}

// Most codes are offsets into a range: subtracting the first code gives a zero-based index. The
// code two past GeometryFamily, for example, calls showToolFamily(2). The ranges are tested from
// top to bottom and the first match wins, so a code caught by one of them never reaches
// runCodeAction.
void Workbench::dispatchAction(ActionCode code)
{
    using A = ActionCode;
    if (inRange(code, A::DesignMode, A::CompositeMode)) {
        setWorkspaceMode(codeNumber(code) - codeNumber(A::DesignMode));
    } else if (inRange(code, A::GeometryFamily, A::LayersFamily)) {
        showToolFamily(codeNumber(code) - codeNumber(A::GeometryFamily));
    } else if (inRange(code, A::GeometryTab, A::HistoryTab)) {
        showInspectorTab(codeNumber(code) - codeNumber(A::GeometryTab));
        // ControllerSetup lies inside the inspector tab range, so its tab has already been brought
        // forward when the controller choice is shown.
        if (code == A::ControllerSetup)
            showControllerChoice();
    } else if (inRange(code, A::ProjectBrowser, A::Properties)) {
        m_sidebarStack->setCurrentIndex(codeNumber(code) - codeNumber(A::ProjectBrowser));
    } else if (inRange(code, A::Line, A::Bezier)) {
        showInspectorTab(0);
        // The added 1 skips shape kind 0, the single lamp in canvasGesture, which has no code in
        // this range.
        selectShapeKind(codeNumber(code) - codeNumber(A::Line) + 1); // line is shape kind 1
    } else if (!inRange(code, A::OpenProject, A::ExportReference) || !runCodeAction(code)) {
        // The condition above runs the action itself. This line is reached by codes outside
        // OpenProject to ExportReference, which the range test stops before runCodeAction, and by
        // codes inside it that runCodeAction does not know.
        showUnavailableFeatureWarning();
    }
}

// The result says whether the code was recognised, not whether the action succeeded. A failed undo
// or a missing encoder shows its own warning and still returns true; returning false there would
// add the unavailable-feature warning on top.
bool Workbench::runCodeAction(ActionCode code)
{
    // Going through the QAction runs whatever the menu entry runs, and a disabled action stays
    // without effect. The lambda returns true even when there is no action, so the code counts as
    // handled.
    const auto trigger = [this](MainCommand command) {
        if (QAction* action = commandAction(command))
            action->trigger();
        return true;
    };
    switch (code) {
    case ActionCode::OpenProject:
        return trigger(MainCommand::OpenProject);
    case ActionCode::Save:
        return trigger(MainCommand::Save);
    case ActionCode::ImportDxf:
        return trigger(MainCommand::ImportDxf);
    case ActionCode::NewProject:
        return trigger(MainCommand::NewProject);
    case ActionCode::Undo:
    case ActionCode::Redo: {
        QString error;
        // The session fills in the error text, which is shown only when the step was not done.
        const bool done = code == ActionCode::Undo ? m_session->undo(&error) : m_session->redo(&error);
        if (!done)
            showWarning(error);
        return true;
    }
    case ActionCode::Select:
        selectTool();
        return true;
    case ActionCode::SingleLamp:
        m_drawingTool->armSingleLamp();
        return true;
    case ActionCode::GenerateLamps:
        m_drawingTool->generateLamps();
        return true;
    case ActionCode::Move:
    case ActionCode::Copy:
    case ActionCode::Rotate:
    case ActionCode::Mirror:
        m_drawingTool->transformSelection(code);
        return true;
    case ActionCode::Delete:
        m_drawingTool->deleteSelection();
        return true;
    case ActionCode::WireInOrder:
    case ActionCode::ReversePort:
    case ActionCode::Unwire:
    case ActionCode::TransferTail:
        // The offset from WireInOrder becomes the WiringEdit value directly, so the four codes and
        // the enumerators of WiringEdit must keep the same order.
        editWiring(WiringEdit(codeNumber(code) - codeNumber(ActionCode::WireInOrder)));
        return true;
    case ActionCode::FitToCanvas:
        m_form->canvasWidget->fitToContent();
        return true;
    case ActionCode::ImportImage:
        importImage();
        return true;
    case ActionCode::LayerManager:
        // showToolFamily(5) selects the toolbar page and inspector tab 5 but leaves the sidebar
        // alone. Switching the sidebar to page 1 is what uncovers the inspector when the project
        // browser is in front.
        showToolFamily(5);
        m_sidebarStack->setCurrentIndex(1);
        return true;
    case ActionCode::AddController:
        addCatalogController();
        return true;
    case ActionCode::PreviewPortMapping:
    case ActionCode::ApplyModelConversion:
        showControllerMapping(true);
        return true;
    case ActionCode::LocateLamp:
        locateLamp();
        return true;
    case ActionCode::LineAndPortAssignment:
        showControllerMapping(false);
        return true;
    case ActionCode::PortLampLimits:
        showPortCapacityDialog();
        return true;
    case ActionCode::VideoCapture:
        return trigger(MainCommand::GenerateMedia);
    case ActionCode::TextPattern:
        return trigger(MainCommand::GenerateText);
    case ActionCode::DirectionalEffect:
        return trigger(MainCommand::GenerateDirectional);
    case ActionCode::ExportControllerFiles:
        return trigger(MainCommand::ExportControllerFiles);
    case ActionCode::Stop:
        // Stop: only a running player is toggled, a stopped one stays stopped.
        if (m_form->playPauseButton->isChecked())
            m_form->playPauseButton->click();
        return true;
    case ActionCode::SaveMapping:
    case ActionCode::FitMappingToLamps:
        // Both codes save the mapping. The flag only decides whether the typed rectangle is
        // replaced by the bounds of the lamps.
        saveSamplingMap(code == ActionCode::FitMappingToLamps);
        return true;
    case ActionCode::ExportVideo:
        // The encoder is checked before the dialog opens, so that the user does not fill in export
        // settings that cannot be used. An empty text means that there is no error.
        if (const QString encoderError = m_encoderStatus->error(); !encoderError.isEmpty()) {
            showWarning(encoderError);
            return true;
        }
        showVideoExportDialog(m_mainWindow, m_session->document(), m_form->currentEffectIndex(), m_cloudClient.get());
        return true;
    case ActionCode::CheckProject:
        refreshProjectTree();
        // The report is read on the properties page, which the project browser may be covering.
        showInspectorTab(4);
        return true;
    case ActionCode::ExportTemplate:
        exportTemplate(QStringLiteral("导出底图"));
        return true;
    case ActionCode::LoadMapping:
        loadTemplateMapping();
        return true;
    case ActionCode::ExportReference:
        exportTemplate(QStringLiteral("导出参照"));
        return true;
    case ActionCode::Array:
        // The array button works through its popup only.
        return true;
    default:
        break;
    }
    // Codes without a case of their own end up here. Clicking the real button keeps its handlers
    // as the single path for mouse and shortcut, and Qt ignores the click while the button is
    // disabled.
    if (QAbstractButton* button = timelineButton(*m_form, code)) {
        button->click();
        return true;
    }
    return false;
}

void Workbench::showUnavailableFeatureWarning()
{
    showWarning(unavailableFeatureText());
}

// m_currentFamily must be set before syncToolButtons, which reads it to decide which family button
// is checked. Family 3 also brings inspector tab 2 forward, while family 0 leaves the current tab
// in place.
void Workbench::showToolFamily(int family)
{
    m_currentFamily = family;
    m_toolbarPages->setCurrentIndex(family);
    syncToolButtons();
    const int tab = inspectorTabOfFamily(family);
    if (tab >= 0)
        m_inspector->setCurrentIndex(tab);
}

// Page 1 of the sidebar holds the inspector. Without the first call the tab would change behind
// whichever page is in front.
void Workbench::showInspectorTab(int tab)
{
    m_sidebarStack->setCurrentIndex(1);
    m_inspector->setCurrentIndex(tab);
}

// The reset comes first because it makes Select the active tool, which syncToolButtons then
// compares with each button. In the reverse order the previous tool's button would stay checked.
void Workbench::selectTool()
{
    resetDrawingState();
    syncToolButtons();
    m_form->canvasWidget->setTool(LightCanvasWidget::Tool::Select);
}

void Workbench::resetDrawingState()
{
    m_activeTool = codeNumber(ActionCode::Select);
    m_drawingTool->reset();
}

// Works out the check state of the action buttons afresh from m_activeTool, m_workspaceMode and
// m_currentFamily. Whoever changes one of these must do so before calling this.
void Workbench::syncToolButtons()
{
    QWidget* central = m_mainWindow->centralWidget();
    if (!central)
        return;
    for (QToolButton* button : central->findChildren<QToolButton*>()) {
        const QVariant codeValue = button->property("actionCode");
        // Checkable buttons without an action code (panel toggles) keep their own state.
        if (!button->isCheckable() || !codeValue.isValid())
            continue;
        const auto code = ActionCode(codeValue.toInt());
        // The active tool is the default expectation; mode and family buttons are compared with
        // their own state instead. With m_currentFamily at 2, only the button whose code is
        // GeometryFamily plus 2 ends up checked among the family buttons.
        auto expected = ActionCode(m_activeTool);
        if (inRange(code, ActionCode::DesignMode, ActionCode::CompositeMode))
            expected = codeAfter(ActionCode::DesignMode, m_workspaceMode);
        else if (inRange(code, ActionCode::GeometryFamily, ActionCode::LayersFamily))
            expected = codeAfter(ActionCode::GeometryFamily, m_currentFamily);
        // setChecked would emit toggled and could run handlers as if the user had pressed the
        // button. The blocker lasts for one pass of the loop, so each button gets its signals back
        // at once.
        const QSignalBlocker blocker(button);
        button->setChecked(code == expected);
    }
}

void Workbench::setCurrentController(const QString& key, int port)
{
    // The controller is remembered by key, not by position, so it is still found after the list
    // has been reordered. A negative port becomes 0; the upper limit is checked where the port is
    // used, as in locateLamp.
    m_currentControllerKey = key;
    m_currentPort = std::max(0, port);
}

// Returns -1 when the document has no controller list, no key is set or the key is no longer in
// the list, so callers must test the result before indexing with it.
int Workbench::currentControllerIndex() const
{
    const auto& controllers = m_session->document().controllers;
    if (!controllers || m_currentControllerKey.isEmpty())
        return -1;
    const std::string key = m_currentControllerKey.toStdString();
    for (std::size_t i = 0; i < controllers->size(); ++i) {
        if ((*controllers)[i].key == key)
            return int(i);
    }
    return -1;
}

void Workbench::locateLamp()
{
    bool parsed = false;
    const int position = m_lampSequence->text().trimmed().toInt(&parsed);
    const int index = currentControllerIndex();
    // Text that is not a whole number leaves parsed false. Ruling out zero and negative positions
    // here also makes the unsigned casts below valid.
    if (index < 0 || !parsed || position <= 0) {
        showWarning(QStringLiteral("灯序须从 1 开始，且不能超出当前端口范围。"));
        return;
    }
    // The dereference relies on the test above: a non-negative index is only returned when the
    // controller list exists.
    const ControllerRecord& controller = (*m_session->document().controllers)[std::size_t(index)];
    // The port is checked before its route is indexed, so the order of these conditions matters.
    // On a route of 50 lamps, position 50 passes and reads element 49, while 51 gets the warning.
    if (m_currentPort < 0 || std::size_t(m_currentPort) >= controller.portRoutes.size() ||
        std::size_t(position) > controller.portRoutes[std::size_t(m_currentPort)].size()) {
        showWarning(QStringLiteral("灯序超出当前端口范围。"));
        return;
    }
    const PointId lamp = controller.portRoutes[std::size_t(m_currentPort)][std::size_t(position) - 1];
    m_form->canvasWidget->setSelection({lamp}, true);
}

// The whole profile is built and checked in a local variable first. Every early return therefore
// leaves the document with the mapping it had.
void Workbench::saveSamplingMap(bool fitToLamps)
{
    SamplingProfile profile; // a fresh profile: a template mapping loaded earlier is dropped
    profile.enabled = true;
    profile.gridCenter = m_samplingMode->currentIndex() == 1;
    // The order must match that of m_samplingEdits, since each edit is written through the pointer
    // at the same index. The assertion below compares only the counts and would not notice two
    // swapped fields.
    double* const fields[] = {&profile.left,     &profile.top,         &profile.width,      &profile.height,
                              &profile.gridStep, &profile.gridOriginX, &profile.gridOriginY};
    static_assert(std::size(fields) == std::tuple_size_v<decltype(m_samplingEdits)>);
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        bool parsed = false;
        *fields[i] = m_samplingEdits[i]->text().trimmed().toDouble(&parsed);
        // All the edits must hold numbers, even when fitting to the lamps, although four of the
        // values are then overwritten.
        if (!parsed) {
            showWarning(QStringLiteral("采样参数无效。"));
            return;
        }
    }
    if (fitToLamps) {
        const std::optional<DesignBounds> bounds = m_session->document().pointBounds();
        if (!bounds) {
            showWarning(QStringLiteral("工程没有灯。"));
            return;
        }
        // Only the rectangle is replaced; the grid step and origin stay as typed. Lamps from x 10
        // to x 110 give left 10 and width 100.
        profile.left = bounds->minX;
        profile.top = bounds->minY;
        profile.width = bounds->maxX - bounds->minX;
        profile.height = bounds->maxY - bounds->minY;
    }
    // Checked after the fit, so the test sees the rectangle that is really saved, whether typed or
    // taken from the lamps.
    if (!isValidSamplingProfile(profile)) {
        showWarning(QStringLiteral("采样参数无效。"));
        return;
    }
    runDocumentEdit(QStringLiteral("保存映射"), [profile](ProjectDocument& document) -> std::optional<std::string> {
        document.samplingProfile = profile;
        return std::nullopt;
    });
}

// Shared path for document edits: the label is translated into the interface language before it
// reaches the session, and a failure is shown here. Callers need the result only if they have
// something further to do, and saveSamplingMap ignores it.
bool Workbench::runDocumentEdit(const QString& label, const DocumentEdit& edit)
{
    QString error;
    if (m_session->editDocument(translateUiText(label, m_uiLanguage), edit, &error, true)) {
        // This edit is the latest outcome: what an earlier action reported no longer holds.
        m_status->clearMessage();
        return true;
    }
    showWarning(error);
    return false;
}

QString Workbench::encoderError() const
{
    return m_encoderStatus->error();
}

} // namespace orvane
