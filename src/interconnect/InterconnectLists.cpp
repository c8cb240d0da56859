// Interconnect lists and selection, the state fetch, and the event stream with its dispatch.
#include "interconnect/InterconnectController.h"

#include "cloud/client/CanonicalUuid.h"
#include "lansync/LanSyncController.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

namespace orvane {

namespace {

// What a catch-up page asks for; a page holding more is malformed.
constexpr qsizetype kCatchUpPageLimit = InterconnectLink::PageLimit;
constexpr int kMaxHeldEvents = 32;
constexpr qsizetype kMaxReloadNeeds = 32;
// The connection fields a change is recognised by in the lists.
constexpr const char* kComparedConnectionFields[] = {"status", "usable", "scopes", "editor_endpoint_id", "epoch"};

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

bool hasScope(const QJsonObject& connection, const QString& scope)
{
    return connection.value(QStringLiteral("scopes")).toArray().contains(scope);
}

// The unsigned decimal of a text in its one canonical spelling; false otherwise.
bool parseCanonicalSequence(const QString& text, quint64* value)
{
    bool ok = false;
    const quint64 number = text.toULongLong(&ok, 10);
    if (!ok || QString::number(number) != text)
        return false;
    *value = number;
    return true;
}

} // namespace

// ---- lists and selection -------------------------------------------------------------------

QString InterconnectController::connectionPath(const QString& id)
{
    return QStringLiteral("connections/") + id + QStringLiteral("/");
}

QJsonObject InterconnectController::currentConnection() const
{
    if (m_selectedConnectionId.isEmpty())
        return {};
    for (const QJsonValue& value : m_connections) {
        const QJsonObject connection = value.toObject();
        if (text(connection, "id") == m_selectedConnectionId)
            return connection;
    }
    return {};
}

bool InterconnectController::isConnectionUsable(const QString& scope) const
{
    if (!m_link.online())
        return false;
    const QJsonObject connection = currentConnection();
    if (text(connection, "status") != QLatin1String("active") ||
        !connection.value(QStringLiteral("usable")).toBool(false))
        return false;
    return scope.isEmpty() || hasScope(connection, scope);
}

bool InterconnectController::isLocalEditor() const
{
    return isConnectionUsable(QStringLiteral("sync")) && !m_endpointId.isEmpty() &&
           text(currentConnection(), "editor_endpoint_id") == m_endpointId;
}

QString InterconnectController::spaceConnectionId() const
{
    if (m_spaceProtocolAvailable &&
        (isConnectionUsable(QStringLiteral("sync")) || isConnectionUsable(QStringLiteral("file"))))
        return m_selectedConnectionId;
    return {};
}

QJsonObject InterconnectController::baseCommandBody() const
{
    return {{QStringLiteral("endpoint_id"), m_endpointId}, {QStringLiteral("command_id"), newCanonicalUuid()}};
}

void InterconnectController::setContactEndpoints(const QJsonArray& endpoints)
{
    if (endpoints == m_contactEndpoints)
        return;
    m_contactEndpoints = endpoints;
    mergeEndpoints();
    Q_EMIT changed();
}

void InterconnectController::mergeEndpoints()
{
    m_endpoints = m_ownEndpoints;
    QSet<QString> ids;
    for (const QJsonValue& value : std::as_const(m_ownEndpoints))
        ids.insert(text(value.toObject(), "id"));
    for (const QJsonValue& value : std::as_const(m_contactEndpoints)) {
        const QString id = text(value.toObject(), "id");
        if (!isCanonicalUuid(id) || ids.contains(id))
            continue;
        m_endpoints.append(value);
        ids.insert(id);
    }
}

void InterconnectController::refresh()
{
    if (m_endpointId.isEmpty()) {
        start();
        return;
    }
    run(driveLink().socketWanted(nowMs()));
    if (m_refreshing) {
        m_refreshQueued = true;
        return;
    }
    m_refreshing = true;
    m_pendingRefreshReplies = 2;
    const quint64 serial = ++m_refreshSerial;
    request(QByteArrayLiteral("GET"), QStringLiteral("endpoints/"), {}, [this](const CloudResponse& response) {
        finishRefreshReply();
        if (!response.ok()) {
            handleError(response);
            return;
        }
        m_ownEndpoints = response.body.value(QStringLiteral("results")).toArray();
        mergeEndpoints();
        Q_EMIT changed();
    });
    request(QByteArrayLiteral("GET"), QStringLiteral("connections/"), {},
            [this, serial](const CloudResponse& response) {
                finishRefreshReply();
                if (!response.ok()) {
                    dropHeldEvents(serial);
                    settleReloadNeeds(serial, false);
                    handleError(response);
                    return;
                }
                onConnectionsReply(response, serial);
            });
}

void InterconnectController::finishRefreshReply()
{
    if (m_pendingRefreshReplies <= 0)
        return;
    if (--m_pendingRefreshReplies > 0)
        return;
    m_refreshing = false;
    if (m_refreshQueued) {
        m_refreshQueued = false;
        const quint64 generation = m_sessionGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_sessionGeneration)
                refresh();
        });
    }
}

