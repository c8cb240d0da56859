// The interconnect service double: the brokering of a direct LAN channel ("lan-sync1") between the two
// ends of a connection. The editor offers a channel to a candidate the other end advertised, the other
// end has the dialler's ticket confirmed, the lease runs from that confirmation (or the last renewal),
// and the editor hands the latest state back to the cloud relay when the channel ends.
#include "InterconnectServiceDouble.h"
#include "InterconnectServiceDoubleSupport.h"

#include <QJsonArray>
#include <algorithm>

namespace orvane::test {

using namespace servicedouble;

// Takes the lock itself, as lanVerifications() does. The request methods below read and change the
// same members without locking.
void InterconnectServiceDouble::enableLanTransport(const LanTransport& transport)
{
    QMutexLocker locker(&m_mutex);
    m_lan = transport;
}

// Counts accepted tickets, not attempts: the number rises only after "verify" has passed its
// checks.
int InterconnectServiceDouble::lanVerifications() const
{
    QMutexLocker locker(&m_mutex);
    return m_lanVerifications;
}

// Replaces the endpoint's whole list, so a missing or empty "candidates" clears it. Ids are the
// endpoint id plus the position: two candidates from "ep" become "ep-0" and "ep-1", and the next
// advertisement uses the same ids again.
InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::advertiseLan(const QString& endpointId,
                                                                                 const QJsonObject& body)
{
    QJsonArray stored;
    int index = 0;
    for (const QJsonValue& value : body.value(QStringLiteral("candidates")).toArray()) {
        QJsonObject candidate = value.toObject();
        // These inserts overwrite whatever the sender put under the same keys. "offer" looks a
        // candidate up by this id.
        candidate.insert(QStringLiteral("id"), QStringLiteral("%1-%2").arg(endpointId).arg(index++));
        candidate.insert(QStringLiteral("endpoint_id"), endpointId);
        candidate.insert(QStringLiteral("path"), QStringLiteral("/lan/v1/sync/"));
        candidate.insert(QStringLiteral("protocol"), QStringLiteral("wss"));
        stored.append(candidate);
    }
    m_lanCandidates.insert(endpointId, stored);
    return Reply::json(200, {});
}

// The route as the ends read it; a lease that ran out turns the transport "expired" here.
QJsonObject InterconnectServiceDouble::routeView(const QString& connectionId)
{
    // Reading can write: a connection without a transport gets a default entry here, and an expiry
    // found below is stored. Uses m_lan, so enableLanTransport() has to come first.
    Transport& transport = m_transports[connectionId];
    const qint64 leaseMs = qint64(m_lan->leaseSeconds) * 1000;
    // No timer ends a lease; it is noticed when somebody asks. With a lease of 30 s the transport
    // is still active at 29999 ms and expired at 30000 ms.
    if (transport.status == QLatin1String("active") && transport.lease.isValid() &&
        transport.lease.elapsed() >= leaseMs)
        transport.status = QStringLiteral("expired");
    const State state = m_states.value(connectionId);
    // Before the first offer the figures are those of the current state. Afterwards they are the
    // ones fixed at the offer, even once the channel has ended, because the transport keeps its
    // id.
    QJsonObject route{
        {QStringLiteral("status"), transport.status},
        {QStringLiteral("epoch"), transport.id.isEmpty() ? state.epoch : transport.epoch},
        {QStringLiteral("workspace_id"), transport.id.isEmpty() ? state.workspaceId : transport.workspaceId},
        {QStringLiteral("base_revision"), transport.id.isEmpty() ? state.revision : transport.baseRevision}};
    if (!transport.id.isEmpty())
        route.insert(QStringLiteral("transport_id"), transport.id);
    // Elapsed time is cut to whole seconds, so the remainder is rounded up: 1500 ms into a 30 s
    // lease this says 29. The clamp keeps it from going negative if the lease runs out after the
    // check above.
    if (transport.status == QLatin1String("active"))
        route.insert(QStringLiteral("expires_in"),
                     std::max<qint64>(0, m_lan->leaseSeconds - transport.lease.elapsed() / 1000));
    return route;
}

InterconnectServiceDouble::LoopbackReply
InterconnectServiceDouble::transportRoute(const QString& connectionId, qint64 account, const QByteArray& method,
                                          const QString& action, const QJsonObject& body)
{
    // An unknown connection yields an empty object, whose missing status is refused with the same
    // 403.
    const QJsonObject connection = m_connections.value(connectionId);
    if (str(connection, "status") != QLatin1String("active") ||
        !connection.value(QStringLiteral("scopes")).toArray().contains(QStringLiteral("sync")))
        return detail(403, QStringLiteral("sync not permitted"));
    if (action.isEmpty() && method == "GET") {
        QJsonArray candidates;
        // Both ends' candidates are listed, the reader's own included; "endpoint_id" tells them
        // apart.
        for (const char* end : {"source_endpoint_id", "target_endpoint_id"}) {
            for (const QJsonValue& candidate : m_lanCandidates.value(str(connection, end)))
                candidates.append(candidate);
        }
        return Reply::json(200, {{QStringLiteral("protocol"), QStringLiteral("lan-sync1")},
                                 {QStringLiteral("route"), routeView(connectionId)},
                                 {QStringLiteral("candidates"), candidates}});
    }
    if (method != "POST")
        return detail(404, QStringLiteral("no route"));
    const QString sender = str(body, "endpoint_id");
    // The sender is only what the body claims, so the account must own that endpoint and the
    // endpoint must belong to this connection.
    if (!ownsEndpoint(account, sender) || !isEnd(connection, sender))
        return detail(403, QStringLiteral("not an end of this connection"));
    // A reference, not a copy: routeView() may change the status of this same entry during the
    // calls below.
    Transport& transport = m_transports[connectionId];
    const State& state = m_states[connectionId];

    if (action == QLatin1String("offer")) {
        if (str(connection, "editor_endpoint_id") != sender)
            return detail(403, QStringLiteral("only the editor offers"));
        const QString peer = peerOf(connection, sender);
        const QJsonArray candidates = m_lanCandidates.value(peer);
        // Only the peer's candidates count, so an editor naming one of its own gets the 404.
        const bool known = std::any_of(candidates.begin(), candidates.end(), [&body](const QJsonValue& candidate) {
            return candidate.toObject().value(QStringLiteral("id")) == body.value(QStringLiteral("candidate_id"));
        });
        if (!known)
            return detail(404, QStringLiteral("no such candidate"));
        // A missing number reads as -1, which keeps it from passing for epoch or revision 0. An
        // offer based on revision 4 while the state is at 5 gets the conflict.
        if (body.value(QStringLiteral("epoch")).toInt(-1) != state.epoch ||
            body.value(QStringLiteral("base_revision")).toInt(-1) != state.revision ||
            str(body, "workspace_id") != state.workspaceId)
            return detail(409, QStringLiteral("a newer state exists"), QStringLiteral("revision_conflict"));
        // A new offer drops the earlier transport whatever its status; renewing or falling back
        // with the old id is then refused.
        transport = Transport{};
        transport.id = newId();
        transport.status = QStringLiteral("offered");
        transport.ticket = QStringLiteral("ticket-") + newId();
        transport.dialler = sender;
        transport.listener = peer;
        transport.baseRevision = state.revision;
        transport.epoch = state.epoch;
        transport.workspaceId = state.workspaceId;
        // The push names the transport but not the ticket, which goes only into the dialler's
        // reply. The listener has to get it from the dialler before it can verify.
        push(peer, QStringLiteral("transport.offered"), {{QStringLiteral("transport_id"), transport.id}}, connectionId);
        QJsonObject reply = routeView(connectionId);
        reply.insert(QStringLiteral("ticket"), transport.ticket);
        return Reply::json(201, reply);
    }
    if (action == QLatin1String("verify")) {
        // A ticket works once: success moves the status on from "offered", so a repeat is refused.
        if (sender != transport.listener || transport.status != QLatin1String("offered") ||
            str(body, "ticket") != transport.ticket)
            return detail(403, QStringLiteral("ticket refused"));
        transport.ticket.clear();
        // Status and lease are set before routeView() so that the reply shows an active route with
        // its "expires_in".
        transport.status = QStringLiteral("active");
        transport.lease.start();
        ++m_lanVerifications;
        QJsonObject reply = routeView(connectionId);
        reply.insert(QStringLiteral("listener_endpoint_id"), transport.listener);
        reply.insert(QStringLiteral("references"), stateView(connectionId).value(QStringLiteral("references")));
        return Reply::json(200, reply);
    }
    if (action == QLatin1String("renew")) {
        if (str(body, "transport_id") != transport.id)
            return detail(404, QStringLiteral("no such transport"));
        // Asked through routeView() because the stored status may still say "active" after the
        // lease has run out. An expired lease cannot be renewed; it takes a new offer.
        if (routeView(connectionId).value(QStringLiteral("status")) != QJsonValue(QStringLiteral("active")))
            return detail(410, QStringLiteral("the lease is over"));
        // The lease is left alone here and keeps running from its last start.
        if (m_lan->renewalsFail)
            return detail(503, QStringLiteral("service unavailable"));
        if (m_lan->renewalsEndTheLease) {
            // Built before the status changes, so the reply still says "active" but with 0 seconds
            // left. The next renewal gets the 410.
            QJsonObject reply = routeView(connectionId);
            reply.insert(QStringLiteral("expires_in"), 0);
            transport.status = QStringLiteral("expired");
            return Reply::json(200, reply);
        }
        // Restarts the full term instead of adding to it: a 30 s lease renewed after 20 s ends 50
        // s after it first began.
        transport.lease.start();
        return Reply::json(200, routeView(connectionId));
    }
    if (action == QLatin1String("fallback"))
        return fallbackToCloud(connectionId, account, body);
    return detail(404, QStringLiteral("no route"));
}

// The editor hands the channel's latest state to the relay: it becomes the next revision, the other end
// is told to fetch it, and the transport is over.
InterconnectServiceDouble::LoopbackReply
InterconnectServiceDouble::fallbackToCloud(const QString& connectionId, qint64 account, const QJsonObject& body)
{
    Transport& transport = m_transports[connectionId];
    // The empty check matters because a missing "transport_id" also reads as empty and would match
    // a connection that never had a transport. The status is not looked at, so an expired channel
    // can still hand its state over.
    if (transport.id.isEmpty() || str(body, "transport_id") != transport.id)
        return detail(409, QStringLiteral("no such transport"));
    if (const std::optional<Reply> refused = refuseEditorWrite(connectionId, account, body))
        return *refused;
    const QJsonObject document = body.value(QStringLiteral("document")).toObject();
    // Checked before anything is changed, so a refusal leaves both state and transport as they
    // were.
    if (!document.value(QStringLiteral("project")).isObject() || str(body, "workspace_id").isEmpty())
        return detail(400, QStringLiteral("invalid state"));
    State& state = m_states[connectionId];
    // Only the revision moves, say from 7 to 8; the epoch stays.
    ++state.revision;
    state.workspaceId = str(body, "workspace_id");
    state.document = document;
    state.references = body.value(QStringLiteral("references")).toArray();
    // The id stays, since the pushes below still name it.
    transport.status = QStringLiteral("none");
    transport.ticket.clear();
    const QJsonObject connection = m_connections.value(connectionId);
    const QString sender = str(body, "endpoint_id");
    push(peerOf(connection, sender), QStringLiteral("state.changed"),
         {{QStringLiteral("revision"), state.revision}, {QStringLiteral("epoch"), state.epoch}}, connectionId);
    // Unlike "state.changed", this goes to both ends, the sender included.
    for (const char* end : {"source_endpoint_id", "target_endpoint_id"})
        push(str(connection, end), QStringLiteral("transport.changed"),
             {{QStringLiteral("transport_id"), transport.id}}, connectionId);
    return Reply::json(
        200, {{QStringLiteral("mode"), QStringLiteral("cloud")}, {QStringLiteral("state"), stateView(connectionId)}});
}

} // namespace orvane::test
