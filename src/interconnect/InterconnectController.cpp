// Interconnect session: registration, event socket, heartbeat, reconnect and the request queue.
#include "interconnect/InterconnectController.h"

#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"
#include "cloud/client/CloudRequestCancelScope.h"
#include "lansync/LanSyncController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrlQuery>
#include <algorithm>

namespace orvane {

namespace {

constexpr int kMaxRequestsInFlight = 24;
constexpr int kRequestTimeoutMs = 10000;
constexpr int kMaxReconnectBackoffMs = 30000;
// How long the socket stays up after its catch-up reached the end of the stream before the link
// counts as healthy and the reconnect back-off starts again at 1 s. A service that greets and
// then drops the socket or refuses the catch-up (4410 loops, over-filled pages) never gets there,
// so its retries keep backing off up to 30 s instead of coming every second or two.
constexpr int kProvenHealthyMs = 10000;
constexpr qint64 kSocketLimitBytes = 524288;
const QString kInteropPrefix = QStringLiteral("/api/v1/interop/");

} // namespace

InterconnectController::InterconnectController(std::shared_ptr<CloudClient> cloud, QObject* parent)
    : QObject(parent)
    , m_cloud(std::move(cloud))
{
    m_lanSync = new LanSyncController([this](const QByteArray& method, const QString& path, const QJsonObject& body,
                                             Done done) { request(method, path, body, std::move(done)); },
                                      this);
    m_eventSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    m_instanceId = newCanonicalUuid();
    m_workspaceId = newCanonicalUuid();

    // First of all listeners, so the status has followed the result before any window looks at it.
    connect(this, &InterconnectController::commandResult, this, &InterconnectController::showCommandResult);
    connect(m_lanSync, &LanSyncController::changed, this, &InterconnectController::changed);
    connect(m_lanSync, &LanSyncController::statusChanged, this, &InterconnectController::setStatus);
    connect(m_lanSync, &LanSyncController::stateReceived, this, [this](const QJsonObject& state) {
        if (m_syncPaused || isLocalEditor())
            return;
        m_cloudState = state;
        m_cloudStateKnown = true;
        Q_EMIT remoteProjectChanged(state);
        Q_EMIT changed();
    });
    connect(m_lanSync, &LanSyncController::publicationAcknowledged, this, [this] {
        m_publishInFlight = false;
        if (m_lanSync->isDirectChannelActive() && (m_lanSync->acknowledgedStreamSequence() == 0 ||
                                                   m_localChangeCount != m_lanPublishedChangeCount || m_publishDirty)) {
            m_publishDirty = true;
            schedulePublish();
        } else if (!m_lanSync->isTransportEngaged() && !isLocalEditor()) {
            fetchState();
        }
    });
    connect(m_lanSync, &LanSyncController::resyncRequested, this, [this] {
        m_publishInFlight = false;
        m_publishDirty = true;
        schedulePublish();
    });
    connect(m_lanSync, &LanSyncController::peerLeft, this, &InterconnectController::otherSideGone);
    connect(this, &InterconnectController::changed, this, &InterconnectController::watchOtherSide);
    connect(m_lanSync, &LanSyncController::fallbackRequired, this, [this] {
        if (!isLocalEditor())
            return;
        m_cloudRestorePending = true;
        m_publishInFlight = false;
        m_publishDirty = true;
        if (!m_syncPaused)
            schedulePublish();
    });

    // Object names let tests reach the timer-driven steps without waiting for their intervals.
    m_heartbeatTimer.setObjectName(QStringLiteral("heartbeatTimer"));
    m_reconnectTimer.setObjectName(QStringLiteral("reconnectTimer"));
    m_connectTimeoutTimer.setObjectName(QStringLiteral("connectTimeoutTimer"));
    m_publishTimer.setObjectName(QStringLiteral("publishTimer"));
    m_deviceExpiryTimer.setObjectName(QStringLiteral("deviceExpiryTimer"));
    m_routePollTimer.setObjectName(QStringLiteral("routePollTimer"));
    m_linkHealthyTimer.setObjectName(QStringLiteral("linkHealthyTimer"));
    m_catchUpPageTimer.setObjectName(QStringLiteral("catchUpPageTimer"));
    m_reloadTimer.setObjectName(QStringLiteral("reloadTimer"));
    m_otherSideGoneTimer.setObjectName(QStringLiteral("otherSideGoneTimer"));
    for (QTimer* timer :
         {&m_heartbeatTimer, &m_reconnectTimer, &m_connectTimeoutTimer, &m_publishTimer, &m_deviceExpiryTimer,
          &m_routePollTimer, &m_linkHealthyTimer, &m_catchUpPageTimer, &m_reloadTimer, &m_otherSideGoneTimer})
        timer->setParent(this);
    m_heartbeatTimer.setInterval(30000);
    m_reconnectTimer.setInterval(3000);
    m_reconnectTimer.setSingleShot(true);
    m_connectTimeoutTimer.setInterval(10000);
    m_connectTimeoutTimer.setSingleShot(true);
    m_publishTimer.setInterval(PublishDebounceMs);
    m_publishTimer.setSingleShot(true);
    m_deviceExpiryTimer.setInterval(5000);
    m_routePollTimer.setSingleShot(true);
    m_linkHealthyTimer.setInterval(kProvenHealthyMs);
    m_linkHealthyTimer.setSingleShot(true);
    m_catchUpPageTimer.setSingleShot(true);
    m_reloadTimer.setInterval(ChangeReloadDelayMs);
    m_reloadTimer.setSingleShot(true);
    m_otherSideGoneTimer.setInterval(OtherSideGoneMs);
    m_otherSideGoneTimer.setSingleShot(true);
    m_eventSocket->setMaxAllowedIncomingFrameSize(kSocketLimitBytes);
    m_eventSocket->setMaxAllowedIncomingMessageSize(kSocketLimitBytes);
    m_deviceExpiryTimer.start();
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &InterconnectController::heartbeat);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &InterconnectController::reconnectStep);
    connect(&m_connectTimeoutTimer, &QTimer::timeout, this, &InterconnectController::connectTimedOut);
    connect(&m_publishTimer, &QTimer::timeout, this, &InterconnectController::publishState);
    connect(&m_deviceExpiryTimer, &QTimer::timeout, this, &InterconnectController::expireDevices);
    connect(&m_routePollTimer, &QTimer::timeout, this, &InterconnectController::pollRoute);
    connect(&m_linkHealthyTimer, &QTimer::timeout, this, &InterconnectController::linkProvedHealthy);
    connect(&m_catchUpPageTimer, &QTimer::timeout, this, &InterconnectController::catchUp);
    connect(&m_reloadTimer, &QTimer::timeout, this, &InterconnectController::reloadDue);
    connect(&m_otherSideGoneTimer, &QTimer::timeout, this, &InterconnectController::otherSideGone);

    if (m_cloud) {
        connect(m_cloud.get(), &CloudClient::sessionChanged, this, &InterconnectController::onSessionChanged,
                Qt::QueuedConnection);
        connect(m_cloud.get(), &CloudClient::onlinePermissionsChanged, this, &InterconnectController::onSessionChanged,
                Qt::QueuedConnection);
    }
    connectSocketSignals();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &InterconnectController::onApplicationStateChanged);
}

