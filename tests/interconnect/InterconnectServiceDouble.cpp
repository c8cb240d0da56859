// The interconnect service double: test-side calls, routing, sign-in, event sockets and pushed events.
#include "InterconnectServiceDouble.h"
#include "InterconnectServiceDoubleSupport.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <utility>

namespace orvane::test {

using namespace servicedouble;

// Plays the cloud service for tests: one handler answers every GET, POST and DELETE under the API
// prefix from in-memory tables, and a socket callback greets each event socket and replays what it
// missed. HTTP handlers and test-side calls share those tables under m_mutex. Events raised under
// the lock are stored with their endpoint and queued as pushes; flush() sends the queue once the
// lock is released. Whoever calls push() must therefore leave the locked scope and call flush()
// afterwards, or open sockets hear nothing until a later flush.
InterconnectServiceDouble::InterconnectServiceDouble(testing::LoopbackHttpServer& server)
    : m_server(server)
{
    for (const QByteArray& method : {QByteArrayLiteral("GET"), QByteArrayLiteral("POST"), QByteArrayLiteral("DELETE")})
        m_server.handlePrefix(method, QStringLiteral("/api/v1/"),
                              [this](const LoopbackRequest& request) { return route(request); });
    m_server.acceptWebSockets(kSocketPath);
    m_server.onWebSocketOpened([this](int socket) { onSocketOpened(socket); });
}

// Both the route handlers and the socket callback capture this, so they are taken off the server,
// which lives longer, before the tables they use go away.
InterconnectServiceDouble::~InterconnectServiceDouble()
{
    m_server.onWebSocketOpened({});
    m_server.clearRoutes();
}

// ---- test-side calls ---------------------------------------------------------------------

qint64 InterconnectServiceDouble::addAccount(const QString& username, bool canUpload, qint64 maxUploadBytes)
{
    // Ids count up from 101, so 0 is free to mean "no account" in every lookup. Adding a username
    // a second time makes a new account and points sign-in at it, while the older account keeps
    // its id and its token.
    QMutexLocker locker(&m_mutex);
    const qint64 id = m_nextAccount++;
    m_accounts.insert(id, {id, username, canUpload, maxUploadBytes});
    m_usernames.insert(username, id);
    return id;
}

// The token is just the id in text, for example "access-101", and accountOfToken() reads it back.
// A test can thus act as an account without signing in first.
QString InterconnectServiceDouble::accessToken(qint64 account)
{
    return QStringLiteral("access-%1").arg(account);
}

QStringList InterconnectServiceDouble::endpoints(qint64 account) const
{
    QMutexLocker locker(&m_mutex);
    QStringList ids;
    // Walks the separate order list because a QHash has no stable order; the result follows the
    // order in which the endpoints were added.
    for (const QString& id : m_endpointOrder) {
        if (m_endpoints.value(id).account == account)
            ids << id;
    }
    return ids;
}

qint64 InterconnectServiceDouble::accountOf(const QString& endpointId) const
{
    QMutexLocker locker(&m_mutex);
    // An unknown endpoint yields a default Endpoint and so account 0, which ownsEndpoint() never
    // accepts.
    return m_endpoints.value(endpointId).account;
}

QString InterconnectServiceDouble::addPhone(qint64 account, const QString& label)
{
    QMutexLocker locker(&m_mutex);
    // The socket stays at -1, so events pushed to the phone are only kept, and a test reads them
    // through events().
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
    // socketOf() takes and releases the lock itself. Holding m_mutex around this call would
    // deadlock, since QMutex is not recursive here. The number alone doesn't prove a live socket,
    // as it can still name one that has closed, hence the second question to the server.
    const int socket = socketOf(endpointId);
    return socket >= 0 && m_server.webSocketOpen(socket);
}

void InterconnectServiceDouble::closeSocket(const QString& endpointId, int code)
{
    const int socket = socketOf(endpointId);
    if (socket >= 0)
        m_server.closeWebSocket(socket, code);
}

void InterconnectServiceDouble::holdTickets(bool held)
{
    QMutexLocker locker(&m_mutex);
    m_ticketsHeld = held;
}

QList<QJsonObject> InterconnectServiceDouble::events(const QString& endpointId) const
{
    QMutexLocker locker(&m_mutex);
    return m_endpoints.value(endpointId).events;
}

QStringList InterconnectServiceDouble::eventTypes(const QString& endpointId) const
{
    QStringList types;
    // No lock is taken here: events() locks and returns a copy, which the loop then walks freely.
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
    // An unknown id gives an empty object rather than a view holding nothing but an epoch.
    return m_connections.contains(id) ? connectionView(m_connections.value(id)) : QJsonObject();
}

QStringList InterconnectServiceDouble::connectionIds() const
{
    QMutexLocker locker(&m_mutex);
    return m_connectionOrder;
}

// Takes the same decide() path as a request over HTTP, with the account looked up from the
// endpoint in place of a token. An unknown endpoint passes account 0.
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
    // Must stay outside the block above, because flush() locks m_mutex again.
    flush();
    return reply;
}

