// The interconnect service double: routes, rules and pushed events.
#include "InterconnectServiceDouble.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <utility>

namespace orvane::test {

using testing::LoopbackPart;
using Reply = testing::LoopbackReply;

namespace {

const QString kInterop = QStringLiteral("/api/v1/interop/");
const QString kAssets = QStringLiteral("/api/v1/assets/");
const QString kSocketPath = QStringLiteral("/ws/v1/interop/");
const QStringList kScopes{QStringLiteral("message"), QStringLiteral("file"), QStringLiteral("sync"),
                          QStringLiteral("control")};

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString str(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

Reply detail(int status, const QString& text, const QString& code = {})
{
    QJsonObject body{{QStringLiteral("detail"), text}};
    if (!code.isEmpty())
        body.insert(QStringLiteral("code"), code);
    return Reply::json(status, body);
}

QString later(int seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODate);
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

InterconnectServiceDouble::InterconnectServiceDouble(testing::LoopbackHttpServer& server)
    : m_server(server)
{
    for (const QByteArray& method : {QByteArrayLiteral("GET"), QByteArrayLiteral("POST"), QByteArrayLiteral("DELETE")})
        m_server.handlePrefix(method, QStringLiteral("/api/v1/"),
                              [this](const LoopbackRequest& request) { return route(request); });
    m_server.acceptWebSockets(kSocketPath);
    m_server.onWebSocketOpened([this](int socket) { onSocketOpened(socket); });
}

InterconnectServiceDouble::~InterconnectServiceDouble()
{
    m_server.onWebSocketOpened({});
    m_server.clearRoutes();
}

// ---- test-side calls ---------------------------------------------------------------------

qint64 InterconnectServiceDouble::addAccount(const QString& username, bool canUpload, qint64 maxUploadBytes)
{
    QMutexLocker locker(&m_mutex);
    const qint64 id = m_nextAccount++;
    m_accounts.insert(id, {id, username, canUpload, maxUploadBytes});
    m_usernames.insert(username, id);
    return id;
}

QString InterconnectServiceDouble::accessToken(qint64 account)
{
    return QStringLiteral("access-%1").arg(account);
}

QStringList InterconnectServiceDouble::endpoints(qint64 account) const
{
    QMutexLocker locker(&m_mutex);
    QStringList ids;
    for (const QString& id : m_endpointOrder) {
        if (m_endpoints.value(id).account == account)
            ids << id;
    }
    return ids;
}

qint64 InterconnectServiceDouble::accountOf(const QString& endpointId) const
{
    QMutexLocker locker(&m_mutex);
    return m_endpoints.value(endpointId).account;
}

QString InterconnectServiceDouble::addPhone(qint64 account, const QString& label)
{
    QMutexLocker locker(&m_mutex);
    Endpoint endpoint;
    endpoint.id = newId();
    endpoint.account = account;
    endpoint.registration = {{QStringLiteral("client"), QLatin1String(kPhoneClient)},
                             {QStringLiteral("label"), label},
                             {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("control"), true}}}};
    m_endpoints.insert(endpoint.id, endpoint);
    m_endpointOrder << endpoint.id;
    return endpoint.id;
}

int InterconnectServiceDouble::socketOf(const QString& endpointId) const
{
    QMutexLocker locker(&m_mutex);
    return m_endpoints.value(endpointId).socket;
}

bool InterconnectServiceDouble::socketOnline(const QString& endpointId) const
{
    const int socket = socketOf(endpointId);
    return socket >= 0 && m_server.webSocketOpen(socket);
}

void InterconnectServiceDouble::closeSocket(const QString& endpointId, int code)
{
    const int socket = socketOf(endpointId);
    if (socket >= 0)
        m_server.closeWebSocket(socket, code);
}

QList<QJsonObject> InterconnectServiceDouble::events(const QString& endpointId) const
{
    QMutexLocker locker(&m_mutex);
    return m_endpoints.value(endpointId).events;
}

QStringList InterconnectServiceDouble::eventTypes(const QString& endpointId) const
{
    QStringList types;
    for (const QJsonObject& event : events(endpointId))
        types << str(event, "type");
    return types;
}

void InterconnectServiceDouble::setEditorChoice(std::function<QString(const QJsonObject&)> choose)
{
    QMutexLocker locker(&m_mutex);
    m_editorChoice = std::move(choose);
}

QJsonObject InterconnectServiceDouble::connection(const QString& id) const
{
    QMutexLocker locker(&m_mutex);
    return m_connections.contains(id) ? connectionView(m_connections.value(id)) : QJsonObject();
}

QStringList InterconnectServiceDouble::connectionIds() const
{
    QMutexLocker locker(&m_mutex);
    return m_connectionOrder;
}

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::decideAs(const QString& endpointId,
                                                                             const QString& invitationId, bool accept,
                                                                             const QJsonArray& scopes)
{
    Reply reply;
    {
        QMutexLocker locker(&m_mutex);
        reply = decide(invitationId, m_endpoints.value(endpointId).account,
                       {{QStringLiteral("endpoint_id"), endpointId},
                        {QStringLiteral("accept"), accept},
                        {QStringLiteral("scopes"), scopes}});
    }
    flush();
    return reply;
}

void InterconnectServiceDouble::announceDevices(const QString& connectionId, const QJsonArray& devices, int expiresIn)
{
    {
        QMutexLocker locker(&m_mutex);
        const QJsonObject connection = m_connections.value(connectionId);
        QString phone;
        for (const char* end : {"source_endpoint_id", "target_endpoint_id"}) {
            const QString id = str(connection, end);
            if (str(m_endpoints.value(id).registration, "client") == QLatin1String(kPhoneClient))
                phone = id;
        }
        if (phone.isEmpty())
            return;
        push(peerOf(connection, phone), QStringLiteral("device.changed"),
             {{QStringLiteral("endpoint_id"), phone},
              {QStringLiteral("devices"), devices},
              {QStringLiteral("expires_in"), expiresIn}},
             connectionId);
    }
    flush();
}

void InterconnectServiceDouble::setControlConsent(const QString& connectionId, bool consent)
{
    QMutexLocker locker(&m_mutex);
    if (consent)
        m_withdrawnConsent.remove(connectionId);
    else
        m_withdrawnConsent.insert(connectionId);
}

void InterconnectServiceDouble::setPhoneAnswer(const QString& status, const QString& text)
{
    QMutexLocker locker(&m_mutex);
    m_phoneStatus = status;
    m_phoneDetail = text;
}

QList<QJsonObject> InterconnectServiceDouble::controls() const
{
    QMutexLocker locker(&m_mutex);
    return m_controls;
}

QJsonObject InterconnectServiceDouble::state(const QString& connectionId) const
{
    QMutexLocker locker(&m_mutex);
    return stateView(connectionId);
}

void InterconnectServiceDouble::bumpRevision(const QString& connectionId, bool notify)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_states.contains(connectionId))
            return;
        State& state = m_states[connectionId];
        ++state.revision;
        if (notify) {
            const QJsonObject connection = m_connections.value(connectionId);
            const QJsonObject payload{{QStringLiteral("revision"), state.revision},
                                      {QStringLiteral("epoch"), state.epoch}};
            for (const char* end : {"source_endpoint_id", "target_endpoint_id"})
                push(str(connection, end), QStringLiteral("state.changed"), payload, connectionId);
        }
    }
    flush();
}

