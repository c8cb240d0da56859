// Live project-state sync of the editing end: debounced publication over the direct LAN channel or
// the cloud relay, conflict and back-off handling, pause, new workspaces and the editor hand-over.
#include "cloud/client/CanonicalUuid.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudRequestCancelScope.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectDocumentService.h"
#include "lansync/LanSyncController.h"

#include <QDateTime>
#include <algorithm>
#include <exception>

namespace orvane {

namespace {

constexpr int kMaxPublishBackoffMs = 30000;
// 63 external assets plus the composite file.
constexpr qsizetype kMaxStateReferences = 64;

} // namespace

qint64 InterconnectController::nowMs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void InterconnectController::setClockForTest(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

// The debounce after a change, or what is left of a pending back-off when that is longer: neither a
// change nor a reload of the lists moves a retry.
void InterconnectController::schedulePublish()
{
    const qint64 remaining = m_publishNotBefore - nowMs();
    m_publishTimer.start(int(std::clamp<qint64>(remaining, PublishDebounceMs, kMaxPublishBackoffMs)));
}

bool InterconnectController::isReadyEditor() const
{
    return isLocalEditor() && m_syncReady && !m_syncPaused;
}

void InterconnectController::dropComposite()
{
    m_compositeReference = {};
    m_compositeFingerprint.clear();
    m_compositeEffects.reset();
}

void InterconnectController::onDocumentChanged()
{
    ++m_documentRevision;
    ++m_localChangeCount;
    m_publishDirty = true;
    if (isReadyEditor()) {
        schedulePublish();
    } else if (editsWaitForLink() && m_status.status != InterconnectStatus::EditsWait) {
        // The editor keeps editing while the link is down: what was made goes out once the socket
        // is back, and the user reads meanwhile that it waits.
        setStatus(InterconnectStatus::EditsWait);
    }
}

bool InterconnectController::editsWaitForLink() const
{
    const QJsonObject connection = currentConnection();
    return !m_link.online() && !m_endpointId.isEmpty() && m_syncReady && !m_syncPaused &&
           connection.value(QStringLiteral("status")).toString() == QLatin1String("active") &&
           connection.value(QStringLiteral("editor_endpoint_id")).toString() == m_endpointId;
}

void InterconnectController::onTimelineChanged()
{
    ++m_timelineRevision;
    m_timelineChanged = true;
    onDocumentChanged();
}

void InterconnectController::publishState()
{
    if (!m_publishDirty || m_publishInFlight)
        return;
    if (m_lanSync->hasPendingPublication())
        return;
    if (!isReadyEditor() || !m_documentSource)
        return;
    const qint64 remaining = m_publishNotBefore - nowMs();
    if (remaining >= 1) {
        m_publishTimer.start(int(std::min<qint64>(remaining, kMaxPublishBackoffMs)));
        return;
    }
    // A hand-back goes on the transport's own base, and while the transport is engaged a fetch only
    // asks for the route: waiting for the cloud's state first would go round without end.
    if (!m_cloudStateKnown && !(m_cloudRestorePending && m_lanSync->isTransportEngaged())) {
        fetchState();
        return;
    }
    ProjectDocument document;
    try {
        document = m_documentSource();
    } catch (const std::exception& error) {
        Q_EMIT statusChanged(QString::fromUtf8(error.what()));
        return;
    }
    m_publishInFlight = true;
    m_publishDirty = false;

    PreparationTicket ticket;
    ticket.sessionGeneration = m_sessionGeneration;
    ticket.connectionGeneration = m_connectionGeneration;
    ticket.connectionId = m_selectedConnectionId;
    ticket.workspaceId = m_workspaceId;
    ticket.changeCount = m_localChangeCount;
    ticket.timelineChanged = m_timelineChanged;
    ticket.hasEffects = !document.effects.empty();

    std::shared_ptr<CloudClient> cloud = m_cloud;
    const qint64 account = accountId();
    const quint64 serial = m_cloud ? m_cloud->sessionSerial() : 0;
    const qint64 maxBytes = m_maxSnapshotBytes;
    QHash<QString, QJsonObject> cache = m_assetCache;
    const QString folder = m_projectFolder;
    const bool includeComposite = m_timelineChanged;
    const QByteArray fingerprint = m_compositeFingerprint;
    const QJsonObject compositeReference = m_compositeReference;
    const QString space = spaceConnectionId();

    m_tasks.add(startTask<InterconnectPreparedDocument>(
        this,
        [document = std::move(document), cloud, account, serial, maxBytes, cache = std::move(cache), folder,
         includeComposite, fingerprint, compositeReference, space](TaskContext& context) mutable {
            if (!cloud) {
                InterconnectPreparedDocument missing;
                missing.assetCache = std::move(cache);
                missing.response = CloudResponse{0, {}, QStringLiteral("互连接口无效。")};
                return missing;
            }
            const CloudRequestCancelScope scope(context.control().canceled);
            return InterconnectDocumentService::prepareDocument(document, *cloud, account, serial, maxBytes,
                                                                std::move(cache), folder, includeComposite, fingerprint,
                                                                compositeReference, {}, space);
        },
        [this, ticket](TaskResult<InterconnectPreparedDocument> result) {
            if (result.canceled) {
                m_publishInFlight = false;
                return;
            }
            if (!result.error.isEmpty()) {
                // The work broke off: the cache it was given is kept as it was.
                result.value.assetCache = m_assetCache;
                result.value.response = CloudResponse{0, {}, result.error};
            }
            onPrepared(result.value, ticket);
        }));
}

void InterconnectController::onPrepared(const InterconnectPreparedDocument& prepared, const PreparationTicket& ticket)
{
    if (ticket.sessionGeneration != m_sessionGeneration)
        return;
    m_assetCache = prepared.assetCache;
    m_publishInFlight = false;
    if (ticket.connectionGeneration != m_connectionGeneration || ticket.connectionId != m_selectedConnectionId ||
        ticket.workspaceId != m_workspaceId || !isReadyEditor()) {
        if (isReadyEditor() && m_publishDirty)
            schedulePublish();
        return;
    }
    if (!prepared.response.ok()) {
        handleError(prepared.response);
        return;
    }
    if (m_localChangeCount != ticket.changeCount) {
        m_publishDirty = true;
        schedulePublish();
        return;
    }
    if (ticket.timelineChanged) {
        m_compositeReference = prepared.compositeReference;
        m_compositeFingerprint = prepared.compositeFingerprint;
        m_compositeEffects = prepared.compositeEffects;
        m_timelineChanged = false;
    }
    if (!ticket.hasEffects)
        m_compositeReference = {};

    QJsonArray references = prepared.response.body.value(QStringLiteral("references")).toArray();
    if (!m_compositeReference.isEmpty())
        references.append(m_compositeReference);
    if (references.size() > kMaxStateReferences) {
        setStatus(InterconnectStatus::TooManyReferences);
        return;
    }

    QJsonObject body = baseCommandBody();
    body.insert(QStringLiteral("base_revision"), m_revision);
    body.insert(QStringLiteral("epoch"), m_epoch);
    body.insert(QStringLiteral("workspace_id"), ticket.workspaceId);
    const QJsonObject document{{QStringLiteral("project"), prepared.response.body.value(QStringLiteral("project"))}};
    body.insert(QStringLiteral("document"), document);
    body.insert(QStringLiteral("references"), references);
    m_publishInFlight = true;
    m_lastPublishedState = body;

    if (m_lanSync->isDirectChannelActive() && !m_cloudRestorePending) {
        m_lanPublishedChangeCount = ticket.changeCount;
        // The channel keeps what it took until the peer acknowledges it or the channel ends.
        m_publishInFlight = false;
        if (m_lanSync->publish(document, references))
            return;
        m_publishInFlight = true;
        m_cloudRestorePending = true;
    }
    const QString connectionId = m_selectedConnectionId;
    const quint64 generation = m_connectionGeneration;
    const quint64 changeCount = ticket.changeCount;
    const bool handBack = m_lanSync->isTransportEngaged();
    Done reply = [this, body, connectionId, generation, changeCount, handBack](const CloudResponse& response) {
        onPublishReply(response, body, connectionId, generation, changeCount, handBack);
    };
    if (handBack)
        m_lanSync->fallback(body, std::move(reply));
    else
        request(QByteArrayLiteral("POST"), connectionPath(connectionId) + QStringLiteral("state/"), body,
                std::move(reply));
}

void InterconnectController::onPublishReply(CloudResponse response, const QJsonObject& sent,
                                            const QString& connectionId, quint64 connectionGeneration,
                                            quint64 changeCount, bool handedBack)
{
    if (response.ok() && response.body.value(QStringLiteral("mode")).toString() == QLatin1String("cloud"))
        response.body = response.body.value(QStringLiteral("state")).toObject();
    // The whole latest state reached the cloud relay, through the channel's fallback or as a plain write
    // once the service had ended the channel: nothing is left to restore. A restore left pending would
    // send the next channel's first publication as a fallback, which ends that channel at once.
    if (response.ok())
        m_cloudRestorePending = false;
    m_publishInFlight = false;
    if (connectionId != m_selectedConnectionId || connectionGeneration != m_connectionGeneration)
        return;
    if (!response.ok()) {
        m_publishDirty = true;
        if (response.status == 409 &&
            response.body.value(QStringLiteral("code")).toString() != QLatin1String("direct_resync_required")) {
            m_cloudStateKnown = false;
            // A hand-back carries the transport's base, which no refetch moves: sent again at once, it
            // meets the same conflict for as long as the service keeps the transport, and every end of a
            // channel asks for it again. It waits for the back-off instead; once the transport is over,
            // the refetched state is the base.
            if (handedBack)
                backOffPublication();
            fetchState();
            return;
        }
        if (response.status == 0 || response.status == 408 || response.status == 429 || response.status >= 500)
            backOffPublication();
        handleError(response);
        return;
    }
    m_publishBackoffMs = 1000;
    m_publishNotBefore = 0;
    m_revision = response.body.value(QStringLiteral("revision")).toInt(m_revision + 1);
    m_epoch = response.body.value(QStringLiteral("epoch")).toInt(m_epoch);
    QJsonObject state = response.body;
    state.insert(QStringLiteral("document"), sent.value(QStringLiteral("document")));
    state.insert(QStringLiteral("references"), sent.value(QStringLiteral("references")));
    m_cloudState = state;
    m_cloudStateKnown = true;
    m_lanSync->adoptCloudState(m_cloudState);
    if (m_localChangeCount != changeCount || m_publishDirty) {
        m_publishDirty = true;
        schedulePublish();
    }
    // Went to the cloud because the LAN lease ran out: "synced" alone would wipe that reason off
    // the status line within a second of its being told, while the link line still shows it.
    setStatus(m_lanSync->leaseEnded() ? InterconnectStatus::SyncedLeaseEnded : InterconnectStatus::Synced);
    Q_EMIT changed();
}

void InterconnectController::backOffPublication()
{
    m_publishNotBefore = nowMs() + m_publishBackoffMs;
    m_publishTimer.start(m_publishBackoffMs);
    m_publishBackoffMs = std::min(2 * m_publishBackoffMs, kMaxPublishBackoffMs);
}

void InterconnectController::adoptFallbackState(const CloudResponse& response)
{
    const QJsonObject state = response.body.value(QStringLiteral("state")).toObject();
    m_revision = state.value(QStringLiteral("revision")).toInt(0);
    m_epoch = state.value(QStringLiteral("epoch")).toInt(0);
}

bool InterconnectController::canTransferEditor() const
{
    return isReadyEditor() && m_cloudStateKnown && !m_publishInFlight && !m_publishDirty && !m_editorTransferInFlight &&
           !m_lanSync->hasPendingPublication();
}

void InterconnectController::transferEditor()
{
    if (!canTransferEditor())
        return;
    if (m_lanSync->isTransportEngaged()) {
        if (m_lastPublishedState.isEmpty()) {
            setStatus(InterconnectStatus::SyncLatestFirst);
            return;
        }
        m_publishInFlight = true;
        const quint64 generation = m_connectionGeneration;
        m_lanSync->fallback(m_lastPublishedState, [this, generation](const CloudResponse& response) {
            m_publishInFlight = false;
            if (!response.ok()) {
                handleError(response);
                return;
            }
            adoptFallbackState(response);
            QJsonObject state = response.body.value(QStringLiteral("state")).toObject();
            state.insert(QStringLiteral("document"), m_lastPublishedState.value(QStringLiteral("document")));
            state.insert(QStringLiteral("references"), m_lastPublishedState.value(QStringLiteral("references")));
            m_cloudState = state;
            QTimer::singleShot(0, this, [this, generation] {
                if (generation == m_connectionGeneration)
                    transferEditor();
            });
        });
        return;
    }
    const QJsonObject connection = currentConnection();
    const QString source = connection.value(QStringLiteral("source_endpoint_id")).toString();
    const QString peer =
        source == m_endpointId ? connection.value(QStringLiteral("target_endpoint_id")).toString() : source;
    QJsonObject body = baseCommandBody();
    body.insert(QStringLiteral("base_revision"), m_revision);
    body.insert(QStringLiteral("epoch"), m_epoch);
    body.insert(QStringLiteral("new_editor_endpoint_id"), peer);
    m_editorTransferInFlight = true;
    Q_EMIT changed();
    const QString connectionId = m_selectedConnectionId;
    const quint64 generation = m_connectionGeneration;
    request(QByteArrayLiteral("POST"), connectionPath(connectionId) + QStringLiteral("editor/"), body,
            [this, generation, connectionId](const CloudResponse& response) {
                m_editorTransferInFlight = false;
                Q_EMIT changed();
                if (generation != m_connectionGeneration)
                    return;
                if (!response.ok()) {
                    handleError(response);
                    return;
                }
                m_publishTimer.stop();
                // "Synced" spoke of this end's publications, which have ended with its role.
                setStatus(InterconnectStatus::OtherSideEdits);
                // The "editor.changed" event this hand-over causes asks for the same reload and
                // fetch; whichever comes second finds them done or on their way.
                reloadForChange(editorChangeOf(connectionId, response.body));
                fetchStateFor(response.body);
            });
}

void InterconnectController::setSyncPaused(bool paused)
{
    if (m_syncPaused == paused)
        return;
    m_syncPaused = paused;
    if (paused) {
        if (m_lanSync->isTransportEngaged() && isLocalEditor())
            m_cloudRestorePending = true;
        m_publishTimer.stop();
        setStatus(InterconnectStatus::SyncPaused);
    } else {
        if (isLocalEditor()) {
            m_publishDirty = true;
            m_timelineChanged = true;
            schedulePublish();
        } else {
            fetchState();
        }
        setStatus(InterconnectStatus::SyncingLatest);
    }
    Q_EMIT syncPauseChanged(paused);
    Q_EMIT changed();
}

void InterconnectController::newWorkspace()
{
    if (m_lanSync->isTransportEngaged() && isLocalEditor()) {
        if (m_lastPublishedState.isEmpty()) {
            setSyncPaused(true);
            setStatus(InterconnectStatus::RestoreBeforeNewWorkspace);
            return;
        }
        m_publishInFlight = true;
        m_lanSync->fallback(m_lastPublishedState, [this](const CloudResponse& response) {
            m_publishInFlight = false;
            if (!response.ok()) {
                setSyncPaused(true);
                handleError(response);
                return;
            }
            adoptFallbackState(response);
            newWorkspace();
        });
        return;
    }
    m_workspaceId = newCanonicalUuid();
    m_timelineChanged = true;
    dropComposite();
    ++m_localChangeCount;
    m_publishDirty = true;
    if (isReadyEditor())
        schedulePublish();
}

void InterconnectController::adoptWorkspaceId(const QString& workspaceId)
{
    if (!isLocalEditor() || !isCanonicalUuid(workspaceId))
        return;
    m_workspaceId = workspaceId;
    m_syncReady = true;
    ++m_localChangeCount;
    m_publishDirty = true;
    if (!m_syncPaused)
        schedulePublish();
    Q_EMIT changed();
}

} // namespace orvane
