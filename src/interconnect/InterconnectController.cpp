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

// Runs the interconnect session of the signed-in account. start() asks for the service's
// capabilities and registers an endpoint; from then on what happens on the socket, the timers and
// the requests is reported to m_link, and run() carries out the commands it returns. Link events
// go through driveLink() first, so that the link's view of its timers is current. Cloud calls pass
// through request(), which hands a reply on only while the session, account and sign-in it was
// sent under still hold. resetSession() ends a session by raising m_sessionGeneration and clearing
// the shared state.
constexpr int kMaxRequestsInFlight = 24;
constexpr int kRequestTimeoutMs = 10000;
constexpr qint64 kSocketLimitBytes = 524288;
const QString kInteropPrefix = QStringLiteral("/api/v1/interop/");

} // namespace

// Wires up signals and timers but does not call start() itself. Without a cloud client accountId()
// is 0, so start() returns at once and the session stays idle.
InterconnectController::InterconnectController(std::shared_ptr<CloudClient> cloud, QObject* parent)
    : QObject(parent)
    , m_cloud(std::move(cloud))
    , m_link(4096, QRandomGenerator::global()->generate64())
{
    // The LAN controller's calls to the service take the same path as the others, so they share
    // the limit on running requests and the check for outdated replies.
    m_lanSync = new LanSyncController([this](const QByteArray& method, const QString& path, const QJsonObject& body,
                                             Done done) { request(method, path, body, std::move(done)); },
                                      this);
    m_eventSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    m_instanceId = newCanonicalUuid();
    m_workspaceId = newCanonicalUuid();

    // First of all listeners, so the status has followed the result before any window looks at it.
    connect(this, &InterconnectController::commandResult, this, &InterconnectController::showCommandResult);
    connect(m_lanSync, &LanSyncController::changed, this, &InterconnectController::changed);
    connect(m_lanSync, &LanSyncController::statusChanged, this, [this] {
        // The LAN line is stored as it is, not as finished text, so statusTextOf() can render it
        // again later.
        setStatus(InterconnectStatusLine{InterconnectStatus::Lan, {}, false, m_lanSync->statusLine()});
    });
    connect(m_lanSync, &LanSyncController::stateReceived, this, [this](const QJsonObject& state) {
        // A state from the other side is taken only while that side edits and sync is not paused;
        // otherwise it would replace the state this side holds.
        if (m_syncPaused || isLocalEditor())
            return;
        m_cloudState = state;
        m_cloudStateKnown = true;
        Q_EMIT remoteProjectChanged(state);
        Q_EMIT changed();
    });
    connect(m_lanSync, &LanSyncController::publicationAcknowledged, this, [this] {
        // On an open direct channel, an acknowledgement of an older state is not the end: with 7
        // local changes and 6 published, another publication is scheduled. A sequence of 0 or a
        // set dirty flag does the same. Where no transport is engaged and the other side edits,
        // the state is fetched from the cloud instead.
        if (m_lanSync->isDirectChannelActive() && (m_lanSync->acknowledgedStreamSequence() == 0 ||
                                                   m_localChangeCount != m_lanPublishedChangeCount || m_publishDirty)) {
            m_publishDirty = true;
            schedulePublish();
        } else if (!m_lanSync->isTransportEngaged() && !isLocalEditor()) {
            fetchState();
        }
    });
    connect(m_lanSync, &LanSyncController::resyncRequested, this, [this] {
        // Marked dirty although nothing was edited: the request to resync is itself the reason to
        // publish.
        m_publishDirty = true;
        schedulePublish();
    });
    connect(m_lanSync, &LanSyncController::peerLeft, this, &InterconnectController::otherSideGone);
    connect(this, &InterconnectController::changed, this, &InterconnectController::watchOtherSide);
    connect(m_lanSync, &LanSyncController::fallbackRequired, this, [this] {
        if (!isLocalEditor())
            return;
        // Set before the early return below, so the need for a restore is on record even when a
        // running publication takes care of it.
        m_cloudRestorePending = true;
        // A publication being prepared or on its way to the cloud already carries the latest state and
        // is the restore. Published a second time, it would land as a newer revision after the next
        // channel's offer was made from the first, and the listener would refuse that channel.
        if (m_publishInFlight)
            return;
        m_publishDirty = true;
        // While sync is paused the dirty flag stays set and only the scheduling is left out.
        if (!m_syncPaused)
            schedulePublish();
    });

    // Object names let tests reach the timer-driven steps without waiting for their intervals.
    m_heartbeatTimer.setObjectName(QStringLiteral("heartbeatTimer"));
    m_publishTimer.setObjectName(QStringLiteral("publishTimer"));
    m_deviceExpiryTimer.setObjectName(QStringLiteral("deviceExpiryTimer"));
    m_routePollTimer.setObjectName(QStringLiteral("routePollTimer"));
    m_reloadTimer.setObjectName(QStringLiteral("reloadTimer"));
    m_otherSideGoneTimer.setObjectName(QStringLiteral("otherSideGoneTimer"));
    // Being children lets the timers be found by object name. They are also members, destroyed
    // before the QObject base deletes its children, so they have left the parent by then and are
    // not deleted twice.
    for (QTimer* timer : {&m_heartbeatTimer, &m_publishTimer, &m_deviceExpiryTimer, &m_routePollTimer, &m_reloadTimer,
                          &m_otherSideGoneTimer})
        timer->setParent(this);
    using Timer = InterconnectLink::Timer;
    const std::pair<Timer, const char*> linkTimers[] = {{Timer::Reconnect, "reconnectTimer"},
                                                        {Timer::ConnectTimeout, "connectTimeoutTimer"},
                                                        {Timer::Healthy, "linkHealthyTimer"},
                                                        {Timer::NextPage, "catchUpPageTimer"},
                                                        {Timer::Reload, "givenUpReloadTimer"}};
    for (const auto& [which, name] : linkTimers) {
        QTimer& timer = linkTimer(which);
        timer.setObjectName(QLatin1String(name));
        timer.setParent(this);
        timer.setSingleShot(true);
        // A plain copy, because C++17 does not allow a lambda to capture a structured binding.
        const Timer fired = which;
        connect(&timer, &QTimer::timeout, this, [this, fired] { onLinkTimer(fired); });
    }
    // These are starting values: the Arm command in run() passes its own duration to start(),
    // which replaces the interval.
    linkTimer(Timer::Reconnect).setInterval(3000);
    linkTimer(Timer::ConnectTimeout).setInterval(InterconnectLink::ConnectTimeoutMs);
    linkTimer(Timer::Healthy).setInterval(InterconnectLink::ProvenHealthyMs);
    m_heartbeatTimer.setInterval(30000);
    m_publishTimer.setInterval(PublishDebounceMs);
    m_publishTimer.setSingleShot(true);
    m_deviceExpiryTimer.setInterval(5000);
    m_routePollTimer.setSingleShot(true);
    m_reloadTimer.setInterval(ChangeReloadDelayMs);
    m_reloadTimer.setSingleShot(true);
    m_otherSideGoneTimer.setInterval(OtherSideGoneMs);
    m_otherSideGoneTimer.setSingleShot(true);
    // A message may be split over several frames, so a limit on frames alone would not bound the
    // size of a message.
    m_eventSocket->setMaxAllowedIncomingFrameSize(kSocketLimitBytes);
    m_eventSocket->setMaxAllowedIncomingMessageSize(kSocketLimitBytes);
    // Runs for as long as the controller lives; resetSession() clears the devices but leaves this
    // timer going.
    m_deviceExpiryTimer.start();
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &InterconnectController::heartbeat);
    connect(&m_publishTimer, &QTimer::timeout, this, &InterconnectController::publishState);
    connect(&m_deviceExpiryTimer, &QTimer::timeout, this, &InterconnectController::expireDevices);
    connect(&m_routePollTimer, &QTimer::timeout, this, &InterconnectController::pollRoute);
    connect(&m_reloadTimer, &QTimer::timeout, this, &InterconnectController::reloadDue);
    connect(&m_otherSideGoneTimer, &QTimer::timeout, this, &InterconnectController::otherSideGone);

    if (m_cloud) {
        // Queued, so that the reset and the new start run from the event loop and not inside the
        // client's own signal. Until then request() notices a changed account or serial by itself.
        connect(m_cloud.get(), &CloudClient::sessionChanged, this, &InterconnectController::onSessionChanged,
                Qt::QueuedConnection);
        connect(m_cloud.get(), &CloudClient::onlinePermissionsChanged, this, &InterconnectController::onSessionChanged,
                Qt::QueuedConnection);
    }
    connectSocketSignals();
    // The cast gives null under a plain QCoreApplication, which has no application state to
    // follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &InterconnectController::onApplicationStateChanged);
}

