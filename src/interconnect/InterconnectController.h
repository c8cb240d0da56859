// Live connections between this program and other endpoints of the same account or contacts.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "interconnect/InterconnectLink.h"
#include "interconnect/InterconnectStatus.h"
#include "interconnect/InterconnectPreparedDocument.h"
#include "jobs/OwnedTasks.h"
#include "model/ProjectDocument.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <memory>

namespace orvane {

class CloudClient;
class LanSyncController;

// Registers this program as an interconnect endpoint of the signed-in account, keeps the
// registration and the event socket alive, reloads the endpoint and connection lists, and lets the
// user pick the connection to work with. Everything runs on the GUI thread; only the interop
// requests themselves run on the global pool.
class InterconnectController : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CloudResponse&)>;
    // Runs on the worker thread on a reply before it comes back; may replace it.
    using Screen = std::function<void(CloudResponse&)>;

    InterconnectController(std::shared_ptr<CloudClient> cloud, QObject* parent);
    ~InterconnectController() override;

    // Returns a copy of the session's current document; installed by the work area.
    void setDocumentSource(std::function<ProjectDocument()> source);
    // Absolute folder of the local project file, set whenever the project is replaced.
    void setProjectFolder(const QString& folder);

    // Registers (when signed in and not yet registered) and opens the event socket.
    void start();
    // Reloads endpoints and connections; registers or reconnects first when needed.
    void refresh();
    void selectConnection(const QString& id);
    void setContactEndpoints(const QJsonArray& endpoints);
    // Fetches the selected connection's shared state.
    void fetchState();
    // Fetches the events after the cursor, page by page.
    void catchUp();
    // One interop request (path relative to the interop API) through the bounded queue; `done`
    // runs on the GUI thread, or never when the reply belongs to an older session. `screen`, when set,
    // sees the reply first, on the worker thread.
    void request(const QByteArray& method, const QString& path, const QJsonObject& body, Done done, Screen screen = {});
    void handleError(const CloudResponse& response);

    void newWorkspace();
    void transferEditor();
    void setSyncPaused(bool paused);
    // Continues a received workspace as its editor; ignored unless this end edits the connection.
    void adoptWorkspaceId(const QString& workspaceId);
    // Whether `transferEditor` would send now: the latest work is published and nothing is in flight.
    bool canTransferEditor() const;

    // User commands on connections. Each checks its arguments first and sends nothing (and reports
    // nothing) when they do not hold.
    void invite(const QString& targetEndpointId, const QList<QString>& scopes, const QString& editingMode);
    void decide(const QString& invitationId, bool accept, const QList<QString>& scopes);
    void disconnectConnection(const QString& connectionId);
    // False when nothing was sent; a send the service then fails is told by messageSendFailed.
    bool sendMessage(const QString& text);
    // Returns the command id of the offer, which `fileOfferFinished` and the peer's acknowledgement
    // carry; empty when nothing was sent.
    QString offerFile(const QJsonObject& reference, const QString& purpose);
    void acknowledge(const QString& connectionId, const QString& commandId, const QString& status,
                     const QString& detail);
    // Only for a device of the peer's current device list; a scene's parameters name a plain ".bin"
    // file in the root of the device's card.
    void controlDevice(const QString& deviceId, const QString& action, const QJsonObject& params);

    QJsonObject currentConnection() const;
    bool isConnectionUsable(const QString& scope) const;
    bool isLocalEditor() const;
    QString spaceConnectionId() const;
    QJsonObject baseCommandBody() const;
    static QString connectionPath(const QString& id);

    const LanSyncController* lanSync() const { return m_lanSync; }
    // The direct channel, for tests of the engaged paths.
    LanSyncController* lanSyncForTest() { return m_lanSync; }
    QString endpointId() const { return m_endpointId; }
    QString instanceId() const { return m_instanceId; }
    QString workspaceId() const { return m_workspaceId; }
    QString selectedConnectionId() const { return m_selectedConnectionId; }
    QString statusText() const { return statusTextOf(m_status); }
    InterconnectStatus status() const { return m_status.status; }
    // The text of a status line in the current language.
    static QString statusTextOf(const InterconnectStatusLine& line);
    QString projectFolder() const { return m_projectFolder; }
    QString eventCursor() const { return m_link.cursor(); }
    QJsonArray endpoints() const { return m_endpoints; }
    QJsonArray connections() const { return m_connections; }
    QJsonArray devices() const { return m_devices; }
    qint64 devicesExpireAt() const { return m_devicesExpireAt; }
    QJsonObject cloudState() const { return m_cloudState; }
    const QHash<QString, QJsonObject>& assetCache() const { return m_assetCache; }
    // How many event seqs count as handled, and in how many runs of consecutive ones they are kept.
    int seenSequenceCount() const { return int(std::min<quint64>(m_link.handled().count(), INT_MAX)); }
    int seenSequenceRuns() const { return int(m_link.handled().runCount()); }
    // How many event seqs were given up on (counted as handled without being seen) since the
    // session began; their lists and state were reloaded instead.
    quint64 givenUpSequences() const { return m_link.givenUp(); }
    // The delay the next reconnect or catch-up retry starts from, before its jitter.
    int reconnectBackoffMs() const { return m_link.backoffMs(); }
    const InterconnectLink& link() const { return m_link; }
    quint64 sessionGeneration() const { return m_sessionGeneration; }
    quint64 connectionGeneration() const { return m_connectionGeneration; }
    int requestsInFlight() const { return m_requestsInFlight; }
    int maxSnapshotBytes() const { return m_maxSnapshotBytes; }
    int revision() const { return m_revision; }
    int epoch() const { return m_epoch; }
    bool socketOnline() const { return m_link.online(); }
    bool lanSyncAvailable() const { return m_lanSyncAvailable; }
    bool spaceProtocolAvailable() const { return m_spaceProtocolAvailable; }
    bool syncPaused() const { return m_syncPaused; }
    bool syncReady() const { return m_syncReady; }
    // A publication is being prepared, is on its way to the cloud, or waits for the peer's acknowledgement.
    bool publishInFlight() const;
    bool publishDirty() const { return m_publishDirty; }
    bool cloudStateKnown() const { return m_cloudStateKnown; }
    bool cloudRestorePending() const { return m_cloudRestorePending; }
    quint64 localChangeCount() const { return m_localChangeCount; }
    int publishBackoffMs() const { return m_publishBackoffMs; }
    qint64 publishNotBefore() const { return m_publishNotBefore; }
    QJsonObject lastPublishedState() const { return m_lastPublishedState; }
    QJsonObject compositeReference() const { return m_compositeReference; }
    QByteArray compositeFingerprint() const { return m_compositeFingerprint; }
    bool timelineChangedSincePreparation() const { return m_timelineChanged; }

    // Tests lower the bound of pages without progress so that a catch-up without end reaches it in
    // a moment.
    void setCatchUpRunPagesForTest(int pages) { m_link.setIdlePageBound(pages); }

    // The wait before the lists are reloaded for a change: a command's reply and the event it
    // causes arrive 20 to 230 ms apart, and both ask for the same reload.
    static constexpr int ChangeReloadDelayMs = 300;

    // Milliseconds since the epoch as the publication back-off and the route polls read them; tests
    // move their own.
    void setClockForTest(std::function<qint64()> clock);

    // How many document and timeline changes arrived since construction.
    quint64 documentRevision() const { return m_documentRevision; }
    quint64 timelineRevision() const { return m_timelineRevision; }

