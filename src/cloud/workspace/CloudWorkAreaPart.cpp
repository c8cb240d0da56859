// The work area's cloud part: the workspace window, the login restore, the account button, the
// live-sync lock and the interconnect window.
#include "cloud/workspace/CloudWorkAreaPart.h"

#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/account/ui/CloudAccountDialog.h"
#include "cloud/client/CloudClient.h"
#include "cloud/workspace/CloudWorkAreaHost.h"
#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "interconnect/ui/CloudConnectionRequestPrompt.h"
#include "interconnect/ui/CloudContactsDock.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "interconnect/ui/CloudSectionIcon.h"
#include "jobs/BackgroundTask.h"
#include "session/ProjectSession.h"
#include "session/ui/StatusLine.h"
#include "session/ui/WorkAreaContext.h"

#include <QAction>
#include <QColor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace orvane {

namespace {

constexpr int accountNameWidth = 120;
const QString signInEndedNotice = QStringLiteral("登录已结束，请重新登录。");

} // namespace

CloudWorkAreaPart::CloudWorkAreaPart(WorkAreaContext& context, CloudWorkAreaHost& host, CloudWorkAreaServices services,
                                     QWidget* panelParent, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_host(host)
    , m_services(std::move(services))
{
    InterconnectController* interconnect = m_services.interconnect;
    ProjectSession* session = &m_context.session();
    // The interconnect publishes copies of the document; the session keeps its own.
    interconnect->setDocumentSource([session] { return session->document(); });
    connect(session, &ProjectSession::projectReplaced, this, &CloudWorkAreaPart::restartInterconnectWorkspace);
    connect(session, &ProjectSession::documentChanged, interconnect, &InterconnectController::onDocumentChanged);
    connect(session, &ProjectSession::timelineChanged, interconnect, &InterconnectController::onTimelineChanged);
    connect(interconnect, &InterconnectController::changed, this, &CloudWorkAreaPart::updateSyncLockBadge);
    connect(interconnect, &InterconnectController::changed, this, &CloudWorkAreaPart::clearEndedCoEditStatus);
    connect(interconnect, &InterconnectController::statusChanged, this, &CloudWorkAreaPart::showInterconnectStatus);
    connect(m_services.interconnectWorkspace, &InterconnectWorkspaceController::workspaceReady, this,
            &CloudWorkAreaPart::raiseAfterInterconnectWorkspaceReady);
    connect(m_services.interconnectWorkspace, &InterconnectWorkspaceController::statusChanged, this,
            &CloudWorkAreaPart::showInterconnectWorkspaceStatus);

    m_requestPrompt = new CloudConnectionRequestPrompt(interconnect, m_services.contacts, m_context.dialogParent());
    // The panel lives on the workspace window's communications page; until that page takes it,
    // it stays hidden in the work area.
    m_contactsDock = new CloudContactsDock(m_services.contacts, interconnect, panelParent, true);
    m_contactsDock->hide();
    connect(m_contactsDock, &CloudContactsDock::loginRequested, this, &CloudWorkAreaPart::ensureCloudWorkspace);
    connect(m_services.client.get(), &CloudClient::signInEnded, this, &CloudWorkAreaPart::showSignInEnded,
            Qt::QueuedConnection);
    // Signing in or out anywhere (the workspace window among others, which stays open) shows in
    // the header at once. Queued: the client may tell it from a worker thread.
    connect(m_services.client.get(), &CloudClient::sessionChanged, this, &CloudWorkAreaPart::updateUserAvatarButton,
            Qt::QueuedConnection);

    QTimer::singleShot(0, this, &CloudWorkAreaPart::startInterconnect);
    QTimer::singleShot(0, this, &CloudWorkAreaPart::restoreCloudSession);
}

CloudWorkAreaPart::~CloudWorkAreaPart()
{
    delete m_requestPrompt.data();
    delete m_workspaceWindow.data();
    delete m_contactsDock.data();
    delete m_interconnectWindow.data();
}

void CloudWorkAreaPart::ensureCloudWorkspace()
{
    openCloudWorkspace(true);
}

void CloudWorkAreaPart::openCloudWorkspace(bool askedJustNow)
{
    if (m_restoring) {
        m_openAfterRestore = true;
        if (StatusLine* status = m_context.statusLine())
            status->showMessage(QStringLiteral("正在自动登录，请稍候…"));
        return;
    }
    CloudClient& client = *m_services.client;
    if (!client.isSignedIn()) {
        CloudAccountDialog dialog(client, m_context.dialogParent());
        const int result = dialog.exec();
        updateUserAvatarButton();
        // Signed in, or chose to browse public resources as a guest: go on to the workspace.
        if (result != CloudAccountDialog::SignedIn && result != CloudAccountDialog::BrowsePublic)
            return;
    }
    if (!m_workspaceWindow)
        createWorkspaceWindow();
    // The window takes the keyboard only when the user has just asked for it and is still with the
    // program: not when it opens by itself after the restore, nor after a sign-in during which the
    // user went to another program.
    const auto focus = askedJustNow && QGuiApplication::applicationState() == Qt::ApplicationActive
                           ? CloudWorkspaceDialog::Focus::Take
                           : CloudWorkspaceDialog::Focus::Leave;
    if (client.isSignedIn()) {
        // Shown now, or as soon as a request of the window has ended.
        m_workspaceWindow->showCommunications(QStringLiteral("contacts"), QString(), focus);
    } else {
        m_workspaceWindow->present(focus);
    }
    updateUserAvatarButton();
}

void CloudWorkAreaPart::createWorkspaceWindow()
{
    if (!m_interconnectWindow)
        createInterconnectWindow();
    auto* window = new CloudWorkspaceDialog(
        *m_services.client, m_context.dialogParent(),
        [this](const QString& path) { return m_host.openReceivedProject(path); }, false, {}, QString());
    window->setModal(false);
    m_workspaceWindow = window;
    window->attachCommunications(*m_services.contacts, *m_services.interconnect, m_contactsDock.data(),
                                 m_interconnectWindow.data());
    // Closing only hides the window; the account may have changed inside it meanwhile.
    connect(window, &QDialog::finished, this, &CloudWorkAreaPart::updateUserAvatarButton);
}

void CloudWorkAreaPart::createInterconnectWindow()
{
    m_interconnectWindow = new CloudInterconnectDialog(
        m_services.interconnect, m_services.client, &m_context.session(), m_context.dialogParent(),
        [this](const QString& path) { return m_host.openReceivedProject(path); }, m_services.askToSave);
}

void CloudWorkAreaPart::restoreCloudSession()
{
    if (m_restoring)
        return;
    m_restoring = true;
    // The task holds its own handle, so the client outlives it even when the work area goes first;
    // the part is the receiver, so a part that is gone hears nothing of it.
    startTask<CloudResponse>(
        this, [client = m_services.client](TaskContext&) { return client->restoreSession(); },
        [this](const TaskResult<CloudResponse>&) { finishRestore(); });
}

void CloudWorkAreaPart::finishRestore()
{
    // The outcome shows in the account button; a failed restore leaves the work area signed out
    // without a message.
    m_restoring = false;
    updateUserAvatarButton();
    // The user asked before the wait and may be typing elsewhere by now.
    if (std::exchange(m_openAfterRestore, false))
        QTimer::singleShot(0, this, [this] { openCloudWorkspace(false); });
}

void CloudWorkAreaPart::updateUserAvatarButton()
{
    if (m_restoring)
        return;
    const CloudClient& client = *m_services.client;
    // Another account's announcements and read marks must not stay on screen.
    if (AnnouncementController* announcements = m_services.announcements;
        announcements && client.currentAccountId() != announcements->accountId()) {
        announcements->setAccountId(client.currentAccountId());
        announcements->refresh();
    }
    QToolButton* button = m_host.accountButton();
    if (!button)
        return;
    const bool signedIn = client.isSignedIn();
    QString name;
    if (signedIn) {
        const CloudAccount account = client.account();
        name = account.displayName.isEmpty() ? account.username : account.displayName;
    } else {
        name = uiText("会员登录");
    }
    setLiteralUiText(button, button->fontMetrics().elidedText(name, Qt::ElideRight, accountNameWidth), "text");
    setLiteralUiText(button, name, "accessibleName");
    if (signedIn) {
        m_signInEnded = false;
        // A name is never translated: the language refresh leaves the caption alone.
        button->setProperty("sourceCaption", QVariant());
        setLiteralUiText(button, name + QLatin1Char('\n') + uiText("云端账号与资源"), "toolTip");
    } else {
        button->setProperty("sourceCaption", QStringLiteral("会员登录"));
        bindUiText(button, m_signInEnded ? signInEndedNotice : QStringLiteral("登录或注册"), "toolTip");
    }
    m_host.equalizeHeaderSideWidths();
}

void CloudWorkAreaPart::showSignInEnded()
{
    // The header must not go on naming an account that is no longer signed in.
    if (m_services.client->isSignedIn())
        return; // signed in again before this news arrived
    m_signInEnded = true;
    updateUserAvatarButton();
    if (StatusLine* status = m_context.statusLine())
        status->showFailure(signInEndedNotice);
}

void CloudWorkAreaPart::updateSyncLockBadge()
{
    QToolButton* lock = m_host.syncLockButton();
    if (!lock)
        return;
    const InterconnectController& interconnect = *m_services.interconnect;
    const QJsonObject connection = interconnect.currentConnection();
    lock->setVisible(connection.value(QStringLiteral("status")).toString() == QLatin1String("active") &&
                     connection.value(QStringLiteral("scopes")).toArray().contains(QStringLiteral("sync")));
    lock->setEnabled(interconnect.isConnectionUsable(QStringLiteral("sync")));
    const bool paused = interconnect.syncPaused();
    lock->setIcon(paused ? cloudSectionIcon(QStringLiteral("locked"), QColor(QStringLiteral("#9ba7b5")))
                         : cloudSectionIcon(QStringLiteral("unlocked"), QColor(QStringLiteral("#35d58c"))));
    bindUiText(lock,
               paused                         ? QStringLiteral("同步暂停")
               : interconnect.isLocalEditor() ? QStringLiteral("同步 · 我编辑")
                                              : QStringLiteral("同步 · 对方编辑"),
               "text");
    bindUiText(lock,
               paused ? QStringLiteral("打开锁：立即同步最新作品，再自动同步修改。")
                      : QStringLiteral("关闭锁：暂停作品同步，聊天和文件传送继续。"),
               "toolTip");
    // The controller's own test before it sends: this end edits, sync is ready and not paused, the
    // peer's state is known, and no hand-over, local change or publication is outstanding.
    if (auto* transfer = lock->findChild<QAction*>(QStringLiteral("WorkbenchTransferEditor")))
        transfer->setEnabled(interconnect.canTransferEditor());
}

void CloudWorkAreaPart::startInterconnect()
{
    if (!m_interconnectWindow)
        createInterconnectWindow();
    m_services.interconnect->start();
}

void CloudWorkAreaPart::restartInterconnectWorkspace()
{
    const ProjectSession& session = m_context.session();
    const QString path = session.filePath();
    m_services.interconnect->setProjectFolder(path.isEmpty() ? QString() : QFileInfo(path).absolutePath());
    if (!session.isShowingPeerProject())
        m_services.interconnect->newWorkspace();
}

void CloudWorkAreaPart::raiseAfterInterconnectWorkspaceReady()
{
    if (m_workspaceWindow)
        m_workspaceWindow->hide();
    QWidget* window = m_context.dialogParent()->window();
    window->show();
    window->raise();
    window->activateWindow();
}

void CloudWorkAreaPart::showInterconnectWorkspaceStatus(const QString& text)
{
    StatusLine* status = m_context.statusLine();
    if (!status)
        return;
    status->showMessage(text);
    const InterconnectController& interconnect = *m_services.interconnect;
    // Said outside a live co-edit (a sign-out, a refused start), it is no co-edit's to end.
    m_coEditStatus = interconnect.isConnectionUsable(QStringLiteral("sync")) ? text : QString();
    m_coEditConnection = interconnect.selectedConnectionId();
    m_coEditLocalEditor = interconnect.isLocalEditor();
}

void CloudWorkAreaPart::clearEndedCoEditStatus()
{
    if (m_coEditStatus.isEmpty())
        return;
    const InterconnectController& interconnect = *m_services.interconnect;
    if (interconnect.selectedConnectionId() == m_coEditConnection &&
        interconnect.isConnectionUsable(QStringLiteral("sync")) && interconnect.isLocalEditor() == m_coEditLocalEditor)
        return;
    const QString shown = m_coEditStatus;
    m_coEditStatus.clear();
    StatusLine* status = m_context.statusLine();
    // The line renders its bound text in the language shown, so the same rendering tells whether it is ours.
    if (status && status->text() == translateUiText(shown, uiLanguageIsEnglish()))
        status->clearMessage();
}

void CloudWorkAreaPart::showInterconnectStatus(const QString& text)
{
    if (StatusLine* status = m_context.statusLine())
        status->showMessage(text);
}

void CloudWorkAreaPart::disconnectInterconnectPeer()
{
    m_services.interconnect->disconnectConnection(m_services.interconnect->selectedConnectionId());
}

void CloudWorkAreaPart::toggleInterconnectSyncPause()
{
    // The lock follows through the controller's change signal.
    m_services.interconnect->setSyncPaused(!m_services.interconnect->syncPaused());
}

} // namespace orvane