void InterconnectController::onConnectionsReply(const CloudResponse& response, quint64 serial)
{
    const QJsonObject before = currentConnection();
    const QJsonArray listedBefore = m_listedConnections;
    const QString invited = m_invitedConnectionId;
    m_connections = response.body.value(QStringLiteral("results")).toArray();
    m_listedConnections = m_connections;
    // A list that left before this end's own ending of a connection still shows it going on.
    markEndedHere();
    settleReloadNeeds(serial, true);
    const QJsonObject after = currentConnection();
    const bool editor = !m_endpointId.isEmpty() && text(after, "editor_endpoint_id") == m_endpointId;
    // Only a connection that goes on has a transport to poll.
    const bool active = text(after, "status") == QLatin1String("active");
    m_lanSync->setConnection(active ? m_selectedConnectionId : QString(), active && editor);
    if (text(before, "status") == QLatin1String("pending") && text(after, "status") == QLatin1String("active") &&
        editor && after.value(QStringLiteral("epoch")).toInt() == 1) {
        m_syncReady = true;
        m_publishDirty = true;
    }
    // An active selected connection that is no longer active was ended by one side or the service:
    // the sync's last "synced" must not stay on the status line as if it went on, and each end is
    // told its own part.
    if (text(before, "status") == QLatin1String("active") && text(after, "status") != QLatin1String("active") &&
        text(before, "id") == m_selectedConnectionId) {
        // What this end asked of the connection before it learnt of the end is answered by a service
        // that has ended it: a refused publication or fetch would otherwise take the end's place on
        // the status line, or be retried. Those answers belong to the connection that went on.
        ++m_connectionGeneration;
        m_fetchInFlight = false;
        m_refetchRequested = false;
        m_refetchExpectation = {};
        m_publishTimer.stop();
        m_coEditEnded = true;
        setStatus(m_endedHere.contains(m_selectedConnectionId) ? InterconnectStatus::EndedHere
                                                               : InterconnectStatus::EndedThere);
    }
    followInvitation();
    Q_EMIT changed();
    // A reload asks for the state only because it is not known yet; a fetch already on its way
    // answers that, and asking again would only fetch the same state twice.
    if (m_cloudStateKnown || !isConnectionUsable(QStringLiteral("sync")))
        schedulePublishIfReady();
    else if (!m_fetchInFlight)
        fetchState();
    recheckHeldEvents(serial);
    if (m_selectedConnectionId.isEmpty()) {
        // Once a co-edit ended, a connection still listed as active is a leftover that nobody asked
        // for; only one the other side has just accepted (an invitation of this copy) is taken up.
        const auto asked = [&](const QString& id) {
            if (!m_coEditEnded || id == invited)
                return true;
            for (const QJsonValue& value : listedBefore) {
                if (text(value.toObject(), "id") == id)
                    return text(value.toObject(), "status") == QLatin1String("pending");
            }
            return false;
        };
        for (const QJsonValue& value : std::as_const(m_connections)) {
            const QJsonObject connection = value.toObject();
            if (text(connection, "status") == QLatin1String("active") && asked(text(connection, "id"))) {
                selectConnection(text(connection, "id"));
                break;
            }
        }
        if (m_selectedConnectionId.isEmpty())
            return;
    }
    if (!isConnectionUsable(QString())) {
        m_devices = {};
        m_publishTimer.stop();
    }
}

