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
constexpr qsizetype kCatchUpPageLimit = 100;
// The least time between two pages of one catch-up: a service that keeps answering "more" with a
// moving cursor is asked ten times a second, not as fast as it answers (55 a second on loopback),
// while a backlog of 5,000 events still arrives within five seconds.
constexpr qint64 kCatchUpPageGapMs = 100;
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

// The cursor's number; a text that does not parse counts as 0.
quint64 cursorValue(const QString& cursor)
{
    bool ok = false;
    const quint64 value = cursor.toULongLong(&ok, 10);
    return ok ? value : 0;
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
    if (!m_socketOnline)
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
    if (!m_socketOnline)
        connectTransport();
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
        setStatus(m_endedHere.contains(m_selectedConnectionId) ? tr("你已结束连接，作品同步已停止。")
                                                               : tr("对方已结束连接，作品同步已停止。"));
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
    if (m_statusText != tr("连接邀请已发送，等待对方确认。"))
        return;
    setStatus(status == QLatin1String("active") ? tr("对方已同意连接。") : tr("对方未接受连接邀请。"));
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
        setStatus(tr("请先恢复最新工程到 Cloud，再切换连接。"));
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
    // A next page already waiting for its turn goes when it is due.
    if (m_catchUpInFlight || m_endpointId.isEmpty() || m_catchUpPageTimer.isActive())
        return;
    if (!m_catchUpOwed) {
        m_catchUpOwed = true;
        m_liveCursor = 0;
        // The link proves healthy only once this catch-up reached the end.
        m_linkHealthyTimer.stop();
    }
    if (m_catchUpCursor.isEmpty() || !m_catchUpRunTime.isValid()) {
        m_catchUpRunPages = 0;
        m_catchUpRunTime.start();
    }
    m_catchUpInFlight = true;
    m_lastCatchUpPage.start();
    const QString cursor = m_catchUpCursor.isEmpty() ? m_eventCursor : m_catchUpCursor;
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
    m_catchUpInFlight = false;
    if (!response.ok()) {
        m_catchUpCursor.clear();
        quint64 fresh = 0;
        const QJsonValue freshValue = response.body.value(QStringLiteral("fresh_cursor"));
        bool freshOk = false;
        if (freshValue.isString())
            fresh = freshValue.toString().toULongLong(&freshOk, 10);
        m_catchUpRunTime.invalidate();
        if (response.status == 410 && text(response.body, "code") == QLatin1String("resync_required") && freshOk) {
            // The service no longer holds what was owed: the stream starts again at its cursor.
            m_catchUpOwed = false;
            m_catchUpBeforeSocket = false;
            m_liveCursor = 0;
            m_catchUpFailureStatus.clear();
            m_eventCursor = QString::number(fresh);
            m_seenSequences.clear();
            m_cloudStateKnown = false;
            refresh();
            fetchState();
            m_eventSocket->abort();
            connectTransport();
            return;
        }
        handleError(response);
        if (m_endpointId.isEmpty())
            return;
        m_catchUpFailureStatus = m_statusText;
        // Still owed: asked for again after the back-off while the socket stays up, or by the hello
        // of the socket the back-off opens once it went down. A catch-up that was to go before the
        // socket after a close with 4410 ran after that back-off already: the socket need not wait
        // for it to succeed, its hello asks for another one.
        if (std::exchange(m_catchUpBeforeSocket, false) && !m_socketOnline && !m_reconnectTimer.isActive())
            connectTransport();
        else if (accountId() > 0)
            scheduleReconnect();
        return;
    }
    const QString cursorBefore = m_eventCursor;
    quint64 highest = 0;
    for (const QJsonValue& value : response.body.value(QStringLiteral("results")).toArray()) {
        const QJsonObject envelope = value.toObject();
        quint64 seq = 0;
        if (parseCanonicalSequence(envelope.value(QStringLiteral("seq")).toString(), &seq))
            highest = std::max(highest, seq);
        handleEvent(envelope, false);
    }
    if (m_endpointId.isEmpty())
        return;
    bool more = response.body.value(QStringLiteral("more")).toBool(false);
    const QJsonValue next = response.body.value(QStringLiteral("next_seq"));
    const QString nextText = next.isString()   ? next.toString()
                             : next.isDouble() ? QString::number(next.toInteger())
                                               : QString();
    // A page that moves neither the cursor nor the next position would be asked for again and
    // again; it ends the catch-up instead.
    if (more && m_eventCursor == cursorBefore && (nextText.isEmpty() || nextText == askedCursor))
        more = false;
    // The page holds every event after the cursor it was asked with up to where the next one
    // starts (or, the last page, up to its highest): numbers between them that it did not bring do
    // not exist, so the holes live events left there close.
    quint64 nextValue = 0;
    const quint64 reached = more && parseCanonicalSequence(nextText, &nextValue) ? nextValue : highest;
    const quint64 asked = cursorValue(askedCursor);
    if (reached > asked)
        m_seenSequences.settle(asked + 1, reached);
    while (m_seenSequences.isOverBound())
        giveUpLowestSequenceHole();
    if (more) {
        m_catchUpCursor = nextText;
        ++m_catchUpRunPages;
        if (m_catchUpRunPages >= m_catchUpRunPageBound || m_catchUpRunTime.elapsed() >= MaxCatchUpRunMs) {
            abandonCatchUpRun();
            return;
        }
        const qint64 since = m_lastCatchUpPage.elapsed();
        m_catchUpPageTimer.start(int(std::clamp<qint64>(kCatchUpPageGapMs - since, 0, kCatchUpPageGapMs)));
        return;
    }
    finishCatchUp();
    // After a close with 4410 the socket opens the moment the catch-up has ended: a live event must
    // not wait for a back-off the service's closes grew. A catch-up that was under way when the
    // socket went down while the back-off runs leaves the socket to it.
    if (!m_socketOnline && accountId() > 0 && !m_reconnectTimer.isActive()) {
        m_catchUpBeforeSocket = false;
        connectTransport();
    }
}

