// Work area construction: the cloud services it owns, the take-over of the main window, the
// start-up timers and the signal wiring.
#include "app/workbench/Workbench.h"

#include "animation/AnimationEditorWidget.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/StartLanguage.h"
#include "session/ui/StatusLine.h"
#include "app/workbench/WorkbenchLook.h"
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/account/ui/CloudAccountDialog.h"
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
#include "interconnect/ui/CloudSectionIcon.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "layout/ui/CommandLine.h"
#include "layout/ui/DrawingTool.h"
#include "media/VideoEncoderStatus.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QAction>
#include <QJsonArray>
#include <QComboBox>
#include <QKeySequence>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include <memory>
#include <utility>

namespace orvane {

Workbench::Workbench(QMainWindow* window, MainWindowForm* form, ProjectSession* session,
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
    m_drawingTool = new DrawingTool(*this, *this, this);
    connect(m_drawingTool, &DrawingTool::copyRequested, this, &Workbench::showCopyPointsDialog);
    takeOverMainWindow();
    createActions();
    buildWindowMenus();
    buildWorkArea();
    m_mainWindow->setCentralWidget(m_root);

    m_contactsDock = new CloudContactsDock(m_contacts, m_interconnect, m_root, true);
    m_contactsDock->hide();
    connect(m_contactsDock, &CloudContactsDock::loginRequested, this, &Workbench::ensureCloudWorkspace);
    // Until the cloud workspace hosts both, a device chosen in the contacts panel opens the
    // interconnect window on it (at least on its message page, so the window shows).
    connect(m_contactsDock, &CloudContactsDock::openConversation, this, [this](const QString& endpointId, int mode) {
        if (m_interconnectDialog)
            m_interconnectDialog->showPeer(endpointId, std::max(mode, 1));
    });

    wireSignals();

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
    m_mainWindow->menuBar()->hide();
    // A global menu bar (macOS) keeps the window's menus where the platform shows them; elsewhere
    // the bar is hidden and the header's menu holds them.
    if (!m_mainWindow->menuBar()->isNativeMenuBar())
        m_mainWindow->menuBar()->hide();
}

void Workbench::createActions()
{
    for (const ActionRow& row : workbenchActionRows()) {
        if (!row.objectName || !*row.objectName)
            continue; // buttons and separators
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(row.objectName));
        bindUiText(action, QString::fromUtf8(row.caption), "text");
        action->setShortcuts(QKeySequence::listFromString(QString::fromLatin1(row.shortcut)));
        action->setCheckable(row.checkable);
        if (row.handler == MainCommand::Dispatch) {
            const ActionCode code = row.code;
            connect(action, &QAction::triggered, this, [this, code] { execute(code); });
        } else {
            m_commandActions[std::size_t(row.handler)] = action;
        }
        // The window carries every action, so their keys work although the menus are hidden (no
        // global menu bar keeps them on Linux); a text field still takes the keys typed into it.
        m_mainWindow->addAction(action);
    }
}

QAction* Workbench::commandAction(MainCommand command) const
{
    return m_commandActions[std::size_t(command)];
}

void Workbench::fillWindowMenu(QMenu* menu, ActionPlace place) const
{
    for (const ActionRow& row : workbenchActionRows()) {
        if (row.place != place)
            continue;
        if (!row.caption)
            menu->addSeparator();
        else if (QAction* action = commandAction(row.handler))
            menu->addAction(action);
    }
}

void Workbench::buildWindowMenus()
{
    QMenuBar* bar = m_mainWindow->menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    for (const WindowMenu& entry : windowMenus()) {
        QMenu* menu = bar->addMenu(QString());
        menu->setObjectName(QLatin1String(entry.objectName));
        bindUiText(menu, QString::fromUtf8(entry.title), "title");
        fillWindowMenu(menu, entry.place);
    }
}