// Kept apart from the constructor because abortSocketQuietly() drops the socket's connections to
// this object and has to restore the same set.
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
    // The resulting onSocketDisconnected() sees the empty endpoint id and returns before it
    // reaches the link.
    m_eventSocket->abort();
    // The socket and the LAN channel go while the cloud handle they reach through is still held.
    m_eventSocket->disconnect(this);
    delete m_eventSocket;
    m_eventSocket = nullptr;
    for (QTimer* timer : {&m_heartbeatTimer, &m_publishTimer, &m_deviceExpiryTimer, &m_routePollTimer, &m_reloadTimer,
                          &m_otherSideGoneTimer})
        timer->stop();
    for (QTimer& timer : m_linkTimers)
        timer.stop();
    // The LAN channel is closed as going away, which tells the other side at once that this one is gone.
    m_lanSync->disconnect(this);
    // Deleted here and not left to the parent, since QObject deletes its children only after the
    // members, m_cloud among them, are gone. The disconnect before it keeps late signals from
    // reaching a half-destroyed controller.
    delete m_lanSync;
    // publishInFlight() tests this pointer before using it.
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

// Gives 0 without a cloud client; callers treat values of 0 or less as signed out.
qint64 InterconnectController::accountId() const
{
    return m_cloud ? m_cloud->currentAccountId() : 0;
}

