// Received workspace: which peer states are loaded, and how a loaded one replaces the local project.
#include "interconnect/InterconnectWorkspaceController.h"

#include "cloud/client/CanonicalUuid.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudRequestCancelScope.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectDocumentService.h"
#include "i18n/UiText.h"
#include "jobs/BackgroundTask.h"
#include "lansync/LanSyncController.h"
#include "session/ProjectSession.h"

#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace orvane {

namespace {

bool hasSyncScope(const QJsonObject& connection)
{
    return connection.value(QStringLiteral("scopes")).toArray().contains(QStringLiteral("sync"));
}

} // namespace

// What a load hands back: the checked project, or why there is none, and the view's scene of it.
struct InterconnectWorkspaceController::ReceivedProject {
    std::optional<ProjectSession::PreparedRemoteProject> project;
    QString failure;
    bool passing = false; // the failure may go away on another try
    std::unique_ptr<PreparedScene> scene;
};

// What the backup of the local project ends with: `error` is the status text of a failure.
struct InterconnectWorkspaceController::BackupOutcome {
    bool ok = false;
    QString error;
};

InterconnectWorkspaceController::InterconnectWorkspaceController(InterconnectController* interconnect,
                                                                 std::shared_ptr<CloudClient> cloud,
                                                                 ProjectSession* session, QObject* parent)
    : QObject(parent)
    , m_interconnect(interconnect)
    , m_cloud(std::move(cloud))
    , m_session(session)
    , m_workFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                   QStringLiteral("/interconnect/main"))
{
    m_retryTimer.setObjectName(QStringLiteral("loadRetryTimer"));
    m_retryTimer.setParent(this);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &InterconnectWorkspaceController::retryLoad);
    if (!m_interconnect)
        return;
    connect(m_interconnect, &InterconnectController::remoteProjectChanged, this,
            &InterconnectWorkspaceController::receive);
    connect(m_interconnect, &InterconnectController::changed, this,
            &InterconnectWorkspaceController::syncWithConnection);
    connect(m_interconnect, &InterconnectController::syncPauseChanged, this, [this](bool paused) {
        if (paused)
            ++m_generation;
        else
            syncWithConnection();
    });
    syncWithConnection();
}

bool InterconnectWorkspaceController::isSyncConnectionActive() const
{
    const QJsonObject connection = m_interconnect->currentConnection();
    return !m_interconnect->endpointId().isEmpty() && !m_interconnect->selectedConnectionId().isEmpty() &&
           connection.value(QStringLiteral("status")).toString() == QLatin1String("active") && hasSyncScope(connection);
}

void InterconnectWorkspaceController::syncWithConnection()
{
    if (!m_interconnect)
        return;
    if (!isSyncConnectionActive()) {
        if (!m_connectionId.isEmpty())
            resetWorkspace();
        return;
    }
    const QString selected = m_interconnect->selectedConnectionId();
    if (selected != m_connectionId) {
        if (!m_connectionId.isEmpty())
            resetWorkspace();
        m_connectionId = selected;
        if (m_interconnect->isLocalEditor())
            Q_EMIT workspaceReady();
    }
    if (!m_interconnect->syncPaused() && m_interconnect->isConnectionUsable(QStringLiteral("sync")) &&
        !(m_interconnect->isLocalEditor() && m_interconnect->syncReady()))
        receive(m_interconnect->cloudState());
}

void InterconnectWorkspaceController::resetWorkspace()
{
    ++m_generation;
    m_connectionId.clear();
    m_appliedWorkspaceId.clear();
    m_appliedTransportId.clear();
    m_appliedRevision = 0;
    m_appliedStreamSeq = 0;
    m_refused.reset();
    m_retrying.reset();
    m_retryTimer.stop();
    m_retryBackoffMs = 1000;
    m_pendingState = {};
    if (m_session)
        restoreLocalProject();
}