bool InterconnectController::listedAsExpected(const QJsonObject& expected) const
{
    const QString id = text(expected, "id");
    if (!isCanonicalUuid(id))
        return false;
    for (const QJsonValue& value : m_listedConnections) {
        const QJsonObject connection = value.toObject();
        if (text(connection, "id") != id)
            continue;
        bool compared = false;
        for (const char* field : kComparedConnectionFields) {
            const QJsonValue wanted = expected.value(QLatin1String(field));
            if (wanted.isUndefined())
                continue;
            if (connection.value(QLatin1String(field)) != wanted)
                return false;
            compared = true;
        }
        return compared;
    }
    return false;
}

QJsonObject InterconnectController::editorChangeOf(const QString& connectionId, const QJsonObject& source)
{
    QJsonObject expected{{QStringLiteral("id"), connectionId}};
    for (const char* field : {"editor_endpoint_id", "epoch"}) {
        if (source.contains(QLatin1String(field)))
            expected.insert(QLatin1String(field), source.value(QLatin1String(field)));
    }
    return expected;
}

void InterconnectController::reloadForChange(const QJsonObject& expected)
{
    if (m_endpointId.isEmpty() || listedAsExpected(expected))
        return;
    if (m_reloadNeeds.size() >= kMaxReloadNeeds) {
        // The newest change then waits for any reload sent from now on, which covers the dropped
        // older ones as well.
        m_reloadNeeds.removeFirst();
        m_reloadNeeds.append(ReloadNeed{m_refreshSerial, {}});
    } else {
        m_reloadNeeds.append(ReloadNeed{m_refreshSerial, expected});
    }
    if (!m_reloadTimer.isActive())
        m_reloadTimer.start();
}

void InterconnectController::settleReloadNeeds(quint64 serial, bool answered)
{
    // A reload sent after a change lists it; a failed one shows its error, and the heartbeat's
    // reload comes later anyway.
    m_reloadNeeds.removeIf([this, serial, answered](const ReloadNeed& need) {
        return need.serial < serial || (answered && listedAsExpected(need.expected));
    });
    if (m_reloadNeeds.isEmpty())
        m_reloadTimer.stop();
}

void InterconnectController::reloadDue()
{
    if (m_reloadNeeds.isEmpty())
        return;
    quint64 oldest = m_reloadNeeds.first().serial;
    for (const ReloadNeed& need : std::as_const(m_reloadNeeds))
        oldest = std::min(oldest, need.serial);
    // A reload sent after the changes is on its way; its answer settles them.
    if (m_refreshing && m_refreshSerial > oldest)
        return;
    refresh();
}

void InterconnectController::schedulePublishIfReady()
{
    if (isLocalEditor() && m_syncReady && !m_syncPaused && m_publishDirty)
        schedulePublish();
}

void InterconnectController::markEndedHere()
{
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        QJsonObject connection = m_connections.at(i).toObject();
        const QString status = text(connection, "status");
        if (!m_endedHere.contains(text(connection, "id")) ||
            (status != QLatin1String("active") && status != QLatin1String("pending")))
            continue;
        connection.insert(QStringLiteral("status"), QStringLiteral("closed"));
        connection.insert(QStringLiteral("usable"), false);
        m_connections.replace(i, connection);
    }
}

void InterconnectController::followInvitation()
{
    if (m_invitedConnectionId.isEmpty())
        return;
    QString status;
    for (const QJsonValue& value : std::as_const(m_connections)) {
        if (text(value.toObject(), "id") == m_invitedConnectionId) {
            status = text(value.toObject(), "status");
            break;
        }
    }
    if (status.isEmpty() || status == QLatin1String("pending"))
        return;
    // The invitation was decided: "sent, waiting" gives way to the answer, unless the status line
    // has moved on meanwhile.
    const QString answered = m_invitedConnectionId;
    m_invitedConnectionId.clear();
    // The other side accepted: the connection is taken up unless another one is in use.
    if (status == QLatin1String("active") && m_selectedConnectionId.isEmpty())
        selectConnection(answered);
    if (m_status.status != InterconnectStatus::InvitationSent)
        return;
    setStatus(status == QLatin1String("active") ? InterconnectStatus::InvitationAccepted
                                                : InterconnectStatus::InvitationDeclined);
}