void InterconnectController::connectSocketSignals()
{
    connect(m_eventSocket, &QWebSocket::textMessageReceived, this, &InterconnectController::onTextMessage);
    connect(m_eventSocket, &QWebSocket::disconnected, this, &InterconnectController::onSocketDisconnected);
    connect(m_eventSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &InterconnectController::onSocketError);
}

InterconnectController::~InterconnectController()
{
    // Without an endpoint the close that follows is not a reason to reconnect.
    m_endpointId.clear();
    m_eventSocket->abort();
    // The socket and the LAN channel go while the cloud handle they reach through is still held.
    m_eventSocket->disconnect(this);
    delete m_eventSocket;
    m_eventSocket = nullptr;
    for (QTimer* timer :
         {&m_heartbeatTimer, &m_reconnectTimer, &m_connectTimeoutTimer, &m_publishTimer, &m_deviceExpiryTimer,
          &m_routePollTimer, &m_linkHealthyTimer, &m_catchUpPageTimer, &m_reloadTimer, &m_otherSideGoneTimer})
        timer->stop();
    // The LAN channel is closed as going away, which tells the other side at once that this one is gone.
    m_lanSync->disconnect(this);
    delete m_lanSync;
    m_lanSync = nullptr;
}

void InterconnectController::setDocumentSource(std::function<ProjectDocument()> source)
{
    m_documentSource = std::move(source);
}