// A large installation's scene takes the view a second to build: it is built on the pool from a
// copy of the local document while the peer's project stays shown (its edits are refused), then
// offered with the swap. An adoption or another restore meanwhile drops this one; the local
// project then stays kept aside, as the session keeps the first local project anyway.
void InterconnectWorkspaceController::restoreLocalProject()
{
    const quint64 serial = ++m_restoreSerial;
    const ProjectDocument* stashed = m_session->stashedDocument();
    PreparedSceneBuild build = stashed ? m_sceneOffer.build() : PreparedSceneBuild();
    if (!build) {
        m_session->restoreLocalProject();
        return;
    }
    struct BuiltScene {
        std::unique_ptr<PreparedScene> scene;
    };
    using Built = std::shared_ptr<BuiltScene>;
    m_tasks.add(startTask<Built>(
        this,
        [document = *stashed, build = std::move(build)](TaskContext& context) -> Built {
            auto built = std::make_shared<BuiltScene>();
            if (context.isCanceled())
                return built;
            try {
                built->scene = build(document);
            } catch (const std::exception&) {
                // The view builds its own scene when offered none.
            }
            return built;
        },
        [this, serial](TaskResult<Built> result) {
            if (result.canceled || serial != m_restoreSerial || !m_session->isShowingPeerProject())
                return;
            // Without a built scene (the work broke off) the view builds its own.
            const SceneOfferScope offered(m_sceneOffer, result.value ? std::move(result.value->scene) : nullptr);
            m_session->restoreLocalProject();
        }));
}

void InterconnectWorkspaceController::receive(const QJsonObject& state)
{
    if (!m_interconnect)
        return;
    const qint64 revision = state.value(QStringLiteral("revision")).toInteger(0);
    const QString workspaceId = state.value(QStringLiteral("workspace_id")).toString();
    const QString transportId = state.value(QStringLiteral("transport_id")).toString();
    const qint64 streamSeq = state.value(QStringLiteral("stream_seq")).toInteger(0);
    if (revision < 1 || workspaceId.isEmpty())
        return;
    const bool editor = m_interconnect->isLocalEditor();
    if (!m_interconnect->isConnectionUsable(QStringLiteral("sync")) || m_interconnect->syncPaused() ||
        (editor && m_interconnect->syncReady()))
        return;
    const QJsonObject connection = m_interconnect->currentConnection();
    if (state.value(QStringLiteral("epoch")) != connection.value(QStringLiteral("epoch")) ||
        state.value(QStringLiteral("editor_endpoint_id")) != connection.value(QStringLiteral("editor_endpoint_id")))
        return;
    if (workspaceId == m_appliedWorkspaceId && !editor) {
        if (revision < m_appliedRevision)
            return;
        if (revision == m_appliedRevision &&
            (transportId.isEmpty() || (transportId == m_appliedTransportId && streamSeq <= m_appliedStreamSeq)))
            return;
    }
    // Loading a refused state again would only fetch, hash and refuse it again.
    const StateIdentity identity{workspaceId, revision, transportId, streamSeq};
    if (m_refused == identity)
        return;
    m_pendingState = state;
    if (m_loading)
        return;
    // A state that failed in passing waits for its retry; a new one goes at once, and gets the
    // short back-off again.
    if (m_retrying == identity && m_retryTimer.isActive())
        return;
    if (m_retrying != identity) {
        m_retrying.reset();
        m_retryTimer.stop();
        m_retryBackoffMs = 1000;
    }

    m_loading = true;
    LoadTicket ticket;
    ticket.generation = ++m_generation;
    ticket.accountId = m_cloud ? m_cloud->currentAccountId() : 0;
    ticket.sessionGeneration = m_cloud ? m_cloud->sessionSerial() : 0;
    ticket.connectionId = m_interconnect->selectedConnectionId();
    ticket.state = state;
    ticket.identity = identity;
    const QString receiveFolder = m_workFolder + QLatin1Char('/') + QString::number(ticket.accountId);

    using Received = std::shared_ptr<ReceivedProject>;
    std::shared_ptr<CloudClient> cloud = m_cloud;
    m_tasks.add(startTask<Received>(
        this,
        [state, cloud, ticket, receiveFolder, buildScene = m_sceneOffer.build()](TaskContext& context) {
            auto received = std::make_shared<ReceivedProject>();
            try {
                if (!cloud) {
                    received->failure = tr("账号已改变，同步已取消。");
                    return received;
                }
                const CloudRequestCancelScope scope(context.control().canceled);
                ProjectLoadResult loaded = InterconnectDocumentService::materializeDocument(
                    state, *cloud, ticket.accountId, ticket.sessionGeneration, receiveFolder, &received->passing);
                if (!loaded.document) {
                    received->failure = loaded.error;
                    return received;
                }
                received->project = ProjectSession::prepareRemoteProject(std::move(*loaded.document));
            } catch (const std::exception& error) {
                received->failure = QString::fromUtf8(error.what());
                return received;
            }
            if (buildScene && !received->project->problem && !context.isCanceled()) {
                try {
                    received->scene = buildScene(received->project->document);
                } catch (const std::exception&) {
                    // Not a failure of the sync: without a scene the view builds its own at the swap.
                    received->scene.reset();
                }
            }
            return received;
        },
        [this, ticket](TaskResult<Received> result) {
            if (result.canceled) {
                m_loading = false;
                return;
            }
            if (!result.value) {
                result.value = std::make_shared<ReceivedProject>();
                result.value->failure = result.error;
            }
            applyLoadedProject(std::move(result.value), ticket);
        }));
}