void InterconnectController::selectConnection(const QString& id)
{
    // A connection this end ended stays ended, whatever a list that left before the end still says.
    if (!isCanonicalUuid(id) || id == m_selectedConnectionId || m_endedHere.contains(id))
        return;
    if (m_lanSync->isTransportEngaged() && isLocalEditor()) {
        m_cloudRestorePending = true;
        m_publishDirty = true;
        schedulePublish();
        setStatus(InterconnectStatus::RestoreBeforeSwitch);
        return;
    }
    ++m_connectionGeneration;
    m_selectedConnectionId = id;
    m_cloudState = {};
    m_devices = {};
    m_cloudStateKnown = false;
    m_publishBackoffMs = 1000;
    m_publishNotBefore = 0;
    m_refetchRequested = false;
    m_fetchInFlight = false;
    const QJsonObject connection = currentConnection();
    const bool editor = isLocalEditor();
    m_syncReady = editor && connection.value(QStringLiteral("epoch")).toInt() == 1;
    m_lanSync->setConnection(text(connection, "status") == QLatin1String("active") ? id : QString(), editor);
    m_lastPublishedState = {};
    m_cloudRestorePending = false;
    m_publishDirty = m_syncReady;
    m_revision = 0;
    m_epoch = connection.value(QStringLiteral("epoch")).toInt(0);
    Q_EMIT changed();
    fetchState();
}

void InterconnectController::expireDevices()
{
    if (m_devices.isEmpty() || QDateTime::currentMSecsSinceEpoch() < m_devicesExpireAt)
        return;
    m_devices = {};
    Q_EMIT changed();
}

// ---- state fetch ---------------------------------------------------------------------------

void InterconnectController::fetchState()
{
    if (m_lanSync->isTransportEngaged()) {
        if (m_lanSync->isEnabled())
            m_lanSync->negotiate();
        return;
    }
    const QJsonObject connection = currentConnection();
    if (m_endpointId.isEmpty() || text(connection, "status") != QLatin1String("active") ||
        !hasScope(connection, QStringLiteral("sync")))
        return;
    if (m_fetchInFlight) {
        m_refetchRequested = true;
        m_refetchExpectation = {};
        return;
    }
    m_fetchInFlight = true;
    m_refetchRequested = false;
    m_refetchExpectation = {};
    const QString id = m_selectedConnectionId;
    const quint64 generation = m_connectionGeneration;
    request(QByteArrayLiteral("GET"), connectionPath(id) + QStringLiteral("state/"), {},
            [this, id, generation](const CloudResponse& response) { onStateFetched(response, id, generation); });
}

namespace {

// Whether `state` is at least as new as the change `expected` describes: a later epoch, or the same
// epoch with the same editor and at least its revision.
bool stateCovers(const QJsonObject& state, const QJsonObject& expected)
{
    const qint64 epoch = state.value(QStringLiteral("epoch")).toInteger(-1);
    const qint64 wanted = expected.value(QStringLiteral("epoch")).toInteger(-1);
    if (epoch != wanted)
        return epoch > wanted;
    const QJsonValue editor = expected.value(QStringLiteral("editor_endpoint_id"));
    if (editor.isString() && state.value(QStringLiteral("editor_endpoint_id")) != editor)
        return false;
    return state.value(QStringLiteral("revision")).toInteger(0) >=
           expected.value(QStringLiteral("revision")).toInteger(0);
}

} // namespace