void InterconnectServiceDouble::queueStateFault(StateFault fault)
{
    QMutexLocker locker(&m_mutex);
    m_stateFaults << fault;
}

void InterconnectServiceDouble::queueUploadFault(UploadFault fault)
{
    QMutexLocker locker(&m_mutex);
    m_uploadFaults << fault;
}

void InterconnectServiceDouble::queueDownloadFault(DownloadFault fault)
{
    QMutexLocker locker(&m_mutex);
    m_downloadFaults << fault;
}

QList<InterconnectServiceDouble::Asset> InterconnectServiceDouble::assets() const
{
    QMutexLocker locker(&m_mutex);
    return m_assets;
}

int InterconnectServiceDouble::assetCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_assets.size());
}

QString InterconnectServiceDouble::assetPath(const QString& assetId, const QString& versionId)
{
    return kAssets + assetId + QStringLiteral("/files/original/?version=") + versionId;
}

QString InterconnectServiceDouble::referencePath(const QString& connectionId, const QString& assetId,
                                                 const QString& versionId)
{
    return kInterop + QStringLiteral("connections/%1/references/%2/%3/original/").arg(connectionId, assetId, versionId);
}

// ---- routing -----------------------------------------------------------------------------

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::route(const LoopbackRequest& request)
{
    Reply reply;
    {
        QMutexLocker locker(&m_mutex);
        const QString& path = request.path;
        if (request.method == "POST" && path == QLatin1String("/api/v1/auth/login/")) {
            reply = login(request);
        } else if (request.method == "POST" &&
                   (path == QLatin1String("/api/v1/auth/logout/") || path == QLatin1String("/api/v1/auth/refresh/"))) {
            reply = path.endsWith(QLatin1String("logout/")) ? Reply::json(200, {}) : detail(401, "refresh refused");
        } else if (request.method == "GET" && path == kInterop + QLatin1String("capabilities/")) {
            // Asked before signing in as well.
            reply = interop(request, accountOfToken(request), {QStringLiteral("capabilities")});
        } else if (accountOfToken(request) <= 0) {
            reply = detail(401, QStringLiteral("not signed in"));
        } else if (request.method == "GET" && path == QLatin1String("/api/v1/auth/me/")) {
            reply = me(request);
        } else if (request.method == "POST" && path == kAssets) {
            reply = upload(request);
        } else if (request.method == "GET" &&
                   (path.startsWith(kAssets) || path.contains(QLatin1String("/references/")))) {
            reply = download(request);
        } else if (path.startsWith(kInterop)) {
            QStringList parts = path.mid(kInterop.size()).split(QLatin1Char('/'));
            if (!parts.isEmpty() && parts.last().isEmpty())
                parts.removeLast();
            reply = interop(request, accountOfToken(request), parts);
        } else {
            reply = detail(404, QStringLiteral("no route"));
        }
        // A lost answer stays lost when the client's network layer sends the same request again.
        const QByteArray id =
            request.path == kAssets ? request.header("Idempotency-Key") : str(request.json(), "command_id").toUtf8();
        const QByteArray identity = (request.path == kAssets ? "key:" : "command:") + id;
        if (!id.isEmpty() && m_lost.second > 0 && identity == m_lost.first) {
            --m_lost.second;
            reply.drop = true;
        }
    }
    flush();
    return reply;
}

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::login(const LoopbackRequest& request)
{
    const qint64 account = m_usernames.value(str(request.json(), "identifier"));
    if (account <= 0)
        return detail(401, QStringLiteral("wrong account or password"));
    return Reply::json(
        200, {{QStringLiteral("access_token"), accessToken(account)},
              {QStringLiteral("refresh_token"), QStringLiteral("refresh-%1").arg(account)},
              {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), account},
                                                   {QStringLiteral("username"), m_accounts.value(account).username}}}});
}

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::me(const LoopbackRequest& request)
{
    const Account& account = m_accounts[accountOfToken(request)];
    return Reply::json(200, {{QStringLiteral("id"), account.id},
                             {QStringLiteral("username"), account.username},
                             {QStringLiteral("can_upload"), account.canUpload},
                             {QStringLiteral("max_upload_bytes"), account.maxUploadBytes}});
}