void InterconnectWorkspaceController::applyLoadedProject(std::shared_ptr<ReceivedProject> received,
                                                         const LoadTicket& ticket)
{
    m_loading = false;
    if (!isTicketCurrent(ticket))
        return;
    if (!received->project) {
        if (received->passing)
            retryLater(ticket, received->failure);
        else
            refuse(ticket, received->failure);
        return;
    }
    if (!m_session)
        return;
    adoptOrBackUp(std::move(received), ticket, std::nullopt);
}

void InterconnectWorkspaceController::refuse(const LoadTicket& ticket, const QString& reason)
{
    m_refused = ticket.identity;
    m_retrying.reset();
    m_retryTimer.stop();
    Q_EMIT statusChanged(reason);
}

void InterconnectWorkspaceController::retryLater(const LoadTicket& ticket, const QString& reason)
{
    m_retrying = ticket.identity;
    m_retryTimer.start(m_retryBackoffMs);
    m_retryBackoffMs = std::min(2 * m_retryBackoffMs, 30000);
    // Filled in first and translated whole: the reason is often a source text of the download, and
    // the catalogue translates it as part of this one.
    Q_EMIT statusChanged(translateUiText(QStringLiteral("%1 稍后自动重试。").arg(reason), uiLanguageIsEnglish()));
}

void InterconnectWorkspaceController::retryLoad()
{
    // Whatever replaced the state meanwhile (a newer one, a refused one, another connection) has
    // reset the retry; a load still running decides for itself.
    if (!m_retrying || m_loading || m_pendingState.isEmpty())
        return;
    receive(m_pendingState);
}

bool InterconnectWorkspaceController::isTicketCurrent(const LoadTicket& ticket)
{
    const qint64 account = m_cloud ? m_cloud->currentAccountId() : 0;
    const quint64 serial = m_cloud ? m_cloud->sessionSerial() : 0;
    if (account != ticket.accountId || serial != ticket.sessionGeneration)
        return false;
    if (m_interconnect->selectedConnectionId() != ticket.connectionId) {
        syncWithConnection();
        return false;
    }
    if (!m_interconnect->isConnectionUsable(QStringLiteral("sync")) || m_interconnect->syncPaused())
        return false;
    if (m_interconnect->isLocalEditor() && m_interconnect->syncReady())
        return false;
    if (m_generation != ticket.generation || m_pendingState != ticket.state) {
        syncWithConnection();
        return false;
    }
    return true;
}

