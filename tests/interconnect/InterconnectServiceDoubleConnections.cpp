// The interconnect service double: endpoints, tickets, invitations, connections with their
// commands, and the shared project state with its editor role.
#include "InterconnectServiceDouble.h"
#include "InterconnectServiceDoubleSupport.h"

#include <QJsonArray>
#include <algorithm>
#include <optional>

namespace orvane::test {

using namespace servicedouble;

// Builds the state as clients see it, both for GET and as the answer to a successful write or
// handover. References are stored as the editor sent them and completed on each read, so the
// download paths are made for this connection. A connection without a state entry gives an empty
// object.
QJsonObject InterconnectServiceDouble::stateView(const QString& connectionId) const
{
    if (!m_states.contains(connectionId))
        return {};
    const State& state = m_states[connectionId];
    QJsonArray references;
    for (const QJsonValue& value : state.references)
        references.append(completed(value.toObject(), connectionId));
    return {{QStringLiteral("connection_id"), connectionId},
            {QStringLiteral("revision"), state.revision},
            {QStringLiteral("epoch"), state.epoch},
            {QStringLiteral("workspace_id"), state.workspaceId},
            {QStringLiteral("editor_endpoint_id"), str(m_connections.value(connectionId), "editor_endpoint_id")},
            {QStringLiteral("document"), state.document},
            {QStringLiteral("references"), references}};
}

// ---- interop routes ------------------------------------------------------------------------

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::interop(const LoopbackRequest& request,
                                                                            qint64 account, const QStringList& parts)
{
    const QByteArray& method = request.method;
    const QJsonObject body = request.json();
    // The parts start after the interop prefix. value() gives an empty string past the end of the
    // list, so a short path runs through to the 404 at the bottom instead of reading out of range.
    const QString first = parts.value(0);
    if (method == "GET" && parts == QStringList{QStringLiteral("capabilities")}) {
        QJsonObject capabilities{{QStringLiteral("protocol"), QStringLiteral("interconnect1")},
                                 {QStringLiteral("implemented"), true},
                                 {QStringLiteral("max_snapshot_bytes"), 2097152}};
        // The transport entry tells a client that the LAN routes exist; the lan and transport
        // routes below are open under the same flag.
        if (m_lan)
            capabilities.insert(QStringLiteral("transport"),
                                QJsonObject{{QStringLiteral("protocol"), QStringLiteral("lan-sync1")}});
        return Reply::json(200, capabilities);
    }
    if (first == QLatin1String("endpoints")) {
        if (parts.size() == 1 && method == "POST") {
            // One endpoint per program instance: registering again keeps the id.
            const QString instance = str(body, "instance_id");
            // The match needs both the account and a non-empty instance id. It comes before the
            // checks on label and client, and the registration stored the first time stays as it
            // is.
            for (const QString& id : std::as_const(m_endpointOrder)) {
                const Endpoint& known = m_endpoints[id];
                if (known.account == account && !instance.isEmpty() &&
                    str(known.registration, "instance_id") == instance)
                    return Reply::json(201, {{QStringLiteral("id"), id}});
            }
            if (str(body, "label").size() > 80 || str(body, "client").isEmpty())
                return detail(400, QStringLiteral("invalid registration"));
            Endpoint endpoint;
            endpoint.id = newId();
            endpoint.account = account;
            endpoint.registration = body;
            m_endpoints.insert(endpoint.id, endpoint);
            // The order list is kept beside the map so that listings come out in the order of
            // registration. Both must gain the id together, because the loops look up each listed
            // id in the map.
            m_endpointOrder << endpoint.id;
            return Reply::json(201, {{QStringLiteral("id"), endpoint.id}});
        }
        if (parts.size() == 1 && method == "GET") {
            QJsonArray list;
            for (const QString& id : std::as_const(m_endpointOrder)) {
                const Endpoint& endpoint = m_endpoints[id];
                if (endpoint.account != account)
                    continue;
                QJsonObject entry = endpoint.registration;
                entry.insert(QStringLiteral("id"), id);
                // A negative socket number means that no socket belongs to the endpoint. A number
                // alone does not make it online; the server must also report that socket as open.
                entry.insert(QStringLiteral("online"), endpoint.socket >= 0 && m_server.webSocketOpen(endpoint.socket));
                list.append(entry);
            }
            return Reply::json(200, {{QStringLiteral("results"), list}});
        }
        const QString id = parts.value(1);
        // From here on the path names an endpoint. One that belongs to another account gets the
        // same 404 as one that does not exist.
        if (!ownsEndpoint(account, id))
            return detail(404, QStringLiteral("no such endpoint"));
        if (parts.size() == 3 && parts.at(2) == QLatin1String("heartbeat") && method == "POST")
            return Reply::json(200, {});
        if (parts.size() == 3 && parts.at(2) == QLatin1String("events") && method == "GET")
            return eventsPage(request, account, id);
        if (parts.size() == 3 && parts.at(2) == QLatin1String("lan") && method == "POST" && m_lan)
            return advertiseLan(id, body);
        return detail(404, QStringLiteral("no route"));
    }
    if (parts == QStringList{QStringLiteral("tickets")} && method == "POST") {
        const QString id = str(body, "endpoint_id");
        if (!ownsEndpoint(account, id))
            return detail(404, QStringLiteral("no such endpoint"));
        const QString ticket = QStringLiteral("ticket-") + newId();
        // The ticket is tied to the endpoint and not just to the account. It is stored even when
        // m_ticketsHeld stalls the answer.
        m_tickets.insert(ticket, id);
        Reply reply = Reply::json(201, {{QStringLiteral("ws_path"), kSocketPath}, {QStringLiteral("ticket"), ticket}});
        reply.stall = m_ticketsHeld;
        return reply;
    }
    if (first == QLatin1String("invitations")) {
        if (parts.size() == 1 && method == "POST") {
            const QString source = str(body, "source_endpoint_id");
            const QString target = str(body, "target_endpoint_id");
            const QString mode = str(body, "editing_mode");
            const QJsonArray scopes = body.value(QStringLiteral("scopes")).toArray();
            // The inviting endpoint must belong to the caller, while the target may belong to any
            // account. It only has to exist and differ from the source.
            if (!ownsEndpoint(account, source))
                return detail(403, QStringLiteral("not your endpoint"));
            if (!m_endpoints.contains(target) || target == source)
                return detail(404, QStringLiteral("no such endpoint"));
            // One unknown scope refuses the whole invitation, and so does an empty list; nothing
            // is filtered out here.
            if ((mode != QLatin1String("assist") && mode != QLatin1String("remote")) || scopes.isEmpty() ||
                std::any_of(scopes.begin(), scopes.end(),
                            [](const QJsonValue& scope) { return !kScopes.contains(scope.toString()); }))
                return detail(400, QStringLiteral("invalid invitation"));
            // Invitation and connection are one record under one id: decide() looks up the
            // invitation in m_connections and changes its status there. The record starts as
            // pending, not usable and without an editor.
            const QString id = newId();
            const QJsonObject connection{{QStringLiteral("id"), id},
                                         {QStringLiteral("status"), QStringLiteral("pending")},
                                         {QStringLiteral("usable"), false},
                                         {QStringLiteral("source_endpoint_id"), source},
                                         {QStringLiteral("target_endpoint_id"), target},
                                         {QStringLiteral("editing_mode"), mode},
                                         {QStringLiteral("scopes"), scopes},
                                         {QStringLiteral("editor_endpoint_id"), QString()},
                                         {QStringLiteral("expires_at"), later(600)}};
            m_connections.insert(id, connection);
            m_connectionOrder << id;
            // The state entry is made together with the connection, so stateView() finds one even
            // before the first write.
            m_states.insert(id, {});
            // The target learns of the invitation by event; the source gets the same view as the
            // reply.
            push(target, QStringLiteral("invitation.created"), connectionView(connection), id);
            return Reply::json(201, connectionView(connection));
        }
        if (parts.size() == 3 && parts.at(2) == QLatin1String("decision") && method == "POST")
            return decide(parts.at(1), account, body);
        return detail(404, QStringLiteral("no route"));
    }
    if (first == QLatin1String("connections")) {
        if (parts.size() == 1 && method == "GET") {
            QJsonArray list;
            // Pending, rejected and closed connections are listed too, since the sole filter is
            // that the account is at one end.
            for (const QString& id : std::as_const(m_connectionOrder)) {
                const QJsonObject& connection = m_connections[id];
                if (accountIsEnd(connection, account))
                    list.append(connectionView(connection));
            }
            return Reply::json(200, {{QStringLiteral("results"), list}});
        }
        return connectionRoute(request, account, parts);
    }
    return detail(404, QStringLiteral("no route"));
}

// Gives the events of one endpoint after a sequence number, so that a client can catch up page by
// page by sending next_seq back as after_seq. With events 1 to 5, after_seq 2 and limit 2, the
// page holds 3 and 4, more is true and next_seq is "4".
InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::eventsPage(const LoopbackRequest& request, qint64,
                                                                               const QString& endpointId)
{
    const quint64 after = request.queryItem(QStringLiteral("after_seq")).toULongLong();
    // A missing or unreadable limit parses as 0 and becomes 1; 500 becomes 100.
    const int limit = std::clamp(request.queryItem(QStringLiteral("limit")).toInt(), 1, 100);
    QJsonArray results;
    bool more = false;
    // An empty page hands back the caller's own position, so polling without news neither skips
    // nor repeats an event.
    QString next = QString::number(after);
    for (const QJsonObject& event : std::as_const(m_endpoints[endpointId].events)) {
        if (str(event, "seq").toULongLong() <= after)
            continue;
        // The limit is tested on an event that is already known to be newer, so more is true only
        // when at least one event is left over. A page that is exactly full with nothing behind it
        // reports false.
        if (results.size() >= limit) {
            more = true;
            break;
        }
        results.append(event);
        next = str(event, "seq");
    }
    return Reply::json(
        200,
        {{QStringLiteral("results"), results}, {QStringLiteral("more"), more}, {QStringLiteral("next_seq"), next}});
}

// Turns a pending invitation into an active or a rejected connection. The decision must name the
// target endpoint, and the caller's account must own it, so the inviting endpoint cannot accept
// for the other side. Later decisions get 409, which keeps epoch and workspace id from being set
// anew.
InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::decide(const QString& invitationId, qint64 account,
                                                                           const QJsonObject& body)
{
    if (!m_connections.contains(invitationId))
        return detail(404, QStringLiteral("no such invitation"));
    QJsonObject connection = m_connections.value(invitationId);
    const QString endpointId = str(body, "endpoint_id");
    if (!ownsEndpoint(account, endpointId) || str(connection, "target_endpoint_id") != endpointId)
        return detail(403, QStringLiteral("only the invited endpoint decides"));
    if (str(connection, "status") != QLatin1String("pending"))
        return detail(409, QStringLiteral("the invitation was already decided"));
    // A missing accept, or one that is not a boolean, counts as a refusal.
    if (body.value(QStringLiteral("accept")).toBool(false)) {
        const QJsonArray offered = connection.value(QStringLiteral("scopes")).toArray();
        QJsonArray accepted;
        // What is granted is the overlap of both lists without repeats. If message and file were
        // offered and the answer lists file, file and sync, the result is file alone. With no
        // overlap the request fails and the invitation stays pending, because the record is
        // written back only further down.
        for (const QJsonValue& scope : body.value(QStringLiteral("scopes")).toArray()) {
            if (offered.contains(scope) && !accepted.contains(scope))
                accepted.append(scope);
        }
        if (accepted.isEmpty())
            return detail(400, QStringLiteral("no scope accepted"));
        connection.insert(QStringLiteral("status"), QStringLiteral("active"));
        connection.insert(QStringLiteral("usable"), true);
        connection.insert(QStringLiteral("scopes"), accepted);
        // m_editorChoice, when set, picks the first editor; otherwise the inviting end starts with
        // the role.
        const QString editor = m_editorChoice ? m_editorChoice(connection) : str(connection, "source_endpoint_id");
        connection.insert(QStringLiteral("editor_endpoint_id"), editor);
        // The first editor writes under epoch 1, and postEditor() counts up from there. The
        // revision is not touched here.
        m_states[invitationId].epoch = 1;
        m_states[invitationId].workspaceId = newId();
    } else {
        connection.insert(QStringLiteral("status"), QStringLiteral("rejected"));
    }
    // connection is a copy, so nothing has changed in the store until this insert. It comes before
    // the events, so the store already agrees with what they report.
    m_connections.insert(invitationId, connection);
    const QJsonObject view = connectionView(connection);
    for (const char* end : {"source_endpoint_id", "target_endpoint_id"})
        push(str(connection, end), QStringLiteral("connection.changed"), view, invitationId);
    return Reply::json(200, view);
}

// Handles what happens inside one connection. Closing, renewing, transport and state come first
// because they need no sender here or check it in their own method. The rest is for commands that
// share one check of the sender. The order matters: a route moved below that check would start to
// demand an endpoint_id and an active connection.
InterconnectServiceDouble::LoopbackReply
InterconnectServiceDouble::connectionRoute(const LoopbackRequest& request, qint64 account, const QStringList& parts)
{
    const QString id = parts.value(1);
    if (!m_connections.contains(id))
        return detail(404, QStringLiteral("no such connection"));
    QJsonObject connection = m_connections.value(id);
    // An outsider gets the same answer as for an unknown id, so the reply does not tell whether
    // the connection exists.
    if (!accountIsEnd(connection, account))
        return detail(404, QStringLiteral("no such connection"));
    const QByteArray& method = request.method;
    const QJsonObject body = request.json();
    const QString action = parts.value(2);
    const bool active = str(connection, "status") == QLatin1String("active");
    const QJsonArray scopes = connection.value(QStringLiteral("scopes")).toArray();

    // Either end may close the connection, whatever its status. The record stays in m_connections
    // as closed, so it is still listed and later commands get 409 instead of 404.
    if (parts.size() == 2 && method == "DELETE") {
        connection.insert(QStringLiteral("status"), QStringLiteral("closed"));
        connection.insert(QStringLiteral("usable"), false);
        m_connections.insert(id, connection);
        for (const char* end : {"source_endpoint_id", "target_endpoint_id"})
            push(str(connection, end), QStringLiteral("connection.changed"), connectionView(connection), id);
        return Reply::json(200, {});
    }
    if (parts.size() == 3 && action == QLatin1String("renew") && method == "POST")
        return active ? Reply::json(200, {}) : detail(409, QStringLiteral("connection not active"));
    // The fourth part is optional; without it transportRoute() receives an empty string.
    if (action == QLatin1String("transport") && parts.size() <= 4 && m_lan)
        return transportRoute(id, account, method, parts.value(3), body);
    // Reading needs the sync scope but neither the editor role nor an active status, so the state
    // can still be read after the connection was closed.
    if (parts.size() == 3 && action == QLatin1String("state") && method == "GET") {
        if (!scopes.contains(QStringLiteral("sync")))
            return detail(403, QStringLiteral("sync not permitted"));
        return Reply::json(200, stateView(id));
    }
    if (parts.size() == 3 && action == QLatin1String("state") && method == "POST")
        return postState(id, account, body);
    if (parts.size() == 3 && action == QLatin1String("editor") && method == "POST")
        return postEditor(id, account, body);

    // The commands below come from one end of the active connection.
    const QString sender = str(body, "endpoint_id");
    if (method != "POST")
        return detail(404, QStringLiteral("no route"));
    // The account must own the endpoint and the endpoint must be an end of this connection.
    // Without the second test, another endpoint of the same account could speak for it.
    if (!ownsEndpoint(account, sender) || !isEnd(connection, sender))
        return detail(403, QStringLiteral("not an end of this connection"));
    if (!active)
        return detail(409, QStringLiteral("connection not active"));
    const QString peer = peerOf(connection, sender);

    if (parts.size() == 3 && action == QLatin1String("messages")) {
        if (!scopes.contains(QStringLiteral("message")))
            return detail(403, QStringLiteral("messages not permitted"));
        const QString text = str(body, "text");
        if (text.trimmed().isEmpty() || text.size() > 4000)
            return detail(400, QStringLiteral("invalid message"));
        // The message keeps all the fields of the request and gains an id and a time. Both ends
        // receive the same copy, so the sender can match the event with the reply by its id.
        QJsonObject message = body;
        message.insert(QStringLiteral("id"), newId());
        message.insert(QStringLiteral("created_at"), later(0));
        push(sender, QStringLiteral("message.created"), message, id);
        push(peer, QStringLiteral("message.created"), message, id);
        return Reply::json(201, message);
    }
    if (parts.size() == 3 && action == QLatin1String("files")) {
        if (!scopes.contains(QStringLiteral("file")))
            return detail(403, QStringLiteral("files not permitted"));
        const QJsonObject reference = body.value(QStringLiteral("reference")).toObject();
        const Asset* asset = findAsset(str(reference, "asset_id"));
        // An end can offer only files of its own account, in the version the store holds.
        if (!asset || asset->versionId != str(reference, "version_id") || asset->account != account)
            return detail(404, QStringLiteral("no such asset version"));
        const QString commandId = str(body, "command_id");
        // Command ids are unique across all connections, because m_commands is one map for the
        // whole service. An empty id is refused with the same 409.
        if (commandId.isEmpty() || m_commands.contains(commandId))
            return detail(409, QStringLiteral("command id already used"));
        // The connection and the offering end are kept for the acknowledgement, which is checked
        // against the one and sent to the other.
        m_commands.insert(commandId, {id, sender});
        push(peer, QStringLiteral("file.offered"),
             {{QStringLiteral("endpoint_id"), sender},
              {QStringLiteral("command_id"), commandId},
              {QStringLiteral("purpose"), str(body, "purpose")},
              {QStringLiteral("reference"), completed(reference, id)},
              {QStringLiteral("expires_at"), later(3600)}},
             id);
        return Reply::json(201, {{QStringLiteral("command_id"), commandId}});
    }
    if (parts.size() == 5 && action == QLatin1String("commands") && parts.at(4) == QLatin1String("ack")) {
        // An unknown command id gives a default entry whose connection id does not match, so it
        // ends in the same 404 as a command of another connection.
        const Command command = m_commands.value(parts.at(3));
        if (command.connectionId != id)
            return detail(404, QStringLiteral("no such command"));
        if (command.offerer == sender)
            return detail(403, QStringLiteral("the offering end cannot acknowledge"));
        // The status and detail are relayed as the receiving end wrote them. The command stays in
        // m_commands, so a second acknowledgement is relayed again.
        push(command.offerer, QStringLiteral("command.result"),
             {{QStringLiteral("command_id"), parts.at(3)},
              {QStringLiteral("endpoint_id"), sender},
              {QStringLiteral("status"), str(body, "status")},
              {QStringLiteral("detail"), str(body, "detail")}},
             id);
        return Reply::json(200, {});
    }
    if (parts.size() == 3 && action == QLatin1String("controls")) {
        // Control goes one way, towards the end that registered as the phone client.
        const Endpoint& phone = m_endpoints[peer];
        if (str(phone.registration, "client") != QLatin1String(kPhoneClient))
            return detail(404, QStringLiteral("the other end has no devices"));
        // Consent can be withdrawn for a connection whose scopes still list control, so both are
        // tested. The code tells this refusal from the other 403 answers.
        if (!scopes.contains(QStringLiteral("control")) || m_withdrawnConsent.contains(id))
            return detail(403, QStringLiteral("the phone did not allow control"),
                          QStringLiteral("control_not_consented"));
        // No phone takes part: the request is kept in m_controls, and the double reports the
        // result in the name of the peer with the status and detail it was set up with. The event
        // is pushed before the 202 is returned, so a client must not count on seeing the reply
        // first.
        m_controls << body;
        push(sender, QStringLiteral("command.result"),
             {{QStringLiteral("command_id"), str(body, "command_id")},
              {QStringLiteral("endpoint_id"), peer},
              {QStringLiteral("device_id"), str(body, "device_id")},
              {QStringLiteral("action"), str(body, "action")},
              {QStringLiteral("status"), m_phoneStatus},
              {QStringLiteral("detail"), m_phoneDetail}},
             id);
        return Reply::json(202, {{QStringLiteral("command_id"), str(body, "command_id")}});
    }
    return detail(404, QStringLiteral("no route"));
}

// What the shared state and the editor role accept only from the editor, on the current
// revision and epoch of an active connection with "sync".
std::optional<InterconnectServiceDouble::LoopbackReply>
InterconnectServiceDouble::refuseEditorWrite(const QString& connectionId, qint64 account, const QJsonObject& body) const
{
    const QJsonObject connection = m_connections.value(connectionId);
    const QString sender = str(body, "endpoint_id");
    // The checks run from the sender's identity, over the connection and the role, to the numbers.
    // A client that fails several of them learns of the first.
    if (!ownsEndpoint(account, sender) || !isEnd(connection, sender))
        return detail(403, QStringLiteral("not an end of this connection"));
    if (str(connection, "status") != QLatin1String("active") ||
        !connection.value(QStringLiteral("scopes")).toArray().contains(QStringLiteral("sync")))
        return detail(403, QStringLiteral("sync not permitted"));
    if (str(connection, "editor_endpoint_id") != sender)
        return detail(403, QStringLiteral("only the editor writes"), QStringLiteral("not_editor"));
    const State& state = m_states[connectionId];
    // A missing number reads as -1 and matches no counted epoch or revision. The epoch comes
    // first: with the state at epoch 2 and revision 5, a body with 1 and 4 gets epoch_mismatch,
    // and one with 2 and 4 gets revision_conflict.
    if (body.value(QStringLiteral("epoch")).toInt(-1) != state.epoch)
        return detail(409, QStringLiteral("the editor changed"), QStringLiteral("epoch_mismatch"));
    if (body.value(QStringLiteral("base_revision")).toInt(-1) != state.revision)
        return detail(409, QStringLiteral("a newer state exists"), QStringLiteral("revision_conflict"));
    return std::nullopt;
}

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::postState(const QString& connectionId,
                                                                              qint64 account, const QJsonObject& body)
{
    bool dropAfter = false;
    // A queued fault is used up before anything is checked. The first three answer at once and
    // leave the state untouched. ProcessThenDrop lets the write go on, and if that write is
    // refused, the refusal is returned as usual.
    if (!m_stateFaults.isEmpty()) {
        switch (m_stateFaults.takeFirst()) {
        case StateFault::Unavailable:
            return detail(503, QStringLiteral("service unavailable"));
        case StateFault::Timeout:
            return detail(408, QStringLiteral("request timeout"));
        case StateFault::TooMany:
            return detail(429, QStringLiteral("too many requests"));
        case StateFault::ProcessThenDrop:
            dropAfter = true;
            break;
        }
    }
    const QJsonObject connection = m_connections.value(connectionId);
    const QString sender = str(body, "endpoint_id");
    if (const std::optional<Reply> refused = refuseEditorWrite(connectionId, account, body))
        return *refused;
    State& state = m_states[connectionId];
    const QJsonObject document = body.value(QStringLiteral("document")).toObject();
    if (!document.value(QStringLiteral("project")).isObject() || str(body, "workspace_id").isEmpty())
        return detail(400, QStringLiteral("invalid state"));
    const QJsonArray references = body.value(QStringLiteral("references")).toArray();
    // The whole list is checked before the first change below, so one bad reference leaves
    // revision and document as they were.
    for (const QJsonValue& value : references) {
        const QJsonObject reference = value.toObject();
        const Asset* asset = findAsset(str(reference, "asset_id"));
        if (!asset || asset->versionId != str(reference, "version_id") || asset->account != account)
            return detail(400, QStringLiteral("unknown reference"));
    }
    // The new revision is what the next write must name as its base. After a write on base 4 the
    // state is at 5, and sending the same body again gets revision_conflict.
    ++state.revision;
    state.workspaceId = str(body, "workspace_id");
    state.document = document;
    state.references = references;
    // The event carries just the numbers and goes to the other end alone, which reads the document
    // through the state route. The writer gets the full state in the reply.
    push(peerOf(connection, sender), QStringLiteral("state.changed"),
         {{QStringLiteral("revision"), state.revision}, {QStringLiteral("epoch"), state.epoch}}, connectionId);
    Reply reply = Reply::json(200, stateView(connectionId));
    // The write has taken effect by now, and only its answer is to be lost. With a command id the
    // loss is recorded in m_lost; without one the reply itself is marked as dropped.
    if (dropAfter)
        m_lost = {QByteArray("command:") + str(body, "command_id").toUtf8(), kLostAnswers};
    reply.drop = dropAfter && str(body, "command_id").isEmpty();
    return reply;
}

// Hands the editor role to the other end. It passes the same refusals as a state write, so only
// the current editor, knowing the latest epoch and revision, can give the role away.
InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::postEditor(const QString& connectionId,
                                                                               qint64 account, const QJsonObject& body)
{
    QJsonObject connection = m_connections.value(connectionId);
    const QString sender = str(body, "endpoint_id");
    if (const std::optional<Reply> refused = refuseEditorWrite(connectionId, account, body))
        return *refused;
    State& state = m_states[connectionId];
    const QString next = str(body, "new_editor_endpoint_id");
    if (!isEnd(connection, next) || next == sender)
        return detail(400, QStringLiteral("the new editor is not the other end"));
    connection.insert(QStringLiteral("editor_endpoint_id"), next);
    m_connections.insert(connectionId, connection);
    // A new epoch shuts out writes from an earlier turn, even after the role comes back. If A
    // hands over at epoch 1 and B hands back at epoch 2, the state is at 3, and a late write of A
    // with epoch 1 is refused. The revision stays, because the document did not change.
    ++state.epoch;
    const QJsonObject payload{{QStringLiteral("editor_endpoint_id"), next},
                              {QStringLiteral("epoch"), state.epoch},
                              {QStringLiteral("revision"), state.revision}};
    for (const char* end : {"source_endpoint_id", "target_endpoint_id"})
        push(str(connection, end), QStringLiteral("editor.changed"), payload, connectionId);
    return Reply::json(200, stateView(connectionId));
}

} // namespace orvane::test
