// The action dispatcher: every button, tab, menu entry, key and gesture of the work area names
// its action by an integer code and reaches it through Workbench::execute.
#include "app/workbench/Workbench.h"

#include "app/canvas/LightCanvasWidget.h"
#include "app/commands/NotMigrated.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "media/VideoEncoderStatus.h"
#include "media/ui/VideoExportDialog.h"
#include "model/ProjectDocumentValidation.h"
#include "session/ProjectSession.h"
#include "session/SessionErrors.h"
#include "ui_MainWindow.h"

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
bool allowedWhileShowingPeerProject(int code)
{
    return code == 0 || code == 2 || (code >= 100 && code <= 102);
}

struct NamedAction {
    int code;
    const char* objectName;
};

// Main-window actions found by object name among all its descendants; a missing one is skipped.
constexpr NamedAction namedMainWindowActions[] = {
    {40, "actionGenerateMedia"},
    {41, "actionGenerateText"},
    {42, "actionGenerateDirectional"},
    {60, "actionExportController"},
};

// Inspector tab a toolbar family brings forward; -1 leaves the inspector as it is.
int inspectorTabOfFamily(int family)
{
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

// The form's timeline-bar buttons that a code clicks.
QAbstractButton* timelineButton(const Ui::MainWindow& form, int code)
{
    switch (code) {
    case 43:
        return form.playPauseButton;
    case 45:
        return form.previousFrameButton;
    case 46:
        return form.nextFrameButton;
    case 47:
        return form.addEffectButton;
    case 48:
        return form.removeEffectButton;
    case 52:
        return form.deleteFramesButton;
    case 53:
        return form.duplicateFramesButton;
    case 55:
        return form.firstFrameButton;
    case 56:
        return form.lastFrameButton;
    default:
        return nullptr;
    }
}

} // namespace

void Workbench::execute(int code)
{
    try {
        if (m_session->isShowingPeerProject() && !allowedWhileShowingPeerProject(code)) {
            bindUiText(m_status, sessionerrors::peerProjectShown(), "text");
            return;
        }
        dispatchAction(code);
    } catch (const std::exception& error) {
        showWarning(QString::fromUtf8(error.what()));
    } catch (...) {
        showWarning(QStringLiteral("操作失败。"));
    }
}

void Workbench::dispatchAction(int code)
{
    if (code >= 100 && code <= 102) {
        setWorkspaceMode(code - 100);
    } else if (code >= 130 && code <= 135) {
        showToolFamily(code - 130);
    } else if (code >= 120 && code <= 123) {
        showInspectorTab(code - 120);
    } else if (code == 124 || code == 125) {
        m_sidebarStack->setCurrentIndex(code - 124);
    } else if (code >= 111 && code <= 115) {
        showInspectorTab(0);
        selectShapeKind(code - 110);
    } else if (code < 1 || code > 182 || !runCodeAction(code)) {
        showNotPortedWarning();
    }
}

bool Workbench::runCodeAction(int code)
{
    switch (code) {
    case 1:
        m_form->actionOpen->trigger();
        return true;
    case 2:
        m_form->actionSave->trigger();
        return true;
    case 3:
        m_form->actionImportDxf->trigger();
        return true;
    case 6:
        m_form->actionNew->trigger();
        return true;
    case 4:
    case 5: {
        QString error;
        const bool done = code == 4 ? m_session->undo(&error) : m_session->redo(&error);
        if (!done)
            showWarning(error);
        return true;
    }
    case 10:
        selectTool();
        return true;
    case 11:
        selectShapeKind(0);
        m_drawingToolActive = true;
        m_form->canvasWidget->setDrawingInput(true);
        return true;
    case 12:
        generateLamps();
        return true;
    case 13:
    case 14:
    case 15:
    case 16:
        transformSelection(code);
        return true;
    case 17:
        deleteSelection();
        return true;
    case 18:
    case 19:
    case 20:
    case 21:
        editWiring(WiringEdit(code - 18));
        return true;
    case 22:
        m_form->canvasWidget->fitToContent();
        return true;
    case 23:
        importImage();
        return true;
    case 24:
        showToolFamily(5);
        m_sidebarStack->setCurrentIndex(1);
        return true;
    case 30:
        addCatalogController();
        return true;
    case 31:
    case 32:
        showControllerMapping(true);
        return true;
    case 33:
        locateLamp();
        return true;
    case 34:
        showControllerMapping(false);
        return true;
    case 35:
        showPortCapacityDialog();
        return true;
    case 40:
    case 41:
    case 42:
    case 60:
        for (const NamedAction& entry : namedMainWindowActions) {
            if (entry.code != code)
                continue;
            if (auto* action = m_mainWindow->findChild<QAction*>(QLatin1String(entry.objectName)))
                action->trigger();
        }
        return true;
    case 44:
        // Stop: only a running player is toggled, a stopped one stays stopped.
        if (m_form->playPauseButton->isChecked())
            m_form->playPauseButton->click();
        return true;
    case 50:
    case 51:
        saveSamplingMap(code == 51);
        return true;
    case 54:
        if (const QString encoderError = m_encoderStatus->error(); !encoderError.isEmpty()) {
            showWarning(encoderError);
            return true;
        }
        showVideoExportDialog(m_mainWindow, m_session->document(), m_form->effectComboBox->currentIndex(),
                              m_cloudClient.get());
        return true;
    case 61:
        refreshProjectTree();
        // The report is read on the properties page, which the project browser may be covering.
        showInspectorTab(4);
        return true;
    case 180:
        exportTemplate(QStringLiteral("导出底图"));
        return true;
    case 181:
        loadTemplateMapping();
        return true;
    case 182:
        exportTemplate(QStringLiteral("导出参照"));
        return true;
    case 170:
        // The array button works through its popup only.
        return true;
    default:
        break;
    }
    if (QAbstractButton* button = timelineButton(*m_form, code)) {
        button->click();
        return true;
    }
    return false;
}