void InterconnectController::setProjectFolder(const QString& folder)
{
    m_projectFolder = folder;
}

qint64 InterconnectController::accountId() const
{
    return m_cloud ? m_cloud->currentAccountId() : 0;
}

bool InterconnectController::isTransientStatus(int status) const
{
    return status == 0 || status == 408 || status == 425 || status == 429 || status >= 500;
}

void InterconnectController::setStatus(const QString& text)
{
    m_statusText = text;
    Q_EMIT statusChanged(text);
}

// ---- session -------------------------------------------------------------------------------

void InterconnectController::start()
{
    if (m_starting || !m_endpointId.isEmpty() || accountId() <= 0)
        return;
    m_starting = true;
    setStatus(tr("正在连接互连服务…"));
    request(QByteArrayLiteral("GET"), QStringLiteral("capabilities/"), {},
            [this](const CloudResponse& response) { onCapabilities(response); });
}

void InterconnectController::onCapabilities(const CloudResponse& response)
{
    if (!response.ok()) {
        m_starting = false;
        handleError(response);
        if (isTransientStatus(response.status) && accountId() > 0 && !m_socketOnline)
            scheduleReconnect();
        return;
    }
    const QJsonObject& body = response.body;
    if (body.value(QStringLiteral("protocol")).toString() != QLatin1String("interconnect1") ||
        !body.value(QStringLiteral("implemented")).toBool(false)) {
        m_starting = false;
        setStatus(tr("当前服务尚未启用互连。"));
        return;
    }
    const qint64 maxBytes = body.value(QStringLiteral("max_snapshot_bytes")).toInteger(2097152);
    m_maxSnapshotBytes = int(std::clamp<qint64>(maxBytes, 1024, 2097152));
    m_lanSyncAvailable =
        body.value(QStringLiteral("transport")).toObject().value(QStringLiteral("protocol")).toString() ==
        QLatin1String("lan-sync1");
    m_spaceProtocolAvailable =
        body.value(QStringLiteral("resource_folders")).toObject().value(QStringLiteral("protocol")).toString() ==
        QLatin1String("interconnect-space1");

    const QString label = QString(QStringLiteral("Orvane · ") + QSysInfo::machineHostName()).left(80);
    const QJsonObject capabilities{{QStringLiteral("message"), true},
                                   {QStringLiteral("file"), true},
                                   {QStringLiteral("sync"), true},
                                   {QStringLiteral("control"), true},
                                   {QStringLiteral("design_schemas"), QJsonArray{9, 10}},
                                   {QStringLiteral("animation_versions"), QJsonArray{2, 3}}};
    const QJsonObject device{{QStringLiteral("platform"), QSysInfo::productType()},
                             {QStringLiteral("system_version"), QSysInfo::productVersion()},
                             {QStringLiteral("app_version"), QCoreApplication::applicationVersion()}};
    const QJsonObject registration{{QStringLiteral("client"), QStringLiteral("orvane-qt")},
                                   {QStringLiteral("instance_id"), m_instanceId},
                                   {QStringLiteral("label"), label},
                                   {QStringLiteral("capabilities"), capabilities},
                                   {QStringLiteral("device"), device}};
    request(QByteArrayLiteral("POST"), QStringLiteral("endpoints/"), registration,
            [this](const CloudResponse& reply) { onRegistered(reply); });
}

void InterconnectController::onRegistered(const CloudResponse& response)
{
    m_starting = false;
    if (!response.ok()) {
        handleError(response);
        if (isTransientStatus(response.status) && accountId() > 0 && !m_socketOnline)
            scheduleReconnect();
        return;
    }
    const QString id = response.body.value(QStringLiteral("id")).toString();
    if (!isCanonicalUuid(id)) {
        setStatus(tr("互连设备登记信息无效。"));
        return;
    }
    m_endpointId = id;
    m_lanSync->configure(m_endpointId, m_lanSyncAvailable);
    m_heartbeatTimer.start();
    connectTransport();
}