qint64 InterconnectServiceDouble::accountOfToken(const LoopbackRequest& request) const
{
    const QByteArray token = request.bearer();
    if (!token.startsWith("access-"))
        return 0;
    const qint64 id = token.mid(7).toLongLong();
    return m_accounts.contains(id) ? id : 0;
}

bool InterconnectServiceDouble::ownsEndpoint(qint64 account, const QString& endpointId) const
{
    return account > 0 && m_endpoints.contains(endpointId) && m_endpoints.value(endpointId).account == account;
}

bool InterconnectServiceDouble::isEnd(const QJsonObject& connection, const QString& endpointId) const
{
    return !endpointId.isEmpty() &&
           (str(connection, "source_endpoint_id") == endpointId || str(connection, "target_endpoint_id") == endpointId);
}

bool InterconnectServiceDouble::accountIsEnd(const QJsonObject& connection, qint64 account) const
{
    return ownsEndpoint(account, str(connection, "source_endpoint_id")) ||
           ownsEndpoint(account, str(connection, "target_endpoint_id"));
}

QString InterconnectServiceDouble::peerOf(const QJsonObject& connection, const QString& endpointId) const
{
    return str(connection, "source_endpoint_id") == endpointId ? str(connection, "target_endpoint_id")
                                                               : str(connection, "source_endpoint_id");
}