void InterconnectWorkspaceController::adoptOrBackUp(std::shared_ptr<ReceivedProject> received, const LoadTicket& ticket,
                                                    std::optional<std::uint64_t> backedUpRevision)
{
    // Unsaved work is only ever replaced once a backup holds exactly it: an edit made while the
    // backup was written calls for another one.
    if (!m_session->isShowingPeerProject() && m_session->isDirty() &&
        backedUpRevision != std::optional<std::uint64_t>(m_session->revision())) {
        try {
            backUpLocalProject(std::move(received), ticket);
        } catch (const std::exception& error) {
            Q_EMIT statusChanged(QString::fromUtf8(error.what()));
        }
        return;
    }
    showReceivedProject(*received, ticket);
}

void InterconnectWorkspaceController::backUpLocalProject(std::shared_ptr<ReceivedProject> received,
                                                         const LoadTicket& ticket)
{
    // A full save of a large project takes seconds: written on the pool from a snapshot, while
    // the workspace counts as loading so that no other load starts meanwhile.
    auto snapshot = std::make_shared<ProjectSaveSnapshot>(m_session->saveSnapshot());
    const std::uint64_t revision = snapshot->revision;
    const QString drafts = m_workFolder + QStringLiteral("/local-drafts");
    const QString path = drafts + QLatin1Char('/') + newCanonicalUuid() + QStringLiteral(".vqx");
    const BackupWriter writer = m_backupWriter ? m_backupWriter : BackupWriter(&ProjectSession::saveSnapshotCopy);
    // Translated here: the installed translators are the GUI thread's.
    const QString folderFailure = tr("本地作品备份失败，未替换当前作品。");
    m_loading = true;
    m_tasks.add(startTask<BackupOutcome>(
        this,
        [snapshot, drafts, path, writer, folderFailure](TaskContext&) {
            BackupOutcome outcome;
            if (!QDir().mkpath(drafts)) {
                outcome.error = folderFailure;
                return outcome;
            }
            outcome.ok = writer(path, std::move(*snapshot), &outcome.error);
            return outcome;
        },
        [this, received = std::move(received), ticket, revision](TaskResult<BackupOutcome> result) {
            m_loading = false;
            // The world may have moved on while the backup was written.
            if (result.canceled || !isTicketCurrent(ticket) || !m_session)
                return;
            if (!result.error.isEmpty()) {
                Q_EMIT statusChanged(result.error);
                return;
            }
            if (!result.value.ok) {
                Q_EMIT statusChanged(result.value.error);
                return;
            }
            adoptOrBackUp(received, ticket, revision);
        }));
}

void InterconnectWorkspaceController::showReceivedProject(ReceivedProject& received, const LoadTicket& ticket)
{
    try {
        const bool alreadyShown = m_session->isShowingPeerProject();
        ++m_restoreSerial; // a restore still building would take the local project back over this
        {
            // Offered just before the swap: the view takes it when the session's change reaches it.
            const SceneOfferScope offered(m_sceneOffer, std::move(received.scene));
            m_session->adoptPreparedRemoteProject(std::move(*received.project));
        }
        m_appliedWorkspaceId = ticket.identity.workspaceId;
        m_appliedRevision = ticket.identity.revision;
        m_appliedTransportId = ticket.identity.transportId;
        m_appliedStreamSeq = ticket.identity.streamSeq;
        const bool editor = m_interconnect->isLocalEditor();
        if (editor) {
            m_session->keepRemoteProject();
            m_interconnect->adoptWorkspaceId(ticket.identity.workspaceId);
        }
        // Loaded from the cloud because the LAN lease ran out: "synced" alone would wipe that reason off
        // the status line, while the link line still shows it.
        const QString synced = m_interconnect->lanSync()->leaseEnded()
                                   ? tr("已同步到软件：版本 %1。%2 · 局域网授权到期")
                                   : tr("已同步到软件：版本 %1。%2");
        Q_EMIT statusChanged(synced.arg(ticket.identity.revision)
                                 .arg(m_interconnect->isLocalEditor() ? tr("我负责编辑。") : tr("对方负责编辑。")));
        m_retrying.reset();
        m_retryBackoffMs = 1000;
        if (!alreadyShown)
            Q_EMIT workspaceReady();
    } catch (const std::exception& error) {
        refuse(ticket, QString::fromUtf8(error.what()));
    }
}

} // namespace orvane
