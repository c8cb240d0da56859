// Work area construction: the cloud services it owns, the take-over of the main window, the
// start-up timers and the signal wiring.
#include "app/workbench/Workbench.h"

#include "animation/AnimationEditorWidget.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/StartLanguage.h"
#include "app/workbench/WorkbenchLook.h"
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"
#include "cloud/client/ui/UpdateController.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "interconnect/ui/CloudConnectionRequestPrompt.h"
#include "interconnect/ui/CloudContactsDock.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "media/VideoEncoderStatus.h"
#include "session/ProjectSession.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvane {

Workbench::Workbench(QMainWindow* window, Ui::MainWindow* form, ProjectSession* session,
                     std::shared_ptr<CloudClient> client, std::function<bool()> askToSave,
                     std::function<void()> closeWindow)
    : QObject(window)
    , m_mainWindow(window)
    , m_form(form)
    , m_session(session)
{
    createCloudServices(std::move(client), std::move(askToSave), std::move(closeWindow));

    QTimer::singleShot(0, this, [this] { startInterconnect(); });
    QTimer::singleShot(1500, m_updates, [this] { scheduledUpdateCheck(); });

    m_catalog = ControllerCatalog::load(QStringLiteral(":/orvane/controller_catalog.xml"));
    // Asked of ffmpeg once the window is up; the controls it disables follow the answer.
    m_encoderStatus = new VideoEncoderStatus(this);
    QTimer::singleShot(0, m_encoderStatus, &VideoEncoderStatus::start);

    setUiLanguage(false);
    takeOverMainWindow();
    buildWorkArea();
    m_mainWindow->setCentralWidget(m_root);

    m_contactsDock = new CloudContactsDock(m_contacts, m_interconnect, m_root, true);
    m_contactsDock->hide();
    connect(m_contactsDock, &CloudContactsDock::loginRequested, this, &Workbench::ensureCloudWorkspace);

    wireSignals();
    bindFormTexts();

    setWorkspaceMode(0);
    refreshProjectTree();

    setInterfaceLanguage(startLanguageIsEnglish(QLocale::system().uiLanguages()));
    QTimer::singleShot(0, this, [this] { restoreCloudSession(); });
}

Workbench::~Workbench()
{
    delete m_requestPrompt.data();
    delete m_cloudWorkspaceDialog.data();
    delete m_contactsDock.data();
    delete m_interconnectDialog.data();
}

void Workbench::createCloudServices(std::shared_ptr<CloudClient> client, std::function<bool()> askToSave,
                                    std::function<void()> closeWindow)
{
    if (client) {
        m_cloudClient = std::move(client);
    } else {
        auto store = std::make_shared<CloudSessionStore>(QString());
        m_cloudClient = std::make_shared<CloudClient>(CloudClient::defaultBaseUrl(), store);
    }
    m_askToSave = std::move(askToSave);
    m_updates = new UpdateController(m_mainWindow, nullptr, m_askToSave, {}, std::move(closeWindow));
    m_interconnect = new InterconnectController(m_cloudClient, this);
    m_contacts = new ContactsController(m_cloudClient, m_interconnect, this);
    m_interconnect->setDocumentSource([session = m_session] { return session->document(); });
    connect(m_session, &ProjectSession::projectReplaced, this, &Workbench::restartInterconnectWorkspace);
    connect(m_session, &ProjectSession::documentChanged, m_interconnect, &InterconnectController::onDocumentChanged);
    connect(m_session, &ProjectSession::timelineChanged, m_interconnect, &InterconnectController::onTimelineChanged);
    m_requestPrompt = new CloudConnectionRequestPrompt(m_interconnect, m_contacts, m_mainWindow);
    m_interconnectWorkspace = new InterconnectWorkspaceController(m_interconnect, m_cloudClient, m_session, this);
    connect(m_interconnectWorkspace, &InterconnectWorkspaceController::workspaceReady, this,
            &Workbench::raiseAfterInterconnectWorkspaceReady);
    connect(m_interconnectWorkspace, &InterconnectWorkspaceController::statusChanged, this,
            &Workbench::showInterconnectWorkspaceStatus);
    connect(m_interconnect, &InterconnectController::changed, this, &Workbench::updateSyncLockBadge);
    connect(m_interconnect, &InterconnectController::statusChanged, this, &Workbench::showInterconnectStatus);
}

void Workbench::takeOverMainWindow()
{
    m_mainWindow->setStyleSheet(workbenchStyleSheet());
    m_mainWindow->setWindowTitle(QStringLiteral("[*]"));
    m_mainWindow->setMinimumSize(1000, 650);
    m_form->toolDock->hide();
    m_form->propertiesDock->hide();
    m_form->timelineDock->hide();
    m_form->menuBar->hide();
    m_mainWindow->statusBar()->hide();
    for (QToolBar* bar : m_mainWindow->findChildren<QToolBar*>())
        bar->hide();
    // Hidden bars take their actions' shortcuts with them (no global menu bar keeps them on Linux):
    // the window itself carries the form's actions, so Ctrl+S, V or Esc keep working. A text field
    // still takes the keys typed into it.
    for (QAction* entry : m_form->menuBar->actions()) {
        if (!entry->menu())
            continue;
        for (QAction* action : entry->menu()->actions()) {
            if (!action->isSeparator() && !action->menu() && !m_mainWindow->actions().contains(action))
                m_mainWindow->addAction(action);
        }
    }
}

void Workbench::wireSignals()
{
    connectProjectTree();
    connect(m_session, &ProjectSession::documentChanged, this, &Workbench::refreshProjectTree);
    connect(m_session, &ProjectSession::timelineChanged, this, &Workbench::refreshProjectTree);
    connect(m_session, &ProjectSession::stateChanged, this, &Workbench::refreshProjectTree);
    connectTimelineHandlers();
    connectCaptureHandlers();
    connectLayerPanel();
    connectCanvasHandlers();
    connectCommandLine();
}