QJsonObject InterconnectServiceDouble::connectionView(const QJsonObject& connection) const
{
    QJsonObject view = connection;
    const State state = m_states.value(str(connection, "id"));
    view.insert(QStringLiteral("epoch"), state.epoch);
    return view;
}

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

const InterconnectServiceDouble::Asset* InterconnectServiceDouble::findAsset(const QString& assetId) const
{
    for (const Asset& asset : m_assets) {
        if (asset.id == assetId)
            return &asset;
    }
    return nullptr;
}

// A reference as the service relays it to the other end: what the store knows of the version,
// and the download path only the connection's two accounts may use.
QJsonObject InterconnectServiceDouble::completed(QJsonObject reference, const QString& connectionId) const
{
    const Asset* asset = findAsset(str(reference, "asset_id"));
    if (asset && asset->versionId == str(reference, "version_id")) {
        reference.insert(QStringLiteral("sha256"), sha256(asset->bytes));
        reference.insert(QStringLiteral("byte_size"), asset->bytes.size());
        reference.insert(QStringLiteral("original_url"), referencePath(connectionId, asset->id, asset->versionId));
        reference.insert(QStringLiteral("connection_id"), connectionId);
        reference.insert(QStringLiteral("original_name"), asset->fileName);
    }
    if (reference.contains(QStringLiteral("dependencies"))) {
        QJsonArray dependencies;
        for (const QJsonValue& value : reference.value(QStringLiteral("dependencies")).toArray())
            dependencies.append(completed(value.toObject(), connectionId));
        reference.insert(QStringLiteral("dependencies"), dependencies);
    }
    return reference;
}

void InterconnectServiceDouble::push(const QString& endpointId, const QString& type, const QJsonObject& payload,
                                     const QString& connectionId)
{
    if (!m_endpoints.contains(endpointId))
        return;
    QJsonObject event{{QStringLiteral("seq"), QString::number(++m_seq)},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("payload"), payload}};
    if (!connectionId.isEmpty())
        event.insert(QStringLiteral("connection_id"), connectionId);
    Endpoint& endpoint = m_endpoints[endpointId];
    endpoint.events << event;
    if (endpoint.socket >= 0)
        m_pushes.append({endpoint.socket, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))});
}

void InterconnectServiceDouble::flush()
{
    QList<Push> pushes;
    {
        QMutexLocker locker(&m_mutex);
        pushes = std::exchange(m_pushes, {});
    }
    for (const Push& entry : std::as_const(pushes)) {
        if (m_server.webSocketOpen(entry.socket))
            m_server.sendText(entry.socket, entry.text);
    }
}