void InterconnectController::abandonCatchUpRun()
{
    // The service keeps saying "more" beyond any backlog it should hold: paging on would ask it ten
    // times a second for as long as it goes on. The catch-up stays owed and goes on from where it
    // stopped after the back-off; until one reaches the end the link does not count as healthy.
    m_catchUpRunTime.invalidate();
    m_catchUpBeforeSocket = false;
    setStatus(tr("互连服务没有正常响应，稍后重试。"));
    m_catchUpFailureStatus = m_statusText;
    if (accountId() > 0)
        scheduleReconnect();
}

quint64 InterconnectController::catchUpPosition() const
{
    return std::max(cursorValue(m_eventCursor), cursorValue(m_catchUpCursor));
}

void InterconnectController::giveUpLowestSequenceHole()
{
    const quint64 given = m_seenSequences.giveUpLowestHole();
    if (given == 0)
        return;
    m_givenUpSequences += given;
    // One reload for all the holes given up in a burst.
    if (m_givenUpUnreported == 0) {
        const quint64 generation = m_sessionGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_sessionGeneration)
                reloadGivenUp();
        });
    }
    m_givenUpUnreported += given;
}

void InterconnectController::reloadGivenUp()
{
    if (m_givenUpUnreported == 0)
        return;
    qWarning("interconnect: %llu event numbers counted as handled unseen, to keep the record of handled "
             "events bounded; lists and state are reloaded instead",
             static_cast<unsigned long long>(m_givenUpUnreported));
    m_givenUpUnreported = 0;
    m_cloudStateKnown = false;
    refresh();
    fetchState();
    Q_EMIT contactListChanged();
}

void InterconnectController::finishCatchUp()
{
    m_catchUpCursor.clear();
    m_catchUpOwed = false;
    if (m_liveCursor > cursorValue(m_eventCursor))
        m_eventCursor = QString::number(m_liveCursor);
    m_liveCursor = 0;
    if (!m_catchUpFailureStatus.isEmpty() && m_statusText == m_catchUpFailureStatus && m_socketOnline)
        setStatus(tr("互连服务已连接。"));
    m_catchUpFailureStatus.clear();
    if (m_socketOnline)
        m_linkHealthyTimer.start();
}

void InterconnectController::handleEvent(const QJsonObject& envelope, bool live)
{
    const QJsonValue seqValue = envelope.value(QStringLiteral("seq"));
    const QString seqText = seqValue.isString() ? seqValue.toString() : QString();
    quint64 seq = 0;
    if (!parseCanonicalSequence(seqText, &seq) || seq == 0 || m_seenSequences.contains(seq))
        return;
    if (m_seenSequences.wouldGrow(seq)) {
        // No room for another hole. A live event ahead of an owed catch-up is left to it: the
        // service still holds it, and handled in the catch-up's order it costs no hole. Anything
        // else makes room at the lowest hole, which nothing owes any more.
        if (live && m_catchUpOwed && seq > catchUpPosition())
            return;
        giveUpLowestSequenceHole();
    }
    m_seenSequences.insert(seq);
    if (live && m_catchUpOwed) {
        // The cursor stays where the catch-up owes events, so that neither its next page nor the
        // next socket skips them; it moves on when the catch-up ends.
        m_liveCursor = std::max(m_liveCursor, seq);
    } else if (seq > cursorValue(m_eventCursor)) {
        m_eventCursor = seqText;
    }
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