// Tells failures that may pass by themselves from final ones: 0, 429 and 503 are transient, 403
// and 404 are not. Status 0 is what request() reports when there is no client, and 429 is also its
// answer to a full queue.
bool InterconnectController::isTransientStatus(int status) const
{
    return status == 0 || status == 408 || status == 425 || status == 429 || status >= 500;
}

void InterconnectController::setStatus(const QString& text)
{
    setStatus(InterconnectStatusLine{InterconnectStatus::Text, text});
}

void InterconnectController::setStatus(InterconnectStatus status)
{
    setStatus(InterconnectStatusLine{status, {}});
}

// The other two overloads end up here. The line is stored in its untranslated form and the signal
// is sent even when nothing changed, so listeners must cope with repeats.
void InterconnectController::setStatus(const InterconnectStatusLine& line)
{
    m_status = line;
    Q_EMIT statusChanged(statusTextOf(m_status));
}

// Renders a stored line in the current language. The switch has no default; a status without a
// case of its own would end at line.text, which is empty for lines built from a status alone.
QString InterconnectController::statusTextOf(const InterconnectStatusLine& line)
{
    switch (line.status) {
    case InterconnectStatus::None:
        return {};
    case InterconnectStatus::Connecting:
        return tr("正在连接互连服务…");
    case InterconnectStatus::NotEnabled:
        return tr("当前服务尚未启用互连。");
    case InterconnectStatus::RegistrationInvalid:
        return tr("互连设备登记信息无效。");
    case InterconnectStatus::TicketInvalid:
        return tr("互连连接信息无效。");
    case InterconnectStatus::Connected:
        return tr("互连服务已连接。");
    case InterconnectStatus::TimedOut:
        return tr("互连连接超时，正在重新连接…");
    case InterconnectStatus::Paused:
        return tr("互连已暂停，正在重新连接…");
    case InterconnectStatus::Unreachable:
        return tr("暂时无法连接互连服务，正在重试…");
    case InterconnectStatus::NotAnswering:
        return tr("互连服务没有正常响应，稍后重试。");
    case InterconnectStatus::SignInExpired:
        return tr("登录或互连权限已失效。");
    case InterconnectStatus::SignInExpiredSignInAgain:
        return tr("登录或互连权限已失效，请重新登录。");
    case InterconnectStatus::EditsWait:
        return tr("互连连接恢复后将同步你的修改。");
    case InterconnectStatus::InvitationSent:
        return tr("连接邀请已发送，等待对方确认。");
    case InterconnectStatus::InvitationAccepted:
        return tr("对方已同意连接。");
    case InterconnectStatus::InvitationDeclined:
        return tr("对方未接受连接邀请。");
    case InterconnectStatus::EndedHere:
        return tr("你已结束连接，作品同步已停止。");
    case InterconnectStatus::EndedThere:
        return tr("对方已结束连接，作品同步已停止。");
    case InterconnectStatus::OtherSideLeft:
        return tr("对方已离开，作品同步已停止。");
    case InterconnectStatus::RestoreBeforeSwitch:
        return tr("请先恢复最新工程到 Cloud，再切换连接。");
    case InterconnectStatus::Synced:
        return tr("设计和动画已同步。");
    case InterconnectStatus::SyncedLeaseEnded:
        return tr("设计和动画已同步 · 局域网授权到期");
    case InterconnectStatus::SyncLatestFirst:
        return tr("需要先同步最新工程。");
    case InterconnectStatus::OtherSideEdits:
        return tr("对方负责编辑。");
    case InterconnectStatus::SyncPaused:
        return tr("作品同步已暂停。");
    case InterconnectStatus::SyncingLatest:
        return tr("正在同步最新作品…");
    case InterconnectStatus::RestoreBeforeNewWorkspace:
        return tr("换作品前需要恢复旧工程，当前同步已暂停。");
    case InterconnectStatus::TooManyReferences:
        return tr("含综合文件的实时同步最多支持 63 个外部素材，请传送完整作品。");
    case InterconnectStatus::Lan:
        return LanSyncController::statusTextOf(line.lan);
    case InterconnectStatus::Text:
        break;
    }
    return line.text;
}