public Q_SLOTS:
    void onDocumentChanged();
    void onTimelineChanged();
    void publishState();

Q_SIGNALS:
    void changed();
    void contactListChanged();
    void contactMessagesChanged(qlonglong peerUserId);
    void statusChanged(const QString& text);
    void invitationReceived(const QJsonObject& connection);
    void invitationDecisionFinished(const QString& connectionId, bool accept, bool success, const QString& error);
    void messageReceived(const QString& connectionId, const QJsonObject& message);
    // A message of this copy that the service did not take (its text, so nothing typed is lost).
    void messageSendFailed(const QString& connectionId, const QString& text);
    void remoteProjectChanged(const QJsonObject& state);
    void syncPauseChanged(bool paused);
    void fileOffered(const QString& connectionId, const QJsonObject& offer);
    void fileOfferFinished(const QString& connectionId, const QString& commandId, bool success, const QString& error);
    void commandResult(const QJsonObject& result);

private:
    void setStatus(const QString& text);
    void setStatus(InterconnectStatus status);
    void setStatus(const InterconnectStatusLine& line);
    // Commands of this copy whose result the peer still owes: a file offer or a device control.
    // The status a command's reply sets ("sent, waiting") gives way to its result, whichever
    // arrives first.
    enum class AwaitedCommand { File, Control };
    void awaitResult(const QString& commandId, AwaitedCommand kind);
    // Whether the command still waits for its result; false once the result came or the command failed.
    bool stillAwaited(const QString& commandId) const;
    void forgetAwaited(const QString& commandId);
    void showCommandResult(const QJsonObject& result);
    // A reply dropped because the sign-in changed under it.
    void noteStaleReply(const CloudResponse& response, qint64 account);
    void resetSession();
    void heartbeat();
    // Asks for a ticket and opens the socket after the link's cursor.
    void connectTransport();
    // The link, once it knows which of its timers someone stopped behind its back.
    InterconnectLink& driveLink();
    // Carries out what the link asks for. `page` holds the results a page's events come from, `live`
    // the envelope of a live event.
    void run(const InterconnectLink::Commands& commands, const QJsonArray* page = nullptr,
             const QJsonObject* live = nullptr);
    void onLinkTimer(InterconnectLink::Timer timer);
    void abortSocketQuietly();
    QTimer& linkTimer(InterconnectLink::Timer timer) { return m_linkTimers[std::size_t(timer)]; }
    // 404 or 410 on the ticket or heartbeat: the endpoint is gone, so register anew.
    bool registerAgainIfGone(const CloudResponse& response);
    void onTextMessage(const QString& message);
    void onSocketDisconnected();
    void onSocketError();
    void connectSocketSignals();
    void onSessionChanged();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onCapabilities(const CloudResponse& response);
    void onRegistered(const CloudResponse& response);
    void onConnectionsReply(const CloudResponse& response, quint64 serial);
    // Reloads the lists for a change an event announced or a command's reply reported. `expected`,
    // the connection as the change left it (its "id" and any of the fields the lists are compared
    // on), needs no reload while the last reload's list holds it that way. Such reloads wait a
    // moment and fold into one, also with the reload of a command and the event it causes.
    void reloadForChange(const QJsonObject& expected = {});
    void reloadDue();
    // The reload `serial` answered (`listed`: its connections, empty after a failure): the changes
    // it covers need no reload of their own.
    void settleReloadNeeds(quint64 serial, bool answered);
    bool listedAsExpected(const QJsonObject& expected) const;
    // The connection as a hand-over left it, from a reply or event naming its editor and epoch.
    static QJsonObject editorChangeOf(const QString& connectionId, const QJsonObject& source);
    void finishRefreshReply();
    // Connections this end ended show as closed, also in a list that left before the end.
    void markEndedHere();
    // The status of a sent invitation follows its decision.
    void followInvitation();
    // The other side of the selected co-edit is gone (it quit or signed out, or it has been listed
    // offline for OtherSideGoneMs): this end stops its part of the co-edit, releasing the selection
    // and with it the sync and the transport polls, and takes the connection up again only when the
    // user or the other side asks for it.
    void otherSideGone();
    // Follows the listed presence of the selected co-edit's other endpoint.
    void watchOtherSide();
    // Longer than the lists' own reload period, so that one list caught while the other side's
    // event socket reconnects is not taken for its leaving.
    static constexpr int OtherSideGoneMs = 45000;
    void mergeEndpoints();
    void expireDevices();
    void schedulePublishIfReady();
    // Starts the publication timer with the debounce, or with what is left of a pending back-off.
    void schedulePublish();
    // The wait after a change before it is published.
    static constexpr int PublishDebounceMs = 250;
    qint64 nowMs() const;
    void onStateFetched(const CloudResponse& response, const QString& connectionId, quint64 generation);
    // Fetches the state for a change of it ({"editor_endpoint_id", "epoch", "revision"}), unless
    // the known state or the one a running fetch brings is already that new.
    void fetchStateFor(const QJsonObject& expected);
    void requestPage(const QString& cursor);
    void onCatchUpPage(const CloudResponse& response, const QString& askedCursor);
    // Lists and state again, for `givenUp` numbers counted as handled unseen (0: after a
    // resynchronisation).
    void reloadLinkLoss(quint64 givenUp);
    // An envelope from the socket; the link decides whether it is handed on.
    void handleEvent(const QJsonObject& envelope);
    void dispatchEnvelope(const QJsonObject& envelope);
    void dispatchEvent(const QString& type, const QJsonObject& payload, const QString& connectionId);
    // Whether an event naming a connection may be delivered: 1 yes, 0 drop, -1 not listed yet.
    int checkConnectionEvent(const QString& type, const QJsonObject& payload, const QString& connectionId) const;
    // Held events waiting for the reload `serial` (or an earlier one) are checked again or dropped.
    void recheckHeldEvents(quint64 serial);
    void dropHeldEvents(quint64 serial);
    void scheduleRefetch();
    // Polls the LAN transport route for an event that announced a change of it. Asked for again
    // within the route-poll period of the last such poll, the requests fold into one poll when the
    // period is up.
    void requestRoutePoll();
    void pollRoute();
    bool isTransientStatus(int status) const;
    bool isReadyEditor() const;
    // This end edits the selected connection, but the link is down: edits wait for it.
    bool editsWaitForLink() const;
    // What a preparation remembers for its completion.
    struct PreparationTicket {
        quint64 sessionGeneration = 0;
        quint64 connectionGeneration = 0;
        QString connectionId;
        QString workspaceId;
        quint64 changeCount = 0;
        bool timelineChanged = false;
        bool hasEffects = false;
    };
    void onPrepared(const InterconnectPreparedDocument& prepared, const PreparationTicket& ticket);
    // `handedBack`: the publication went through the LAN channel's fallback, on the transport's base.
    void onPublishReply(CloudResponse response, const QJsonObject& sent, const QString& connectionId,
                        quint64 connectionGeneration, quint64 changeCount, bool handedBack);
    // Holds the next publication back by the current back-off step and doubles the step.
    void backOffPublication();
    // Takes revision and epoch from a fallback reply's "state" (defaults 0).
    void adoptFallbackState(const CloudResponse& response);
    void dropComposite();
    qint64 accountId() const;

    std::shared_ptr<CloudClient> m_cloud;
    LanSyncController* m_lanSync = nullptr;
    QWebSocket* m_eventSocket = nullptr;
    QTimer m_heartbeatTimer;
    QTimer m_publishTimer;
    QTimer m_deviceExpiryTimer;
    QTimer m_routePollTimer;
    QTimer m_reloadTimer;
    // The link's timers, by InterconnectLink::Timer.
    std::array<QTimer, InterconnectLink::TimerCount> m_linkTimers;
    QTimer m_otherSideGoneTimer;
    std::function<ProjectDocument()> m_documentSource;
    std::function<qint64()> m_clock;

    QString m_endpointId;
    QString m_instanceId;
    QString m_selectedConnectionId;
    QString m_workspaceId;
    QString m_projectFolder;
    InterconnectStatusLine m_status;
    // Socket, hello, catch-up, back-off and the record of handled events.
    InterconnectLink m_link;

    QJsonArray m_ownEndpoints;
    QJsonArray m_contactEndpoints;
    QJsonArray m_endpoints;
    QJsonArray m_connections;
    QJsonArray m_devices;
    qint64 m_devicesExpireAt = 0;
    QJsonObject m_cloudState;
    QJsonObject m_lastPublishedState;
    QJsonObject m_compositeReference;
    QByteArray m_compositeFingerprint;
    // The effects the fingerprint names by storage address, kept alive as long as the fingerprint.
    std::shared_ptr<const std::vector<EffectRecord>> m_compositeEffects;
    QHash<QString, QJsonObject> m_assetCache;
    // Events for connections the lists do not hold yet, checked again after the next reload.
    struct HeldEvent {
        QString type;
        QJsonObject payload;
        QString connectionId;
        quint64 refreshSerial = 0; // the first reload that can list the connection
    };
    QList<HeldEvent> m_heldEvents;
    struct Awaited {
        QString commandId;
        AwaitedCommand kind;
    };
    QList<Awaited> m_awaitedResults; // oldest first, bounded
    // Changes waiting for a reload of the lists: covered by a reload sent after `serial`, or by one
    // listing `expected`.
    struct ReloadNeed {
        quint64 serial = 0;
        QJsonObject expected;
    };
    QList<ReloadNeed> m_reloadNeeds; // bounded
    // The connections exactly as the last reload listed them (the state fetch patches `m_connections`).
    QJsonArray m_listedConnections;
    // What the fetch asked for while another ran must show to make it unnecessary; empty: any fetch
    // asked for runs.
    QJsonObject m_refetchExpectation;
    // Connections this end ended itself (newest last, bounded): the end is its own news, not the
    // other side's, and such a connection is not selected again.
    QStringList m_endedHere;
    // The connection whose invitation the status line reports as sent.
    QString m_invitedConnectionId;

    quint64 m_sessionGeneration = 0;
    quint64 m_localChangeCount = 0;
    quint64 m_connectionGeneration = 0;
    quint64 m_lanPublishedChangeCount = 0;
    int m_pendingRefreshReplies = 0;
    quint64 m_refreshSerial = 0; // counts the list reloads sent
    int m_publishBackoffMs = 1000;
    qint64 m_publishNotBefore = 0;
    qint64 m_lastRoutePollMs = -1; // when an event last polled the transport route; -1: never
    int m_requestsInFlight = 0;
    int m_revision = 0;
    int m_epoch = 0;
    int m_maxSnapshotBytes = 2097152;

    bool m_starting = false;
    bool m_refreshing = false;
    bool m_refreshQueued = false;
    bool m_lanSyncAvailable = false;
    bool m_spaceProtocolAvailable = false;
    bool m_fetchInFlight = false;
    bool m_refetchRequested = false;
    bool m_timelineChanged = true;
    bool m_syncReady = false;
    bool m_syncPaused = false;
    bool m_cloudRestorePending = false;
    // A publication is being prepared or is on its way to the cloud. One that the LAN channel took is the
    // channel's until the peer acknowledges it or the channel ends.
    bool m_publishInFlight = false;
    bool m_publishDirty = false;
    bool m_cloudStateKnown = false;
    bool m_editorTransferInFlight = false;
    // A co-edit ended in this session: from then on a connection is taken up by itself only when the
    // other side has just accepted an invitation, never because it is still listed as active.
    bool m_coEditEnded = false;

    quint64 m_documentRevision = 0;
    quint64 m_timelineRevision = 0;

    // Requests and preparations in flight: they end (cloud calls canceled) before the rest goes.
    OwnedTasks m_tasks;
};

} // namespace orvane