void InterconnectController::fetchStateFor(const QJsonObject& expected)
{
    if (!expected.value(QStringLiteral("epoch")).isDouble() || m_lanSync->isTransportEngaged()) {
        fetchState();
        return;
    }
    if (m_cloudStateKnown && !m_fetchInFlight && stateCovers(m_cloudState, expected))
        return;
    if (!m_fetchInFlight) {
        fetchState();
        return;
    }
    // The running fetch may have left before the change; what it brings decides whether another
    // one is needed. A plain request for a fetch already waiting stays as it is.
    if (!m_refetchRequested || !m_refetchExpectation.isEmpty()) {
        m_refetchRequested = true;
        m_refetchExpectation = expected;
    }
}

void InterconnectController::onStateFetched(const CloudResponse& response, const QString& connectionId,
                                            quint64 generation)
{
    if (generation != m_connectionGeneration || connectionId != m_selectedConnectionId)
        return;
    m_fetchInFlight = false;
    if (m_lanSync->isTransportEngaged())
        return;
    if (!response.ok()) {
        if (response.status == 409 && text(response.body, "code") == QLatin1String("direct_resync_required")) {
            if (m_lanSync->isEnabled())
                m_lanSync->negotiate();
        } else {
            handleError(response);
        }
        // A fetch asked for while this one ran answers a newer change; a failure of the older one
        // must not swallow it.
        scheduleRefetch();
        return;
    }
    m_cloudState = response.body;
    m_revision = m_cloudState.value(QStringLiteral("revision")).toInt(0);
    m_epoch = m_cloudState.value(QStringLiteral("epoch")).toInt(0);
    m_cloudStateKnown = true;
    m_lanSync->adoptCloudState(m_cloudState);
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        QJsonObject connection = m_connections.at(i).toObject();
        if (text(connection, "id") != connectionId)
            continue;
        connection.insert(QStringLiteral("editor_endpoint_id"),
                          m_cloudState.value(QStringLiteral("editor_endpoint_id")));
        connection.insert(QStringLiteral("epoch"), m_epoch);
        m_connections.replace(i, connection);
        break;
    }
    if (m_refetchRequested && !m_refetchExpectation.isEmpty() && stateCovers(m_cloudState, m_refetchExpectation)) {
        m_refetchRequested = false;
        m_refetchExpectation = {};
    }
    if (!(isLocalEditor() && m_syncReady && !m_syncPaused))
        Q_EMIT remoteProjectChanged(m_cloudState);
    else if (m_documentSource && m_publishDirty)
        schedulePublish();
    Q_EMIT changed();
    scheduleRefetch();
}

void InterconnectController::scheduleRefetch()
{
    if (!m_refetchRequested)
        return;
    const quint64 current = m_connectionGeneration;
    QTimer::singleShot(0, this, [this, current] {
        if (current == m_connectionGeneration)
            fetchState();
    });
}

void InterconnectController::requestRoutePoll()
{
    if (m_routePollTimer.isActive())
        return;
    const qint64 since = nowMs() - m_lastRoutePollMs;
    if (m_lastRoutePollMs >= 0 && since >= 0 && since < LanSyncController::RoutePollMs) {
        m_routePollTimer.start(int(LanSyncController::RoutePollMs - since));
        return;
    }
    pollRoute();
}

void InterconnectController::pollRoute()
{
    if (m_selectedConnectionId.isEmpty() || !m_lanSync->isEnabled())
        return;
    m_lastRoutePollMs = nowMs();
    m_lanSync->negotiate();
}

// ---- event stream --------------------------------------------------------------------------

void InterconnectController::catchUp()
{
    run(driveLink().catchUp(nowMs()));
}

void InterconnectController::requestPage(const QString& cursor)
{
    request(
        QByteArrayLiteral("GET"),
        QStringLiteral("endpoints/") + m_endpointId + QStringLiteral("/events/?after_seq=") + cursor +
            QStringLiteral("&limit=") + QString::number(kCatchUpPageLimit),
        {}, [this, cursor](const CloudResponse& response) { onCatchUpPage(response, cursor); },
        [](CloudResponse& reply) {
            // A page holding more than was asked for is malformed. It is refused here, on the
            // worker, so that the GUI thread never has to free it: nothing of it is handled, the
            // cursor stays and the page is asked for again after the back-off.
            if (reply.ok() && reply.body.value(QStringLiteral("results")).toArray().size() > kCatchUpPageLimit)
                reply = CloudResponse{0, {}, QString()};
        });
}