// ---- session -------------------------------------------------------------------------------

void InterconnectController::start()
{
    // Callers need not check the state first: a start under way, an existing endpoint or a missing
    // sign-in makes the call a no-op. m_starting covers the two requests up to onRegistered(),
    // during which m_endpointId is still empty.
    if (m_starting || !m_endpointId.isEmpty() || accountId() <= 0)
        return;
    m_starting = true;
    setStatus(InterconnectStatus::Connecting);
    request(QByteArrayLiteral("GET"), QStringLiteral("capabilities/"), {},
            [this](const CloudResponse& response) { onCapabilities(response); });
}

// First half of the registration: checks that the service speaks the expected protocol, notes what
// it offers and then registers this endpoint. Every way out of here other than the registration
// request has to clear m_starting, or later calls of start() would do nothing.
void InterconnectController::onCapabilities(const CloudResponse& response)
{
    if (!response.ok()) {
        m_starting = false;
        handleError(response);
        // The flag tells the link whether another try makes sense: a 503 while signed in gives
        // true, a 403 gives false. The account is read after handleError(), so a sign-in lost by
        // then counts as final.
        run(driveLink().registrationFailed(isTransientStatus(response.status) && accountId() > 0, nowMs()));
        return;
    }
    const QJsonObject& body = response.body;
    if (body.value(QStringLiteral("protocol")).toString() != QLatin1String("interconnect1") ||
        !body.value(QStringLiteral("implemented")).toBool(false)) {
        m_starting = false;
        // The link is not told, so this path asks for no retry; a later start() asks the service
        // again.
        setStatus(InterconnectStatus::NotEnabled);
        return;
    }
    const qint64 maxBytes = body.value(QStringLiteral("max_snapshot_bytes")).toInteger(2097152);
    // The limit is kept between 1024 and 2097152: an answer of 100 becomes 1024, one of 5000000
    // becomes 2097152, and a missing value gives the upper end. After the clamp the conversion to
    // int cannot lose anything.
    m_maxSnapshotBytes = int(std::clamp<qint64>(maxBytes, 1024, 2097152));
    m_lanSyncAvailable =
        body.value(QStringLiteral("transport")).toObject().value(QStringLiteral("protocol")).toString() ==
        QLatin1String("lan-sync1");
    m_spaceProtocolAvailable =
        body.value(QStringLiteral("resource_folders")).toObject().value(QStringLiteral("protocol")).toString() ==
        QLatin1String("interconnect-space1");

    // The prefix takes 9 of the 80 characters, so a host name is cut after 71.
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
    // The instance id was made in the constructor and survives resetSession(), so registering
    // again in the same run presents the same instance.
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
        run(driveLink().registrationFailed(isTransientStatus(response.status) && accountId() > 0, nowMs()));
        return;
    }
    const QString id = response.body.value(QStringLiteral("id")).toString();
    // The id becomes part of later request paths and is compared with the hello, so it is stored
    // only in canonical form. On refusal m_endpointId stays empty and start() can be called again.
    if (!isCanonicalUuid(id)) {
        setStatus(InterconnectStatus::RegistrationInvalid);
        return;
    }
    m_endpointId = id;
    // The LAN controller learns the endpoint id before the link hears of the registration and may
    // ask for the socket.
    m_lanSync->configure(m_endpointId, m_lanSyncAvailable);
    m_heartbeatTimer.start();
    run(driveLink().registered(nowMs()));
}