void InterconnectServiceDouble::announceDevices(const QString& connectionId, const QJsonArray& devices, int expiresIn)
{
    {
        QMutexLocker locker(&m_mutex);
        const QJsonObject connection = m_connections.value(connectionId);
        QString phone;
        // Finds which end is the phone by its registered client, so the caller needn't know who
        // invited whom. If both ends were phones, the target would be taken as the announcing one.
        // With no phone, or an unknown connection, nothing is sent.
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
    // Only withdrawals are stored, so a connection that was never mentioned here counts as not
    // withdrawn.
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
        // Checked first because operator[] below would otherwise create a state for an unknown
        // connection.
        if (!m_states.contains(connectionId))
            return;
        State& state = m_states[connectionId];
        // Only the revision moves, say from 3 to 4; epoch, document and references stay as they
        // were.
        ++state.revision;
        if (notify) {
            const QJsonObject connection = m_connections.value(connectionId);
            const QJsonObject payload{{QStringLiteral("revision"), state.revision},
                                      {QStringLiteral("epoch"), state.epoch}};
            // Each end gets an event of its own with its own seq, for example 7 for the source and
            // 8 for the target, both with the same revision.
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
            // Signing out succeeds even without a token, while a refresh is always refused, so the
            // refresh token handed out by login() never buys a new access token.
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
            // The trailing slash leaves an empty last part: "connections/7/" splits into
            // "connections", "7" and "". Dropping it lets interop() see just the two real parts.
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
        // The prefix keeps an upload key and a command id with the same text apart.
        const QByteArray identity = (request.path == kAssets ? "key:" : "command:") + id;
        // Looked at after the handler ran, so the request has taken effect and only its answer is
        // lost; a mark set during handling already covers this reply. With a count of 2, two
        // matching answers are dropped and the third gets through.
        if (!id.isEmpty() && m_lost.second > 0 && identity == m_lost.first) {
            --m_lost.second;
            reply.drop = true;
        }
    }
    // Pushes go out before the reply is returned, so a client may see an event ahead of the answer
    // to the request that caused it.
    flush();
    return reply;
}

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::login(const LoopbackRequest& request)
{
    // Only the identifier is looked at, so any password works. An unknown name gives 0 and is
    // refused.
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
    // operator[] would add an empty account for an unknown id; route() has already turned such
    // requests away with 401.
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
    // Skips the seven characters of "access-", so "access-101" gives 101. Text that isn't a number
    // gives 0, which is no account's id, and a number nobody was given is refused as well.
    const qint64 id = token.mid(7).toLongLong();
    return m_accounts.contains(id) ? id : 0;
}

bool InterconnectServiceDouble::ownsEndpoint(qint64 account, const QString& endpointId) const
{
    // The test for a positive account keeps "no account" from matching an endpoint whose account
    // was left at 0.
    return account > 0 && m_endpoints.contains(endpointId) && m_endpoints.value(endpointId).account == account;
}

bool InterconnectServiceDouble::isEnd(const QJsonObject& connection, const QString& endpointId) const
{
    // Without the first test, an empty id would count as an end of a connection whose end field is
    // empty.
    return !endpointId.isEmpty() &&
           (str(connection, "source_endpoint_id") == endpointId || str(connection, "target_endpoint_id") == endpointId);
}

bool InterconnectServiceDouble::accountIsEnd(const QJsonObject& connection, qint64 account) const
{
    return ownsEndpoint(account, str(connection, "source_endpoint_id")) ||
           ownsEndpoint(account, str(connection, "target_endpoint_id"));
}

// Any id that isn't the source gets the source back, a stranger's too, so callers must pass one of
// the two ends.
QString InterconnectServiceDouble::peerOf(const QJsonObject& connection, const QString& endpointId) const
{
    return str(connection, "source_endpoint_id") == endpointId ? str(connection, "target_endpoint_id")
                                                               : str(connection, "source_endpoint_id");
}

QJsonObject InterconnectServiceDouble::connectionView(const QJsonObject& connection) const
{
    QJsonObject view = connection;
    // The epoch lives in the shared state, not in the stored connection, so it is filled in for
    // each view and can't go stale. A connection without a state yet shows epoch 0.
    const State state = m_states.value(str(connection, "id"));
    view.insert(QStringLiteral("epoch"), state.epoch);
    return view;
}

void InterconnectServiceDouble::push(const QString& endpointId, const QString& type, const QJsonObject& payload,
                                     const QString& connectionId)
{
    if (!m_endpoints.contains(endpointId))
        return;
    // One counter serves all endpoints, so an endpoint's own numbers rise but may have gaps, such
    // as 3, 5, 8. An unknown endpoint returned above and uses up no number.
    QJsonObject event{{QStringLiteral("seq"), QString::number(++m_seq)},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("payload"), payload}};
    if (!connectionId.isEmpty())
        event.insert(QStringLiteral("connection_id"), connectionId);
    Endpoint& endpoint = m_endpoints[endpointId];
    // Kept whether or not a socket exists, so an endpoint that is offline can still catch up on it
    // later.
    endpoint.events << event;
    if (endpoint.socket >= 0)
        m_pushes.append({endpoint.socket, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))});
}