void InterconnectController::onCatchUpPage(const CloudResponse& response, const QString& askedCursor)
{
    if (!response.ok()) {
        const QJsonValue fresh = response.body.value(QStringLiteral("fresh_cursor"));
        quint64 freshValue = 0;
        if (response.status == 410 && text(response.body, "code") == QLatin1String("resync_required") &&
            fresh.isString()) {
            bool ok = false;
            freshValue = fresh.toString().toULongLong(&ok, 10);
            if (ok) {
                run(driveLink().pageFailed(QString::number(freshValue), nowMs()));
                return;
            }
        }
        handleError(response);
        if (m_endpointId.isEmpty())
            return;
        // The status a failed catch-up showed is taken back once a retry reaches the end.
        m_status.catchUpFailure = true;
        run(driveLink().pageFailed(QString(), nowMs()));
        return;
    }
    const QJsonArray results = response.body.value(QStringLiteral("results")).toArray();
    InterconnectLink::Page page;
    page.asked = askedCursor;
    page.seqs.reserve(results.size());
    for (const QJsonValue& value : results) {
        quint64 seq = 0;
        if (!parseCanonicalSequence(value.toObject().value(QStringLiteral("seq")).toString(), &seq))
            seq = 0;
        page.seqs.append(seq);
    }
    page.more = response.body.value(QStringLiteral("more")).toBool(false);
    const QJsonValue next = response.body.value(QStringLiteral("next_seq"));
    page.next = next.isString() ? next.toString() : next.isDouble() ? QString::number(next.toInteger()) : QString();
    run(driveLink().pageReceived(page, nowMs()), &results);
}

void InterconnectController::reloadLinkLoss(quint64 givenUp)
{
    if (givenUp > 0)
        qWarning("interconnect: %llu event numbers counted as handled unseen, to keep the record of handled "
                 "events bounded; lists and state are reloaded instead",
                 static_cast<unsigned long long>(givenUp));
    m_cloudStateKnown = false;
    refresh();
    fetchState();
    if (givenUp > 0)
        Q_EMIT contactListChanged();
}

void InterconnectController::handleEvent(const QJsonObject& envelope)
{
    const QJsonValue seqValue = envelope.value(QStringLiteral("seq"));
    quint64 seq = 0;
    if (!seqValue.isString() || !parseCanonicalSequence(seqValue.toString(), &seq))
        return;
    run(driveLink().liveEvent(seq, nowMs()), nullptr, &envelope);
}

void InterconnectController::dispatchEnvelope(const QJsonObject& envelope)
{
    dispatchEvent(text(envelope, "type"), envelope.value(QStringLiteral("payload")).toObject(),
                  text(envelope, "connection_id"));
}

int InterconnectController::checkConnectionEvent(const QString& type, const QJsonObject& payload,
                                                 const QString& connectionId) const
{
    if (!isCanonicalUuid(connectionId))
        return 0;
    QJsonObject connection;
    for (const QJsonValue& value : m_connections) {
        if (text(value.toObject(), "id") == connectionId) {
            connection = value.toObject();
            break;
        }
    }
    if (connection.isEmpty())
        return -1;
    if (type == QLatin1String("command.result"))
        return 1;
    const bool offer = type == QLatin1String("file.offered");
    if (text(connection, "status") != QLatin1String("active") ||
        !hasScope(connection, offer ? QStringLiteral("file") : QStringLiteral("message")))
        return 0;
    if (payload.contains(QStringLiteral("endpoint_id"))) {
        const QString sender = text(payload, "endpoint_id");
        const bool end =
            sender == text(connection, "source_endpoint_id") || sender == text(connection, "target_endpoint_id");
        if (!isCanonicalUuid(sender) || !end || (offer && sender == m_endpointId))
            return 0;
    }
    if (offer) {
        if (!isCanonicalUuid(text(payload, "command_id")))
            return 0;
        const QString referenced =
            payload.value(QStringLiteral("reference")).toObject().value(QStringLiteral("connection_id")).toString();
        if (!referenced.isEmpty() && referenced != connectionId)
            return 0;
    }
    return 1;
}