// Opens the event socket in two steps: fetch a ticket for this endpoint, then connect with it and
// the position reached in the event stream. Failures on the way are reported to the link, which
// decides about the next attempt.
void InterconnectController::connectTransport()
{
    if (m_endpointId.isEmpty())
        return;
    // A socket that is still open or connecting has to be dropped first, since only an unconnected
    // one can be opened.
    if (m_eventSocket->state() != QAbstractSocket::UnconnectedState)
        abortSocketQuietly();
    const quint64 generation = m_sessionGeneration;
    request(QByteArrayLiteral("POST"), QStringLiteral("tickets/"), {{QStringLiteral("endpoint_id"), m_endpointId}},
            [this, generation](const CloudResponse& response) {
                // If the endpoint is gone, a new registration has begun and will lead to a ticket
                // of its own, so this attempt ends without telling the link of a failure.
                if (registerAgainIfGone(response) || generation != m_sessionGeneration)
                    return;
                if (!response.ok()) {
                    handleError(response);
                    run(driveLink().openFailed(isTransientStatus(response.status) && accountId() > 0, nowMs()));
                    return;
                }
                QUrl url = m_cloud->resolveUrl(response.body.value(QStringLiteral("ws_path")).toString());
                const QString ticket = response.body.value(QStringLiteral("ticket")).toString();
                // The address comes from the reply, so the ticket is attached only if the path is
                // the expected one; an empty or overlong ticket ends the attempt as well.
                if (url.isEmpty() || url.path() != QLatin1String("/ws/v1/interop/") || ticket.isEmpty() ||
                    ticket.size() > 512) {
                    setStatus(InterconnectStatus::TicketInvalid);
                    // Reported as not transient, unlike a service failure above: the reply arrived
                    // but could not be used.
                    run(driveLink().openFailed(false, nowMs()));
                    return;
                }
                // The socket follows the scheme of the service address: https leads to wss,
                // anything else to ws.
                url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("ticket"), ticket);
                // Read now and not when the ticket was requested, so that the stream resumes after
                // what was handled in the meantime.
                query.addQueryItem(QStringLiteral("after_seq"), m_link.cursor());
                url.setQuery(query);
                m_eventSocket->open(url);
                run(driveLink().socketOpening(nowMs()));
            });
}

void InterconnectController::abortSocketQuietly()
{
    // Silenced while it goes: the link let go of it itself, so its close is no news.
    m_eventSocket->disconnect(this);
    m_eventSocket->abort();
    // Connected again only after the abort; earlier, the disconnected signal would reach
    // onSocketDisconnected() and be reported to the link.
    connectSocketSignals();
}

// Gives access to the link after bringing its view of the timers up to date: a timer it holds as
// armed but that no longer runs is reported as stopped. Code that reports an event to the link
// should go through here, not through m_link, or the link may count on a timer that will not fire.
InterconnectLink& InterconnectController::driveLink()
{
    for (int timer = 0; timer < InterconnectLink::TimerCount; ++timer) {
        const auto which = InterconnectLink::Timer(timer);
        if (m_link.isArmed(which) && !linkTimer(which).isActive())
            m_link.timerStopped(which);
    }
    return m_link;
}

void InterconnectController::onLinkTimer(InterconnectLink::Timer timer)
{
    // Once stopped, the timer looks inactive to driveLink(), which clears its armed mark before
    // timerFired() is reported.
    linkTimer(timer).stop();
    run(driveLink().timerFired(timer, nowMs()));
}