void Workbench::bindFormTexts()
{
    struct FormText {
        const char* objectName;
        const char* property;
        const char* source;
    };
    static const FormText texts[] = {
        {"toolDock", "windowTitle", "工具"},
        {"propertiesDock", "windowTitle", "属性"},
        {"projectGroup", "title", "工程"},
        {"fileCaption", "text", "文件"},
        {"fileValue", "text", "未保存"},
        {"pointCaption", "text", "灯点"},
        {"pointValue", "text", "0"},
        {"selectedCaption", "text", "已选择"},
        {"selectedValue", "text", "0"},
        {"gridGroup", "title", "生成灯点网格"},
        {"rowsCaption", "text", "行数"},
        {"columnsCaption", "text", "列数"},
        {"spacingCaption", "text", "间距"},
        {"diameterCaption", "text", "灯点直径"},
        {"generateGridButton", "text", "生成 / 替换网格"},
        {"migrationGroup", "title", "迁移状态"},
        // The release note of the migration group has nothing to say that is true of this build.
        {"migrationLabel", "text", ""},
        {"timelineDock", "windowTitle", "时间轴"},
        {"effectCaption", "text", "效果"},
        {"addEffectButton", "text", "添加效果"},
        {"removeEffectButton", "text", "删除效果"},
        {"frameCountLabel", "text", "0 帧"},
        {"firstFrameButton", "text", "|<"},
        {"firstFrameButton", "toolTip", "第一帧"},
        {"previousFrameButton", "text", "<"},
        {"previousFrameButton", "toolTip", "上一帧"},
        {"playPauseButton", "text", "播放"},
        {"nextFrameButton", "text", ">"},
        {"nextFrameButton", "toolTip", "下一帧"},
        {"lastFrameButton", "text", ">|"},
        {"lastFrameButton", "toolTip", "最后一帧"},
        {"captureFrameButton", "text", "捕获当前颜色"},
        {"copyFramesButton", "text", "复制"},
        {"pasteFramesButton", "text", "粘贴"},
        {"duplicateFramesButton", "text", "倍帧"},
        {"deleteFramesButton", "text", "删除"},
        {"durationCaption", "text", "帧时长"},
        {"fileMenu", "title", "文件(&F)"},
        {"viewMenu", "title", "视图(&V)"},
        {"toolMenu", "title", "工具(&T)"},
        {"mainToolBar", "windowTitle", "主工具栏"},
        {"actionNew", "text", "新建"},
        {"actionOpen", "text", "打开"},
        {"actionImportDxf", "text", "导入DXF"},
        {"actionSave", "text", "保存"},
        {"actionSaveAs", "text", "另存为"},
        {"actionExit", "text", "退出"},
        {"actionSelect", "text", "选择"},
        {"actionPan", "text", "平移"},
        {"actionBoxSelect", "text", "框选"},
        {"actionFit", "text", "适合画布"},
        {"actionClearSelection", "text", "清除选择"},
    };
    for (const FormText& entry : texts) {
        QObject* target = m_mainWindow->findChild<QObject*>(QLatin1String(entry.objectName));
        if (target)
            bindUiText(target, QString::fromUtf8(entry.source), entry.property);
    }
}

void Workbench::scheduledUpdateCheck()
{
    m_updates->check(false);
}

void Workbench::restoreCloudSession()
{
    // The remembered login is restored by the cloud client once it can sign in; a client that
    // cannot stays signed out, and the header shows the sign-in button.
    updateUserAvatarButton();
}

void Workbench::restartInterconnectWorkspace()
{
    const QString path = m_session->filePath();
    m_interconnect->setProjectFolder(path.isEmpty() ? QString() : QFileInfo(path).absolutePath());
    if (!m_session->isShowingPeerProject())
        m_interconnect->newWorkspace();
}

void Workbench::raiseAfterInterconnectWorkspaceReady()
{
    if (m_cloudWorkspaceDialog)
        m_cloudWorkspaceDialog->hide();
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void Workbench::showInterconnectWorkspaceStatus(const QString& text)
{
    bindUiText(m_status, text, "text");
}

void Workbench::showInterconnectStatus(const QString& text)
{
    bindUiText(m_status, text, "text");
}

void Workbench::startInterconnect()
{
    if (!m_interconnectDialog) {
        auto opener = [this](const QString& path) { return openProjectFile ? openProjectFile(path) : false; };
        m_interconnectDialog =
            new CloudInterconnectDialog(m_interconnect, m_cloudClient, m_session, m_mainWindow, opener, m_askToSave);
    }
    m_interconnect->start();
}

void Workbench::disconnectInterconnectPeer()
{
    m_interconnect->disconnectConnection(m_interconnect->selectedConnectionId());
}

void Workbench::toggleInterconnectSyncPause()
{
    m_interconnect->setSyncPaused(!m_interconnect->syncPaused());
}

void Workbench::updateSyncLockBadge()
{
    // Only a selected, active connection with the sync scope shows the badge; this build's
    // interconnect never has one.
    if (m_syncLock)
        m_syncLock->setVisible(false);
}

void Workbench::ensureCloudWorkspace()
{
    if (!m_interconnectDialog)
        startInterconnect();
    // This build has neither a cloud account dialog nor a cloud workspace to open.
    showWarning(CloudClient::unavailableText());
}

void Workbench::showWarning(const QString& text)
{
    bindUiText(m_status, text, "text");
    QMessageBox::warning(m_mainWindow, QStringLiteral("Orvane"), translateUiText(text, m_uiLanguage), QMessageBox::Ok);
}

} // namespace orvane