void InterconnectController::recheckHeldEvents(quint64 serial)
{
    // Only a list asked for after an event arrived can tell whether its connection exists; events
    // that wait for a later reload stay held.
    QList<HeldEvent> due;
    QList<HeldEvent> later;
    for (HeldEvent& event : m_heldEvents)
        (event.refreshSerial <= serial ? due : later).append(std::move(event));
    m_heldEvents = std::move(later);
    for (const HeldEvent& event : std::as_const(due)) {
        if (checkConnectionEvent(event.type, event.payload, event.connectionId) == 1)
            dispatchEvent(event.type, event.payload, event.connectionId);
    }
}

void InterconnectController::dropHeldEvents(quint64 serial)
{
    m_heldEvents.removeIf([serial](const HeldEvent& event) { return event.refreshSerial <= serial; });
}

void InterconnectController::dispatchEvent(const QString& type, const QJsonObject& payload, const QString& connectionId)
{
    const bool selected = !connectionId.isEmpty() && connectionId == m_selectedConnectionId;
    if (type == QLatin1String("message.created") || type == QLatin1String("file.offered") ||
        type == QLatin1String("command.result")) {
        const int verdict = checkConnectionEvent(type, payload, connectionId);
        if (verdict < 0) {
            // The reload that refresh() starts (or queues behind a running one) gets the next serial.
            if (m_heldEvents.size() < kMaxHeldEvents)
                m_heldEvents.append({type, payload, connectionId, m_refreshSerial + 1});
            refresh();
            return;
        }
        if (verdict == 0)
            return;
        if (type == QLatin1String("message.created")) {
            Q_EMIT messageReceived(connectionId, payload);
        } else if (type == QLatin1String("file.offered")) {
            Q_EMIT fileOffered(connectionId, payload);
        } else {
            QJsonObject result = payload;
            result.insert(QStringLiteral("connection_id"), connectionId);
            Q_EMIT commandResult(result);
        }
    } else if (type == QLatin1String("invitation.created")) {
        // Every listener decides for itself whether an invitation concerns it (the prompt takes only
        // pending ones for this endpoint), so each event reaches them all.
        reloadForChange(payload);
        Q_EMIT invitationReceived(payload);
    } else if (type == QLatin1String("device.changed")) {
        if (!selected)
            return;
        m_devices = payload.value(QStringLiteral("devices")).toArray();
        const qint64 seconds = std::clamp<qint64>(payload.value(QStringLiteral("expires_in")).toInteger(0), 0, 90);
        m_devicesExpireAt = QDateTime::currentMSecsSinceEpoch() + seconds * 1000;
        Q_EMIT changed();
    } else if (type == QLatin1String("state.changed")) {
        if (selected)
            fetchState();
    } else if (type == QLatin1String("transport.changed") || type == QLatin1String("transport.offered")) {
        if (selected)
            requestRoutePoll();
    } else if (type == QLatin1String("editor.changed")) {
        m_publishTimer.stop();
        if (selected) {
            m_syncReady = false;
            m_publishDirty = false;
            fetchStateFor(payload);
        }
        reloadForChange(editorChangeOf(connectionId, payload));
    } else if (type == QLatin1String("contacts.changed")) {
        Q_EMIT contactListChanged();
    } else if (type == QLatin1String("contacts.message.created") || type == QLatin1String("contacts.messages.read")) {
        Q_EMIT contactListChanged();
        Q_EMIT contactMessagesChanged(qlonglong(payload.value(QStringLiteral("peer_user_id")).toInteger(0)));
    } else if (type == QLatin1String("connection.changed")) {
        QJsonObject expected = payload;
        if (!expected.contains(QStringLiteral("id")))
            expected.insert(QStringLiteral("id"), connectionId);
        reloadForChange(text(expected, "id") == connectionId ? expected : QJsonObject());
    } else if (type == QLatin1String("endpoint.changed")) {
        reloadForChange();
        Q_EMIT contactListChanged();
    }
}

} // namespace orvane