// Carries out the link's commands in the order given. `page` and `live` hold the events a HandOn
// command refers to and are used only during this call; callers without events leave them null.
void InterconnectController::run(const InterconnectLink::Commands& commands, const QJsonArray* page,
                                 const QJsonObject* live)
{
    using Kind = InterconnectLink::Command::Kind;
    const quint64 generation = m_sessionGeneration;
    for (const InterconnectLink::Command& command : commands) {
        // What an event's handling did may have ended the session; the rest belongs to it.
        if (generation != m_sessionGeneration)
            return;
        switch (command.kind) {
        case Kind::Register:
            start();
            break;
        case Kind::OpenSocket:
            connectTransport();
            break;
        case Kind::AbortSocket:
            abortSocketQuietly();
            break;
        case Kind::RequestPage:
            requestPage(command.text);
            break;
        case Kind::HandOn:
            // A negative value means the live event, others are an index into the page: 2 hands on
            // the third entry. An index outside the page, or a missing page or event, is skipped.
            if (command.value < 0 && live)
                dispatchEnvelope(*live);
            else if (page && command.value >= 0 && command.value < page->size())
                dispatchEnvelope(page->at(command.value).toObject());
            break;
        case Kind::Refresh:
            refresh();
            break;
        case Kind::Reload:
            reloadLinkLoss(quint64(command.value));
            break;
        case Kind::Arm:
            // The command carries 64-bit milliseconds while QTimer takes an int, so longer waits
            // are capped at INT_MAX and do not turn negative.
            linkTimer(command.timer).start(int(std::min<qint64>(command.value, INT_MAX)));
            break;
        case Kind::Stop:
            linkTimer(command.timer).stop();
            break;
        case Kind::Tell: {
            InterconnectStatusLine line{command.status, {}};
            // Marks the line as a catch-up failure, so that TakeBackFailure can later tell whether
            // it is still the one on display.
            line.catchUpFailure = command.value == 1;
            // While the link is down what the editor made waits for it: the user reads that, not only
            // that the link is down, however often it comes and goes before it holds.
            const bool down = line.status == InterconnectStatus::Paused ||
                              line.status == InterconnectStatus::Unreachable ||
                              line.status == InterconnectStatus::TimedOut;
            if (down && m_publishDirty && editsWaitForLink())
                line = InterconnectStatusLine{InterconnectStatus::EditsWait, {}};
            setStatus(line);
            break;
        }
        case Kind::TakeBackFailure:
            // Only a failure still on display is replaced; a newer status stays as it is.
            if (m_status.catchUpFailure && m_link.online())
                setStatus(InterconnectStatus::Connected);
            break;
        }
    }
}

// Takes the socket's text messages: a hello completes the connection, a pong needs no action, and
// whatever else is a JSON object goes to handleEvent(). Text that is not a JSON object closes the
// socket with a protocol error.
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
        // The hello must name this very endpoint. One meant for an earlier registration would
        // otherwise bring the link online for the wrong session.
        if (object.value(QStringLiteral("protocol")).toString() != QLatin1String("interconnect1") ||
            m_endpointId.isEmpty() || object.value(QStringLiteral("endpoint_id")).toString() != m_endpointId) {
            m_eventSocket->close(QWebSocketProtocol::CloseCodeProtocolError);
            return;
        }
        // Restarting the timer puts the next heartbeat a full 30 seconds after the hello.
        m_heartbeatTimer.start();
        run(driveLink().hello(nowMs()));
        // What was made while the link was down goes out now, not only once the lists the hello
        // reloads have come: a reload the service refuses must not hold it back.
        schedulePublishIfReady();
        Q_EMIT changed();
        return;
    }
    if (type == QLatin1String("pong"))
        return;
    handleEvent(object);
}

// Keeps three things alive in one beat: the endpoint by a request, the socket by a ping and each
// active connection by a renewal. It is run by the timer and also when the application comes to
// the foreground.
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
                // A successful reply shows that the service is reachable, so the link may reopen a
                // missing socket without waiting for its own timer.
                run(driveLink().socketWanted(nowMs()));
                refresh();
            });
    // The ping does not wait for the heartbeat's reply and is left out while the link is not
    // online.
    if (m_link.online())
        m_eventSocket->sendTextMessage(QStringLiteral("{\"type\":\"ping\"}"));
    // Active connections are renewed whether selected or not. Each renewal takes one of the 24
    // places in request(), next to the heartbeat itself.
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

// Handles replies that say the endpoint no longer exists. True means the old session was reset and
// a new start attempted, so the caller must stop working with the reply. The reset has to come
// first, because start() does nothing while m_endpointId is set.
bool InterconnectController::registerAgainIfGone(const CloudResponse& response)
{
    if (response.status != 410 && response.status != 404)
        return false;
    resetSession();
    start();
    return true;
}