void InterconnectServiceDouble::onSocketOpened(int socket)
{
    const LoopbackRequest request = m_server.webSocketRequest(socket);
    const QUrlQuery query(request.query);
    QString hello;
    QList<QString> replay;
    {
        QMutexLocker locker(&m_mutex);
        const QString endpointId = m_tickets.take(query.queryItemValue(QStringLiteral("ticket")));
        if (endpointId.isEmpty() || !m_endpoints.contains(endpointId)) {
            locker.unlock();
            m_server.closeWebSocket(socket, 4401, QStringLiteral("ticket refused"));
            return;
        }
        Endpoint& endpoint = m_endpoints[endpointId];
        endpoint.socket = socket;
        m_socketEndpoints.insert(socket, endpointId);
        hello =
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("hello")},
                                                        {QStringLiteral("protocol"), QStringLiteral("interconnect1")},
                                                        {QStringLiteral("endpoint_id"), endpointId}})
                                  .toJson(QJsonDocument::Compact));
        // Events after the cursor the socket names are sent on it as well; the client's own
        // catch-up may fetch them a second time.
        const quint64 after = query.queryItemValue(QStringLiteral("after_seq")).toULongLong();
        for (const QJsonObject& event : std::as_const(endpoint.events)) {
            if (str(event, "seq").toULongLong() > after)
                replay << QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        }
    }
    m_server.sendText(socket, hello);
    for (const QString& text : std::as_const(replay))
        m_server.sendText(socket, text);
}