void Workbench::wireSignals()
{
    // Before the panels' own connection, so that their refresh sees the new generation.
    connect(m_session, &ProjectSession::documentChanged, this, [this] { ++m_documentGeneration; });
    // An edit announces its document, timeline and state apart; the panels show all three and
    // refresh once, when the whole group has been announced.
    const auto panelsStale = std::make_shared<bool>(false);
    const auto markStale = [panelsStale] { *panelsStale = true; };
    connect(m_session, &ProjectSession::documentChanged, this, markStale);
    connect(m_session, &ProjectSession::timelineChanged, this, markStale);
    connect(m_session, &ProjectSession::stateChanged, this, markStale);
    connect(m_session, &ProjectSession::changesNotified, this, [this, panelsStale] {
        if (std::exchange(*panelsStale, false))
            refreshProjectTree();
    });
    // A change that went through makes an earlier refusal on the status line stale.
    connect(m_session, &ProjectSession::documentChanged, m_status, &StatusLine::clearFailure);
    connect(m_session, &ProjectSession::timelineChanged, m_status, &StatusLine::clearFailure);
    connectTimelineHandlers();
    connectCaptureHandlers();
    connectCanvasHandlers();
    m_commandLine = new CommandLine(*this, *this, *m_drawingTool, m_commandInput, this);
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
    m_status->showMessage(text);
}

void Workbench::showInterconnectStatus(const QString& text)
{
    m_status->showMessage(text);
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
    if (!m_syncLock)
        return;
    const QJsonObject connection = m_interconnect->currentConnection();
    const bool shown = connection.value(QStringLiteral("status")).toString() == QLatin1String("active") &&
                       connection.value(QStringLiteral("scopes")).toArray().contains(QStringLiteral("sync"));
    m_syncLock->setVisible(shown);
    m_syncLock->setEnabled(m_interconnect->isConnectionUsable(QStringLiteral("sync")));
    const bool paused = m_interconnect->syncPaused();
    m_syncLock->setIcon(paused ? cloudSectionIcon(QStringLiteral("locked"), QColor(QStringLiteral("#9ba7b5")))
                               : cloudSectionIcon(QStringLiteral("unlocked"), QColor(QStringLiteral("#35d58c"))));
    bindUiText(m_syncLock,
               paused                            ? QStringLiteral("同步暂停")
               : m_interconnect->isLocalEditor() ? QStringLiteral("同步 · 我编辑")
                                                 : QStringLiteral("同步 · 对方编辑"),
               "text");
    bindUiText(m_syncLock,
               paused ? QStringLiteral("打开锁：立即同步最新作品，再自动同步修改。")
                      : QStringLiteral("关闭锁：暂停作品同步，聊天和文件传送继续。"),
               "toolTip");
    if (auto* transfer = m_syncLock->findChild<QAction*>(QStringLiteral("WorkbenchTransferEditor")))
        transfer->setEnabled(m_interconnect->canTransferEditor());
}

void Workbench::ensureCloudWorkspace()
{
    if (!m_cloudClient->isSignedIn()) {
        CloudAccountDialog dialog(*m_cloudClient, m_mainWindow);
        const int result = dialog.exec();
        updateUserAvatarButton();
        // Signed in, or chose to browse public resources as a guest: go on to the workspace.
        if (result != CloudAccountDialog::SignedIn && result != CloudAccountDialog::BrowsePublic)
            return;
    }
    if (!m_interconnectDialog)
        startInterconnect();
    if (!m_cloudClient->isSignedIn() || !m_contactsDock) {
        // Browsing public resources as a guest needs the cloud workspace, which this build lacks.
        showWarning(CloudClient::unavailableText());
        return;
    }
    // Until the cloud workspace takes the contacts panel into its own page, the panel opens as a
    // tool window beside the work area.
    if (!m_contactsDock->isWindow()) {
        m_contactsDock->setParent(m_mainWindow, Qt::Tool);
        m_contactsDock->resize(380, 620);
    }
    m_contactsDock->show();
    m_contactsDock->raise();
    m_contactsDock->activateWindow();
}

void Workbench::showWarning(const QString& text)
{
    m_status->showFailure(text);
    QMessageBox::warning(m_mainWindow, QStringLiteral("Orvane"), translateUiText(text, m_uiLanguage), QMessageBox::Ok);
}

} // namespace orvane