// Clears what depended on the live socket and then sorts the close: without an endpoint it needs
// no reaction, a refused sign-in ends the session, and the rest is left to the link.
void InterconnectController::onSocketDisconnected()
{
    m_cloudStateKnown = false;
    m_devices = {};
    if (m_endpointId.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    const int code = int(m_eventSocket->closeCode());
    if (code == 4401 || code == 4403) {
        // The status follows the reset, since the link's commands run there may set one of their
        // own. The link gets no closed() for these codes, so no reconnect is asked for on this
        // path.
        resetSession();
        setStatus(InterconnectStatus::SignInExpiredSignInAgain);
        return;
    }
    run(driveLink().closed(code, nowMs()));
    Q_EMIT changed();
}

// Reports a socket error to the link without a status text of its own.
void InterconnectController::onSocketError()
{
    // Qt's error string may quote the ticketed address, so it is never shown. A refused opening
    // handshake leaves the socket connecting, and a connecting socket is never opened again; it is
    // dropped here so that the back-off, not the connect time-out, decides when the next attempt goes.
    if (m_eventSocket->state() == QAbstractSocket::ConnectingState)
        abortSocketQuietly();
    run(driveLink().socketError(nowMs()));
    Q_EMIT changed();
}

// Runs after a change of sign-in or of permissions. The old session is dropped in either case, and
// start() does nothing if nobody is signed in.
void InterconnectController::onSessionChanged()
{
    resetSession();
    start();
}

// Coming back to the foreground is used to catch up at once: without an endpoint the registration
// is tried again, otherwise the heartbeat goes out early and the link is asked for a socket
// without waiting for the reply.
void InterconnectController::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || accountId() <= 0)
        return;
    if (m_endpointId.isEmpty()) {
        start();
        return;
    }
    heartbeat();
    run(driveLink().socketWanted(nowMs()));
}

// Returns the controller to its signed-out state but does not start again; callers do that where
// it is wanted. A new member that belongs to one session has to be cleared here too, or it leaks
// into the next.
void InterconnectController::resetSession()
{
    m_lanSync->stop();
    m_spaceProtocolAvailable = false;
    m_lanSyncAvailable = false;
    m_cloudRestorePending = false;
    m_lastPublishedState = {};
    // From here on replies still under way count as outdated and a run() in progress stops at its
    // next command. m_requestsInFlight is left alone, because each running task lowers it when it
    // ends.
    ++m_sessionGeneration;
    // Cleared before the socket is aborted and before a new start(), both of which go by whether
    // an endpoint exists.
    m_endpointId.clear();
    m_selectedConnectionId.clear();
    m_starting = false;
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
    // Marks state fetches of the old selection as outdated, as ending a connection does.
    ++m_connectionGeneration;
    m_endedHere.clear();
    m_invitedConnectionId.clear();
    m_coEditEnded = false;
    m_otherSideGoneTimer.stop();
    m_heldEvents.clear();
    m_reloadNeeds.clear();
    m_listedConnections = {};
    m_refreshQueued = false;
    m_pendingRefreshReplies = 0;
    // The next session begins with the shortest wait of one second, whatever failures this one had
    // collected.
    m_publishBackoffMs = 1000;
    m_publishNotBefore = 0;
    m_refreshing = false;
    m_fetchInFlight = false;
    m_publishInFlight = false;
    m_publishDirty = false;
    m_cloudStateKnown = false;
    m_heartbeatTimer.stop();
    m_publishTimer.stop();
    m_routePollTimer.stop();
    m_reloadTimer.stop();
    m_lastRoutePollMs = -1;
    // The link goes to its signed-out state at once: the status line no longer says "connected".
    run(driveLink().signedOut());
    abortSocketQuietly();
    Q_EMIT changed();
}

// ---- request queue -------------------------------------------------------------------------