// ---- interop routes ------------------------------------------------------------------------

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::interop(const LoopbackRequest& request,
                                                                            qint64 account, const QStringList& parts)
{
    const QByteArray& method = request.method;
    const QJsonObject body = request.json();
    const QString first = parts.value(0);
    if (method == "GET" && parts == QStringList{QStringLiteral("capabilities")})
        return Reply::json(200, {{QStringLiteral("protocol"), QStringLiteral("interconnect1")},
                                 {QStringLiteral("implemented"), true},
                                 {QStringLiteral("max_snapshot_bytes"), 2097152}});
    if (first == QLatin1String("endpoints")) {
        if (parts.size() == 1 && method == "POST") {
            // One endpoint per program instance: registering again keeps the id.
            const QString instance = str(body, "instance_id");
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
                entry.insert(QStringLiteral("online"), endpoint.socket >= 0 && m_server.webSocketOpen(endpoint.socket));
                list.append(entry);
            }
            return Reply::json(200, {{QStringLiteral("results"), list}});
        }
        const QString id = parts.value(1);
        if (!ownsEndpoint(account, id))
            return detail(404, QStringLiteral("no such endpoint"));
        if (parts.size() == 3 && parts.at(2) == QLatin1String("heartbeat") && method == "POST")
            return Reply::json(200, {});
        if (parts.size() == 3 && parts.at(2) == QLatin1String("events") && method == "GET")
            return eventsPage(request, account, id);
        return detail(404, QStringLiteral("no route"));
    }
    if (parts == QStringList{QStringLiteral("tickets")} && method == "POST") {
        const QString id = str(body, "endpoint_id");
        if (!ownsEndpoint(account, id))
            return detail(404, QStringLiteral("no such endpoint"));
        const QString ticket = QStringLiteral("ticket-") + newId();
        m_tickets.insert(ticket, id);
        return Reply::json(201, {{QStringLiteral("ws_path"), kSocketPath}, {QStringLiteral("ticket"), ticket}});
    }
    if (first == QLatin1String("invitations")) {
        if (parts.size() == 1 && method == "POST") {
            const QString source = str(body, "source_endpoint_id");
            const QString target = str(body, "target_endpoint_id");
            const QString mode = str(body, "editing_mode");
            const QJsonArray scopes = body.value(QStringLiteral("scopes")).toArray();
            if (!ownsEndpoint(account, source))
                return detail(403, QStringLiteral("not your endpoint"));
            if (!m_endpoints.contains(target) || target == source)
                return detail(404, QStringLiteral("no such endpoint"));
            if ((mode != QLatin1String("assist") && mode != QLatin1String("remote")) || scopes.isEmpty() ||
                std::any_of(scopes.begin(), scopes.end(),
                            [](const QJsonValue& scope) { return !kScopes.contains(scope.toString()); }))
                return detail(400, QStringLiteral("invalid invitation"));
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
            m_states.insert(id, {});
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

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::eventsPage(const LoopbackRequest& request, qint64,
                                                                               const QString& endpointId)
{
    const quint64 after = request.queryItem(QStringLiteral("after_seq")).toULongLong();
    const int limit = std::clamp(request.queryItem(QStringLiteral("limit")).toInt(), 1, 100);
    QJsonArray results;
    bool more = false;
    QString next = QString::number(after);
    for (const QJsonObject& event : std::as_const(m_endpoints[endpointId].events)) {
        if (str(event, "seq").toULongLong() <= after)
            continue;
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
    if (body.value(QStringLiteral("accept")).toBool(false)) {
        const QJsonArray offered = connection.value(QStringLiteral("scopes")).toArray();
        QJsonArray accepted;
        for (const QJsonValue& scope : body.value(QStringLiteral("scopes")).toArray()) {
            if (offered.contains(scope) && !accepted.contains(scope))
                accepted.append(scope);
        }
        if (accepted.isEmpty())
            return detail(400, QStringLiteral("no scope accepted"));
        connection.insert(QStringLiteral("status"), QStringLiteral("active"));
        connection.insert(QStringLiteral("usable"), true);
        connection.insert(QStringLiteral("scopes"), accepted);
        const QString editor = m_editorChoice ? m_editorChoice(connection) : str(connection, "source_endpoint_id");
        connection.insert(QStringLiteral("editor_endpoint_id"), editor);
        m_states[invitationId].epoch = 1;
        m_states[invitationId].workspaceId = newId();
    } else {
        connection.insert(QStringLiteral("status"), QStringLiteral("rejected"));
    }
    m_connections.insert(invitationId, connection);
    const QJsonObject view = connectionView(connection);
    for (const char* end : {"source_endpoint_id", "target_endpoint_id"})
        push(str(connection, end), QStringLiteral("connection.changed"), view, invitationId);
    return Reply::json(200, view);
}

InterconnectServiceDouble::LoopbackReply
InterconnectServiceDouble::connectionRoute(const LoopbackRequest& request, qint64 account, const QStringList& parts)
{
    const QString id = parts.value(1);
    if (!m_connections.contains(id))
        return detail(404, QStringLiteral("no such connection"));
    QJsonObject connection = m_connections.value(id);
    if (!accountIsEnd(connection, account))
        return detail(404, QStringLiteral("no such connection"));
    const QByteArray& method = request.method;
    const QJsonObject body = request.json();
    const QString action = parts.value(2);
    const bool active = str(connection, "status") == QLatin1String("active");
    const QJsonArray scopes = connection.value(QStringLiteral("scopes")).toArray();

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
        if (!asset || asset->versionId != str(reference, "version_id") || asset->account != account)
            return detail(404, QStringLiteral("no such asset version"));
        const QString commandId = str(body, "command_id");
        if (commandId.isEmpty() || m_commands.contains(commandId))
            return detail(409, QStringLiteral("command id already used"));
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
        const Command command = m_commands.value(parts.at(3));
        if (command.connectionId != id)
            return detail(404, QStringLiteral("no such command"));
        if (command.offerer == sender)
            return detail(403, QStringLiteral("the offering end cannot acknowledge"));
        push(command.offerer, QStringLiteral("command.result"),
             {{QStringLiteral("command_id"), parts.at(3)},
              {QStringLiteral("endpoint_id"), sender},
              {QStringLiteral("status"), str(body, "status")},
              {QStringLiteral("detail"), str(body, "detail")}},
             id);
        return Reply::json(200, {});
    }
    if (parts.size() == 3 && action == QLatin1String("controls")) {
        const Endpoint& phone = m_endpoints[peer];
        if (str(phone.registration, "client") != QLatin1String(kPhoneClient))
            return detail(404, QStringLiteral("the other end has no devices"));
        if (!scopes.contains(QStringLiteral("control")) || m_withdrawnConsent.contains(id))
            return detail(403, QStringLiteral("the phone did not allow control"),
                          QStringLiteral("control_not_consented"));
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
    if (!ownsEndpoint(account, sender) || !isEnd(connection, sender))
        return detail(403, QStringLiteral("not an end of this connection"));
    if (str(connection, "status") != QLatin1String("active") ||
        !connection.value(QStringLiteral("scopes")).toArray().contains(QStringLiteral("sync")))
        return detail(403, QStringLiteral("sync not permitted"));
    if (str(connection, "editor_endpoint_id") != sender)
        return detail(403, QStringLiteral("only the editor writes"), QStringLiteral("not_editor"));
    const State& state = m_states[connectionId];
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
    for (const QJsonValue& value : references) {
        const QJsonObject reference = value.toObject();
        const Asset* asset = findAsset(str(reference, "asset_id"));
        if (!asset || asset->versionId != str(reference, "version_id") || asset->account != account)
            return detail(400, QStringLiteral("unknown reference"));
    }
    ++state.revision;
    state.workspaceId = str(body, "workspace_id");
    state.document = document;
    state.references = references;
    push(peerOf(connection, sender), QStringLiteral("state.changed"),
         {{QStringLiteral("revision"), state.revision}, {QStringLiteral("epoch"), state.epoch}}, connectionId);
    Reply reply = Reply::json(200, stateView(connectionId));
    if (dropAfter)
        m_lost = {QByteArray("command:") + str(body, "command_id").toUtf8(), kLostAnswers};
    reply.drop = dropAfter && str(body, "command_id").isEmpty();
    return reply;
}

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
    ++state.epoch;
    const QJsonObject payload{{QStringLiteral("editor_endpoint_id"), next},
                              {QStringLiteral("epoch"), state.epoch},
                              {QStringLiteral("revision"), state.revision}};
    for (const char* end : {"source_endpoint_id", "target_endpoint_id"})
        push(str(connection, end), QStringLiteral("editor.changed"), payload, connectionId);
    return Reply::json(200, stateView(connectionId));
}

// ---- asset store ---------------------------------------------------------------------------

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::upload(const LoopbackRequest& request)
{
    const qint64 account = accountOfToken(request);
    if (!m_accounts.value(account).canUpload)
        return detail(403, QStringLiteral("uploads not permitted"));
    UploadFault fault{};
    bool faulty = false;
    if (!m_uploadFaults.isEmpty()) {
        fault = m_uploadFaults.takeFirst();
        faulty = true;
    }
    const QByteArray key = request.header("Idempotency-Key");
    const Asset* known = nullptr;
    for (const Asset& asset : std::as_const(m_assets)) {
        if (!key.isEmpty() && asset.key == key && asset.account == account)
            known = &asset;
    }
    Asset stored;
    if (known) {
        stored = *known;
    } else {
        QByteArray digest;
        for (const LoopbackPart& part : request.parts()) {
            const QByteArray disposition = part.header("Content-Disposition");
            if (disposition.contains("name=\"sha256\"")) {
                digest = part.body;
            } else if (disposition.contains("name=\"interconnect_connection_id\"")) {
                stored.connectionId = QString::fromUtf8(part.body);
            } else if (disposition.contains("name=\"file\"")) {
                stored.bytes = part.body;
                const qsizetype at = disposition.indexOf("filename=\"");
                if (at >= 0)
                    stored.fileName =
                        QString::fromUtf8(disposition.mid(at + 10, disposition.indexOf('"', at + 10) - at - 10));
            }
        }
        if (sha256(stored.bytes).toLatin1() != digest)
            return detail(400, QStringLiteral("digest mismatch"));
        if (stored.bytes.size() > m_accounts.value(account).maxUploadBytes)
            return detail(413, QStringLiteral("file too large"));
        if (!stored.connectionId.isEmpty() && !accountIsEnd(m_connections.value(stored.connectionId), account))
            return detail(403, QStringLiteral("not a connection of this account"));
        stored.id = newId();
        stored.versionId = newId();
        stored.account = account;
        stored.key = key;
        m_assets << stored;
    }
    QJsonObject reply{{QStringLiteral("id"), stored.id},
                      {QStringLiteral("kind"), stored.fileName.endsWith(QLatin1String(".vqx"))
                                                   ? QStringLiteral("project")
                                                   : QStringLiteral("media")},
                      {QStringLiteral("current_version"), QJsonObject{{QStringLiteral("id"), stored.versionId}}}};
    Reply answer;
    if (faulty) {
        switch (fault) {
        case UploadFault::NoCurrentVersion:
            reply.remove(QStringLiteral("current_version"));
            break;
        case UploadFault::UpperCaseIds:
            reply.insert(QStringLiteral("id"), stored.id.toUpper());
            reply.insert(QStringLiteral("current_version"),
                         QJsonObject{{QStringLiteral("id"), stored.versionId.toUpper()}});
            break;
        case UploadFault::KindProject:
            reply.insert(QStringLiteral("kind"), QStringLiteral("project"));
            break;
        case UploadFault::ProcessThenDrop:
            answer.drop = true;
            break;
        }
    }
    if (answer.drop)
        m_lost = {"key:" + key, kLostAnswers};
    Reply created = Reply::json(201, reply);
    created.drop = answer.drop && key.isEmpty();
    return created;
}

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::download(const LoopbackRequest& request)
{
    const qint64 account = accountOfToken(request);
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const Asset* asset = nullptr;
    if (request.path.startsWith(kAssets)) {
        // /api/v1/assets/<id>/files/original/?version=<version>: the owner's own path.
        asset = findAsset(parts.value(3));
        const QString version = request.queryItem(QStringLiteral("version"));
        if (parts.size() != 6 || parts.value(4) != QLatin1String("files") ||
            parts.value(5) != QLatin1String("original") || !asset || asset->account != account ||
            (!version.isEmpty() && version != asset->versionId))
            return detail(404, QStringLiteral("no such asset"));
    } else {
        // /api/v1/interop/connections/<c>/references/<asset>/<version>/original/: either end's
        // account, for a file one of the two ends uploaded.
        const QJsonObject connection = m_connections.value(parts.value(4));
        if (parts.size() != 9 || parts.value(3) != QLatin1String("connections") || connection.isEmpty())
            return detail(404, QStringLiteral("no such connection"));
        if (!accountIsEnd(connection, account))
            return detail(403, QStringLiteral("not an end of this connection"));
        asset = findAsset(parts.value(6));
        if (!asset || asset->versionId != parts.value(7) || !accountIsEnd(connection, asset->account))
            return detail(404, QStringLiteral("no such reference"));
    }
    Reply reply = Reply::raw(200, asset->bytes, "application/octet-stream");
    if (!m_downloadFaults.isEmpty()) {
        switch (m_downloadFaults.takeFirst()) {
        case DownloadFault::ServerError:
            return detail(503, QStringLiteral("service unavailable"));
        case DownloadFault::Cut:
            reply.sendBytes = asset->bytes.size() / 2;
            break;
        case DownloadFault::WrongBytes:
            if (!reply.body.isEmpty())
                reply.body[reply.body.size() / 2] = char(reply.body.at(reply.body.size() / 2) ^ 0x5a);
            break;
        case DownloadFault::Stall:
            reply.stall = true;
            break;
        }
    }
    return reply;
}

} // namespace orvane::test