void InterconnectController::connectTransport()
{
    if (m_endpointId.isEmpty() || m_ticketInFlight || m_eventSocket->state() == QAbstractSocket::ConnectedState ||
        m_eventSocket->state() == QAbstractSocket::ConnectingState)
        return;
    m_ticketInFlight = true;
    request(QByteArrayLiteral("POST"), QStringLiteral("tickets/"), {{QStringLiteral("endpoint_id"), m_endpointId}},
            [this](const CloudResponse& response) {
                m_ticketInFlight = false;
                if (registerAgainIfGone(response))
                    return;
                if (!response.ok()) {
                    handleError(response);
                    if (isTransientStatus(response.status) && !m_endpointId.isEmpty() && accountId() > 0 &&
                        !m_socketOnline)
                        scheduleReconnect();
                    return;
                }
                QUrl url = m_cloud->resolveUrl(response.body.value(QStringLiteral("ws_path")).toString());
                const QString ticket = response.body.value(QStringLiteral("ticket")).toString();
                if (url.isEmpty() || url.path() != QLatin1String("/ws/v1/interop/") || ticket.isEmpty() ||
                    ticket.size() > 512) {
                    setStatus(tr("互连连接信息无效。"));
                    return;
                }
                url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("ticket"), ticket);
                query.addQueryItem(QStringLiteral("after_seq"), m_eventCursor);
                url.setQuery(query);
                m_eventSocket->open(url);
                m_connectTimeoutTimer.start();
            });
}

void InterconnectController::onTextMessage(const QString& message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_eventSocket->close(QWebSocketProtocol::CloseCodeProtocolError);
        return;
    }
    const QJsonObject object = document.object();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("hello")) {
        if (object.value(QStringLiteral("protocol")).toString() != QLatin1String("interconnect1") ||
            m_endpointId.isEmpty() || object.value(QStringLiteral("endpoint_id")).toString() != m_endpointId) {
            m_eventSocket->close(QWebSocketProtocol::CloseCodeProtocolError);
            return;
        }
        // The back-off stays as it is: a hello alone does not show that the link holds.
        m_socketOnline = true;
        m_catchUpBeforeSocket = false;
        m_heartbeatTimer.start();
        m_connectTimeoutTimer.stop();
        m_reconnectTimer.stop();
        setStatus(tr("互连服务已连接。"));
        Q_EMIT changed();
        refresh();
        catchUp();
        return;
    }
    if (type == QLatin1String("pong"))
        return;
    handleEvent(object, true);
}

void InterconnectController::heartbeat()
{
    if (m_endpointId.isEmpty())
        return;
    const bool foreground = QGuiApplication::applicationState() == Qt::ApplicationActive;
    request(QByteArrayLiteral("POST"), QStringLiteral("endpoints/") + m_endpointId + QStringLiteral("/heartbeat/"),
            {{QStringLiteral("foreground"), foreground}, {QStringLiteral("state"), QStringLiteral("open")}},
            [this](const CloudResponse& response) {
                if (registerAgainIfGone(response))
                    return;
                if (!response.ok()) {
                    handleError(response);
                    return;
                }
                if (!m_socketOnline)
                    connectTransport();
                refresh();
            });
    if (m_socketOnline)
        m_eventSocket->sendTextMessage(QStringLiteral("{\"type\":\"ping\"}"));
    for (const QJsonValue& value : std::as_const(m_connections)) {
        const QJsonObject connection = value.toObject();
        const QString id = connection.value(QStringLiteral("id")).toString();
        if (connection.value(QStringLiteral("status")).toString() != QLatin1String("active") || !isCanonicalUuid(id))
            continue;
        request(QByteArrayLiteral("POST"), connectionPath(id) + QStringLiteral("renew/"),
                {{QStringLiteral("endpoint_id"), m_endpointId}}, [this](const CloudResponse& response) {
                    if (!response.ok())
                        handleError(response);
                });
    }
}

bool InterconnectController::registerAgainIfGone(const CloudResponse& response)
{
    if (response.status != 410 && response.status != 404)
        return false;
    resetSession();
    start();
    return true;
}

void InterconnectController::scheduleReconnect()
{
    if (m_reconnectTimer.isActive())
        return;
    // Up to a tenth off, so that the copies a service outage dropped together do not all come
    // back in the same instant.
    const int jitter = int(QRandomGenerator::global()->bounded(m_reconnectBackoffMs / 10 + 1));
    m_reconnectTimer.start(m_reconnectBackoffMs - jitter);
    m_reconnectBackoffMs = std::min(2 * m_reconnectBackoffMs, kMaxReconnectBackoffMs);
}

void InterconnectController::linkProvedHealthy()
{
    if (m_socketOnline && !m_catchUpOwed)
        m_reconnectBackoffMs = 1000;
}

