// Work area construction: the cloud services it owns, the take-over of the main window, the
// start-up timers and the signal wiring.
#include "app/workbench/Workbench.h"

#include "app/canvas/CanvasSceneOffer.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/FirstEditMeasuresAhead.h"
#include "app/workbench/StartLanguage.h"
#include "session/ui/StatusLine.h"
#include "app/workbench/WorkbenchLook.h"
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"
#include "cloud/client/ui/UpdateController.h"
#include "cloud/workspace/CloudWorkAreaPart.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "layout/ui/CommandLine.h"
#include "layout/ui/DrawingTool.h"
#include "layout/ui/DrawingToolPanel.h"
#include "media/VideoEncoderStatus.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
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

    // The part starts the interconnect service and the login restore once the event loop runs.
    m_cloudPart = new CloudWorkAreaPart(
        *this, *this,
        {m_cloudClient, m_interconnect, m_contacts, m_interconnectWorkspace, m_announcements, m_askToSave}, m_root,
        this);

    wireSignals();

    setWorkspaceMode(0);
    refreshProjectTree();

    setInterfaceLanguage(startLanguageIsEnglish(QLocale::system().uiLanguages()));
}

Workbench::~Workbench()
{
    // Its windows use the interconnect and contacts services, children of this object that go
    // after this body.
    delete m_cloudPart;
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
    m_interconnectWorkspace = new InterconnectWorkspaceController(m_interconnect, m_cloudClient, m_session, this);
    if (m_form)
        m_interconnectWorkspace->setSceneOffer(canvasSceneOffer(m_form->canvasWidget));
}

void Workbench::takeOverMainWindow()
{
    m_mainWindow->setStyleSheet(workbenchStyleSheet());
    m_mainWindow->setWindowTitle(QStringLiteral("[*]"));
    m_mainWindow->setMinimumSize(1000, 650);
    m_mainWindow->installEventFilter(this);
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
    // A peer's project is framed once, when it is first shown, after the canvas has taken it in;
    // its later updates keep the view the user chose.
    connect(m_session, &ProjectSession::projectReplaced, this, [this] {
        // An opened project was checked as it was read; the overview need not check it whole again.
        if (m_session->replacedDocumentChecked())
            m_problemCheck.acceptCheckedValid(m_session->document());
        const bool showing = m_session->isShowingPeerProject();
        if (showing && !m_peerProjectFramed)
            QTimer::singleShot(0, m_form->canvasWidget, &LightCanvasWidget::fitToContent);
        m_peerProjectFramed = showing;
    });
    new FirstEditMeasuresAhead(*m_session, this);
    // The selection count's first change after a project came would pay, within the press that makes
    // it, for what the open left cold; once the project's first pictures are drawn it is readied.
    connect(m_session, &ProjectSession::projectReplaced, this, [this] {
        QTimer::singleShot(FirstEditMeasuresAhead::DelayMs, m_drawingTool->panel(),
                           &DrawingToolPanel::warmUpSelectionCount);
    });
    // A change that went through makes an earlier refusal on the status line stale.
    connect(m_session, &ProjectSession::documentChanged, m_status, &StatusLine::clearFailure);
    connect(m_session, &ProjectSession::timelineChanged, m_status, &StatusLine::clearFailure);
    // Said once, when an edit first makes the design too large to save, while it can still be undone.
    connect(m_session, &ProjectSession::saveSizeExceeded, this, &Workbench::showWarning);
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
    m_cloudPart->restoreCloudSession();
}

void Workbench::restartInterconnectWorkspace()
{
    m_cloudPart->restartInterconnectWorkspace();
}

void Workbench::raiseAfterInterconnectWorkspaceReady()
{
    m_cloudPart->raiseAfterInterconnectWorkspaceReady();
}

void Workbench::showInterconnectWorkspaceStatus(const QString& text)
{
    m_cloudPart->showInterconnectWorkspaceStatus(text);
}

void Workbench::showInterconnectStatus(const QString& text)
{
    m_cloudPart->showInterconnectStatus(text);
}

void Workbench::startInterconnect()
{
    m_cloudPart->startInterconnect();
}

void Workbench::disconnectInterconnectPeer()
{
    m_cloudPart->disconnectInterconnectPeer();
}

void Workbench::toggleInterconnectSyncPause()
{
    m_cloudPart->toggleInterconnectSyncPause();
}

void Workbench::updateSyncLockBadge()
{
    m_cloudPart->updateSyncLockBadge();
}

void Workbench::updateUserAvatarButton()
{
    m_cloudPart->updateUserAvatarButton();
}

void Workbench::ensureCloudWorkspace()
{
    m_cloudPart->ensureCloudWorkspace();
}

void Workbench::showWarning(const QString& text)
{
    m_status->showFailure(text);
    QMessageBox::warning(m_mainWindow, QStringLiteral("Orvane"), translateUiText(text, m_uiLanguage), QMessageBox::Ok);
}

} // namespace orvane