void InterconnectServiceDouble::flush()
{
    QList<Push> pushes;
    {
        QMutexLocker locker(&m_mutex);
        // Takes the whole queue in one step under the lock, so two threads flushing at once can't
        // both send the same push. The server is then called without the lock.
        pushes = std::exchange(m_pushes, {});
    }
    for (const Push& entry : std::as_const(pushes)) {
        // A push for a socket that closed meanwhile is skipped here; its event stays in the
        // endpoint's list for the replay.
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
        // take() removes the ticket, so it opens one socket only. A second use finds nothing and
        // is closed with 4401, like an unknown ticket.
        const QString endpointId = m_tickets.take(query.queryItemValue(QStringLiteral("ticket")));
        if (endpointId.isEmpty() || !m_endpoints.contains(endpointId)) {
            locker.unlock();
            m_server.closeWebSocket(socket, 4401, QStringLiteral("ticket refused"));
            return;
        }
        Endpoint& endpoint = m_endpoints[endpointId];
        // A newer socket replaces the older one, and later pushes go to the newest alone.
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
            // Compared as numbers, since as text "10" would sort before "9". With after_seq 4 and
            // events 3, 5 and 8, the last two are replayed; a missing or unreadable cursor counts
            // as 0 and replays everything, as seq starts at 1.
            if (str(event, "seq").toULongLong() > after)
                replay << QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        }
    }
    m_server.sendText(socket, hello);
    for (const QString& text : std::as_const(replay))
        m_server.sendText(socket, text);
}
} // namespace orvane::test