void InterconnectController::reconnectStep()
{
    if (m_endpointId.isEmpty())
        start();
    else if (!m_socketOnline && m_catchUpBeforeSocket)
        catchUp(); // after a close with 4410; its end opens the socket
    else if (!m_socketOnline)
        connectTransport();
    else if (m_catchUpOwed)
        catchUp(); // a failed catch-up, asked for again while the socket stayed up
}

void InterconnectController::onSocketDisconnected()
{
    m_connectTimeoutTimer.stop();
    m_linkHealthyTimer.stop();
    m_socketOnline = false;
    m_cloudStateKnown = false;
    m_devices = {};
    Q_EMIT changed();
    if (m_endpointId.isEmpty())
        return;
    const int code = int(m_eventSocket->closeCode());
    if (code == 4410) {
        // The service wants the owed events read page by page before it streams again. A link that
        // held catches up at once; a service that closes again and again is met with the growing
        // back-off before the catch-up, never between the catch-up and the socket: once the catch-up
        // reached the end, the socket opens at once, so no live event waits for a timer.
        setStatus(tr("互连已暂停，正在重新连接…"));
        m_catchUpBeforeSocket = true;
        if (m_reconnectBackoffMs <= 1000 && !m_reconnectTimer.isActive()) {
            m_reconnectBackoffMs = 2000;
            catchUp();
        } else if (accountId() > 0) {
            scheduleReconnect();
        }
        return;
    }
    if (code == 4401 || code == 4403) {
        resetSession();
        setStatus(tr("登录或互连权限已失效，请重新登录。"));
        return;
    }
    setStatus(tr("互连已暂停，正在重新连接…"));
    if (accountId() > 0 && !m_socketOnline)
        scheduleReconnect();
}

void InterconnectController::onSocketError()
{
    // Qt's error string may quote the ticketed address, so it is never shown.
    m_socketOnline = false;
    m_linkHealthyTimer.stop();
    // A refused opening handshake leaves the socket connecting, and a connecting socket is never
    // opened again; it is dropped here so that the back-off below, not the connect time-out, decides
    // when the next attempt goes out.
    if (m_eventSocket->state() == QAbstractSocket::ConnectingState) {
        m_connectTimeoutTimer.stop();
        // Silenced while it goes: it never was online, so its close is no news.
        m_eventSocket->disconnect(this);
        m_eventSocket->abort();
        connectSocketSignals();
    }
    Q_EMIT changed();
    setStatus(tr("暂时无法连接互连服务，正在重试…"));
    if (!m_endpointId.isEmpty() && accountId() > 0 && !m_socketOnline)
        scheduleReconnect();
}

void InterconnectController::connectTimedOut()
{
    if (m_socketOnline || m_endpointId.isEmpty())
        return;
    m_eventSocket->abort();
    m_linkHealthyTimer.stop();
    setStatus(tr("互连连接超时，正在重新连接…"));
    if (accountId() > 0 && !m_socketOnline)
        scheduleReconnect();
}

void InterconnectController::onSessionChanged()
{
    resetSession();
    start();
}

void InterconnectController::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || accountId() <= 0)
        return;
    if (m_endpointId.isEmpty()) {
        start();
        return;
    }
    heartbeat();
    if (!m_socketOnline)
        connectTransport();
}