void Workbench::showNotPortedWarning()
{
    showWarning(notMigratedText());
}

void Workbench::showToolFamily(int family)
{
    m_currentFamily = family;
    m_toolbarPages->setCurrentIndex(family);
    syncToolButtons();
    const int tab = inspectorTabOfFamily(family);
    if (tab >= 0)
        m_inspector->setCurrentIndex(tab);
}

void Workbench::showInspectorTab(int tab)
{
    m_sidebarStack->setCurrentIndex(1);
    m_inspector->setCurrentIndex(tab);
}

void Workbench::selectTool()
{
    resetDrawingState();
    syncToolButtons();
    m_form->canvasWidget->setTool(LightCanvasWidget::Tool::Select);
}

void Workbench::resetDrawingState()
{
    m_drawingToolActive = false;
    m_activeTool = 10;
    discardDrafts();
    m_form->canvasWidget->setDrawingInput(false);
    clearCanvasDrafts();
}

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
        const int code = codeValue.toInt();
        int expected = m_activeTool;
        if (code >= 100 && code <= 102)
            expected = m_workspaceMode + 100;
        else if (code >= 130 && code <= 135)
            expected = m_currentFamily + 130;
        const QSignalBlocker blocker(button);
        button->setChecked(code == expected);
    }
}

void Workbench::setCurrentController(const QString& key, int port)
{
    m_currentControllerKey = key;
    m_currentPort = std::max(0, port);
}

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
    if (index < 0 || !parsed || position <= 0) {
        showWarning(QStringLiteral("灯序须从 1 开始，且不能超出当前端口范围。"));
        return;
    }
    const ControllerRecord& controller = (*m_session->document().controllers)[std::size_t(index)];
    if (m_currentPort < 0 || std::size_t(m_currentPort) >= controller.portRoutes.size() ||
        std::size_t(position) > controller.portRoutes[std::size_t(m_currentPort)].size()) {
        showWarning(QStringLiteral("灯序超出当前端口范围。"));
        return;
    }
    const PointId lamp = controller.portRoutes[std::size_t(m_currentPort)][std::size_t(position) - 1];
    m_form->canvasWidget->setSelection({lamp}, true);
}

void Workbench::saveSamplingMap(bool fitToLamps)
{
    SamplingProfile profile; // a fresh profile: a template mapping loaded earlier is dropped
    profile.enabled = true;
    profile.gridCenter = m_samplingMode->currentIndex() == 1;
    double* const fields[] = {&profile.left,     &profile.top,         &profile.width,      &profile.height,
                              &profile.gridStep, &profile.gridOriginX, &profile.gridOriginY};
    static_assert(std::size(fields) == std::tuple_size_v<decltype(m_samplingEdits)>);
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        bool parsed = false;
        *fields[i] = m_samplingEdits[i]->text().trimmed().toDouble(&parsed);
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
        profile.left = bounds->minX;
        profile.top = bounds->minY;
        profile.width = bounds->maxX - bounds->minX;
        profile.height = bounds->maxY - bounds->minY;
    }
    if (!isValidSamplingProfile(profile)) {
        showWarning(QStringLiteral("采样参数无效。"));
        return;
    }
    runDocumentEdit(QStringLiteral("保存映射"), [profile](ProjectDocument& document) -> std::optional<std::string> {
        document.samplingProfile = profile;
        return std::nullopt;
    });
}

bool Workbench::runDocumentEdit(const QString& label, const DocumentEdit& edit)
{
    QString error;
    if (m_session->editDocument(translateUiText(label, m_uiLanguage), edit, &error, true))
        return true;
    showWarning(error);
    return false;
}

QString Workbench::encoderError() const
{
    return m_encoderStatus->error();
}

} // namespace orvane