void InterconnectController::request(const QByteArray& method, const QString& path, const QJsonObject& body, Done done,
                                     Screen screen)
{
    // With 24 requests running, `done` is called before request() returns. Callers must therefore
    // have their own state in order before the call. The 429 counts as transient.
    if (m_requestsInFlight >= kMaxRequestsInFlight) {
        done(CloudResponse{429, {}, tr("请求处理中，请稍候。")});
        return;
    }
    // Account, serial and generation are noted at sending time and compared again when the reply
    // comes.
    const qint64 account = accountId();
    const quint64 serial = m_cloud ? m_cloud->sessionSerial() : 0;
    const quint64 generation = m_sessionGeneration;
    ++m_requestsInFlight;
    // The task holds its own reference, so the client stays alive for it even if the controller
    // goes first.
    std::shared_ptr<CloudClient> cloud = m_cloud;
    m_tasks.add(startTask<CloudResponse>(
        this,
        [cloud, method, path, body, account, serial, screen](TaskContext& context) {
            if (!cloud)
                return CloudResponse{0, {}, QStringLiteral("互连接口无效。")};
            // Ties the request made in this scope to the task's cancel flag.
            const CloudRequestCancelScope scope(context.control().canceled);
            CloudResponse reply =
                cloud->interopRequest(method, kInteropPrefix + path, body, account, serial, kRequestTimeoutMs);
            // Sees the reply inside the task, before it is known whether the session still stands,
            // so it must not rely on the controller's current state.
            if (screen)
                screen(reply);
            return reply;
        },
        [this, account, serial, generation, done = std::move(done)](TaskResult<CloudResponse> result) {
            // Lowered before the early return; otherwise cancelled tasks would use up the places
            // for good.
            --m_requestsInFlight;
            if (result.canceled)
                return;
            // A failure of the task itself is passed on as the reply's error, so `done` has a
            // single place to look.
            if (!result.error.isEmpty())
                result.value.error = result.error;
            // The generation catches a reset of the session. Account and serial catch a change of
            // sign-in whose queued onSessionChanged() has not run yet.
            const bool current = generation == m_sessionGeneration && account == accountId() &&
                                 serial == (m_cloud ? m_cloud->sessionSerial() : 0);
            if (current)
                done(result.value);
            else
                noteStaleReply(result.value, account);
        }));
}

// True while a publication is under way by either route, the cloud or the LAN channel.
bool InterconnectController::publishInFlight() const
{
    return m_publishInFlight || (m_lanSync && m_lanSync->hasPendingPublication());
}

void InterconnectController::noteStaleReply(const CloudResponse& response, qint64 account)
{
    // A refused token refresh ends the sign-in while this request waits, so its reply comes back to a
    // session that is gone; the user still reads why the interconnect stopped.
    const QString code = response.body.value(QStringLiteral("code")).toString();
    // The two excluded codes refuse a single action, not the sign-in, so they say nothing about
    // why the session ended.
    const bool refused = response.status == 401 || (response.status == 403 && code != QLatin1String("not_editor") &&
                                                    code != QLatin1String("control_not_consented"));
    // Shown only if the request was sent while signed in and nobody is signed in now; after a
    // switch to another account the message would be wrong.
    if (refused && account > 0 && accountId() <= 0)
        setStatus(InterconnectStatus::SignInExpired);
}

// Common end for failed replies: a lost sign-in resets the session, two refusals correct local
// state, and the rest is only shown. Because the session may be gone afterwards, callers should
// not assume that the endpoint or the selection still exists.
void InterconnectController::handleError(const CloudResponse& response)
{
    const QString code = response.body.value(QStringLiteral("code")).toString();
    // Returns early so that the reply's own text does not replace this status, which is set after
    // the reset for the same reason as on a refused socket.
    if (response.status == 401 || (response.status == 403 && code == QLatin1String("interop_forbidden"))) {
        resetSession();
        setStatus(InterconnectStatus::SignInExpired);
        return;
    }
    if (response.status == 403 && code == QLatin1String("not_editor")) {
        // The service does not regard this side as the editor, so publishing stops and the state
        // is fetched instead.
        m_syncReady = false;
        m_publishTimer.stop();
        m_cloudStateKnown = false;
        fetchState();
    } else if (response.status == 403 && code == QLatin1String("control_not_consented")) {
        // Without consent no device may be addressed, and controlDevice() refuses whatever is not
        // in this list.
        m_devices = {};
        Q_EMIT changed();
    }
    // The reply's error comes first, then a textual "detail"; a detail of another type, or none,
    // gives the general message.
    QString text = response.error;
    if (text.isEmpty()) {
        const QJsonValue detail = response.body.value(QStringLiteral("detail"));
        text = detail.isString() ? detail.toString() : tr("互连请求失败。");
    }
    setStatus(text);
}

} // namespace orvane