void InterconnectController::resetSession()
{
    m_lanSync->stop();
    m_spaceProtocolAvailable = false;
    m_lanSyncAvailable = false;
    m_cloudRestorePending = false;
    m_lastPublishedState = {};
    ++m_sessionGeneration;
    m_endpointId.clear();
    m_statusText.clear();
    m_selectedConnectionId.clear();
    m_socketOnline = false;
    m_starting = false;
    m_ticketInFlight = false;
    m_reconnectBackoffMs = 1000;
    m_endpoints = {};
    m_ownEndpoints = {};
    m_contactEndpoints = {};
    m_connections = {};
    m_devices = {};
    m_cloudState = {};
    dropComposite();
    m_timelineChanged = true;
    m_editorTransferInFlight = false;
    m_assetCache.clear();
    m_awaitedResults.clear();
    m_syncReady = false;
    m_refetchRequested = false;
    m_refetchExpectation = {};
    ++m_connectionGeneration;
    m_eventCursor = QStringLiteral("0");
    m_seenSequences.clear();
    m_catchUpCursor.clear();
    m_catchUpFailureStatus.clear();
    m_catchUpOwed = false;
    m_catchUpBeforeSocket = false;
    m_catchUpRunPages = 0;
    m_givenUpUnreported = 0;
    m_endedHere.clear();
    m_invitedConnectionId.clear();
    m_coEditEnded = false;
    m_otherSideGoneTimer.stop();
    m_liveCursor = 0;
    m_heldEvents.clear();
    m_reloadNeeds.clear();
    m_listedConnections = {};
    m_refreshQueued = false;
    m_pendingRefreshReplies = 0;
    m_publishBackoffMs = 1000;
    m_publishNotBefore = 0;
    m_refreshing = false;
    m_fetchInFlight = false;
    m_publishInFlight = false;
    m_publishDirty = false;
    m_cloudStateKnown = false;
    m_catchUpInFlight = false;
    m_heartbeatTimer.stop();
    m_reconnectTimer.stop();
    m_connectTimeoutTimer.stop();
    m_publishTimer.stop();
    m_routePollTimer.stop();
    m_linkHealthyTimer.stop();
    m_catchUpPageTimer.stop();
    m_reloadTimer.stop();
    m_lastRoutePollMs = -1;
    m_eventSocket->abort();
    Q_EMIT changed();
}

// ---- request queue -------------------------------------------------------------------------

void InterconnectController::request(const QByteArray& method, const QString& path, const QJsonObject& body, Done done,
                                     Screen screen)
{
    if (m_requestsInFlight >= kMaxRequestsInFlight) {
        done(CloudResponse{429, {}, tr("请求处理中，请稍候。")});
        return;
    }
    const qint64 account = accountId();
    const quint64 serial = m_cloud ? m_cloud->sessionSerial() : 0;
    const quint64 generation = m_sessionGeneration;
    ++m_requestsInFlight;
    std::shared_ptr<CloudClient> cloud = m_cloud;
    m_tasks.add(startTask<CloudResponse>(
        this,
        [cloud, method, path, body, account, serial, screen](TaskContext& context) {
            if (!cloud)
                return CloudResponse{0, {}, QStringLiteral("互连接口无效。")};
            const CloudRequestCancelScope scope(context.control().canceled);
            CloudResponse reply =
                cloud->interopRequest(method, kInteropPrefix + path, body, account, serial, kRequestTimeoutMs);
            if (screen)
                screen(reply);
            return reply;
        },
        [this, account, serial, generation, done = std::move(done)](TaskResult<CloudResponse> result) {
            --m_requestsInFlight;
            if (result.canceled)
                return;
            if (!result.error.isEmpty())
                result.value.error = result.error;
            const bool current = generation == m_sessionGeneration && account == accountId() &&
                                 serial == (m_cloud ? m_cloud->sessionSerial() : 0);
            if (current)
                done(result.value);
            else
                noteStaleReply(result.value, account);
        }));
}

void InterconnectController::noteStaleReply(const CloudResponse& response, qint64 account)
{
    // A refused token refresh ends the sign-in while this request waits, so its reply comes back to a
    // session that is gone; the user still reads why the interconnect stopped.
    const QString code = response.body.value(QStringLiteral("code")).toString();
    const bool refused = response.status == 401 || (response.status == 403 && code != QLatin1String("not_editor") &&
                                                    code != QLatin1String("control_not_consented"));
    if (refused && account > 0 && accountId() <= 0)
        setStatus(tr("登录或互连权限已失效。"));
}

void InterconnectController::handleError(const CloudResponse& response)
{
    const QString code = response.body.value(QStringLiteral("code")).toString();
    if (response.status == 401 || (response.status == 403 && code == QLatin1String("interop_forbidden"))) {
        resetSession();
        setStatus(tr("登录或互连权限已失效。"));
        return;
    }
    if (response.status == 403 && code == QLatin1String("not_editor")) {
        m_syncReady = false;
        m_publishTimer.stop();
        m_cloudStateKnown = false;
        fetchState();
    } else if (response.status == 403 && code == QLatin1String("control_not_consented")) {
        m_devices = {};
        Q_EMIT changed();
    }
    QString text = response.error;
    if (text.isEmpty()) {
        const QJsonValue detail = response.body.value(QStringLiteral("detail"));
        text = detail.isString() ? detail.toString() : tr("互连请求失败。");
    }
    setStatus(text);
}

} // namespace orvane
