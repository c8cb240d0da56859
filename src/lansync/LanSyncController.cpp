// The LAN channel's members, state queries, link text, common failure path and life cycle.
#include "lansync/LanSyncController.h"

#include "i18n/UiText.h"

#include <QNetworkInterface>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtDebug>
#include <chrono>

namespace orvane {

namespace {

QList<LanInterface> systemInterfaces()
{
    QList<LanInterface> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        LanInterface entry;
        entry.up = interface.flags().testFlag(QNetworkInterface::IsUp);
        entry.loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        const QList<QNetworkAddressEntry> addresses = interface.addressEntries();
        for (const QNetworkAddressEntry& address : addresses)
            entry.addresses.append(address.ip());
        result.append(entry);
    }
    return result;
}

} // namespace

void traceLan(const QString& message)
{
    if (qEnvironmentVariableIsSet("ORVANE_LAN_TRACE"))
        qInfo().noquote() << QStringLiteral("LAN ") + message;
}

LanSyncController::LanSyncController(RequestHook hook, QObject* parent)
    : QObject(parent)
    , m_cloudRequestHook(std::move(hook))
    , m_server(new QWebSocketServer(QStringLiteral("Orvane LAN"), QWebSocketServer::SecureMode, this))
    , m_identity{QSslCertificate(QByteArray(), QSsl::Pem), QSslKey(), QString()}
    , m_interfaceSource(systemInterfaces)
    , m_identitySource(&LanTlsIdentity::generate)
{
    m_server->setMaxPendingConnections(2);
    m_server->setHandshakeTimeout(5000);
    connect(m_server, &QWebSocketServer::sslErrors, this, [](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            traceLan(QStringLiteral("listener TLS error=%1").arg(int(error.error())));
    });
    connect(m_server, &QWebSocketServer::serverError, this, [](QWebSocketProtocol::CloseCode code) {
        traceLan(QStringLiteral("listener server error=%1").arg(int(code)));
    });
    connect(m_server, &QWebSocketServer::newConnection, this, &LanSyncController::acceptConnection);

    // Parented and named so that tests can run a timer's step at once instead of waiting for it.
    const struct {
        QTimer* timer;
        const char* name;
        int interval;
        bool singleShot;
    } timers[] = {
        {&m_negotiateTimer, "negotiateTimer", RoutePollMs, false},
        {&m_advertiseTimer, "advertiseTimer", 60000, false},
        {&m_renewTimer, "renewTimer", 10000, false},
        {&m_expiryTimer, "expiryTimer", 250, false},
        {&m_handshakeTimer, "handshakeTimer", HandshakeMs, true},
        {&m_ackTimer, "ackTimer", 10000, true},
        {&m_callerGateTimer, "callerGateTimer", 0, true},
    };
    for (const auto& entry : timers) {
        entry.timer->setParent(this);
        entry.timer->setObjectName(QLatin1String(entry.name));
        entry.timer->setInterval(entry.interval);
        entry.timer->setSingleShot(entry.singleShot);
    }
    connect(&m_negotiateTimer, &QTimer::timeout, this, &LanSyncController::pollRoute);
    connect(&m_advertiseTimer, &QTimer::timeout, this, &LanSyncController::advertise);
    connect(&m_renewTimer, &QTimer::timeout, this, &LanSyncController::renew);
    connect(&m_expiryTimer, &QTimer::timeout, this, &LanSyncController::checkExpiry);
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] { failConnection(LanSyncStatus::HandshakeTimedOut); });
    connect(&m_ackTimer, &QTimer::timeout, this, [this] { fail(LanSyncStatus::AcknowledgementTimedOut); });
    connect(&m_callerGateTimer, &QTimer::timeout, this, &LanSyncController::verifyNextCallers);
}

LanSyncController::~LanSyncController()
{
    stop();
}

bool LanSyncController::isTransportEngaged() const
{
    const QJsonValue status = m_transport.value(QStringLiteral("status"));
    return status == QJsonValue(QStringLiteral("active")) || status == QJsonValue(QStringLiteral("resync_required"));
}

bool LanSyncController::isLeaseValid() const
{
    return m_authorizationClock.isValid() && m_authorizationClock.elapsed() < m_authorizationRemainingMs;
}

bool LanSyncController::isDirectChannelActive() const
{
    if (m_directChannelForcedForTest)
        return true;
    return m_authorized && m_peer && m_peer->state() == QAbstractSocket::ConnectedState && isLeaseValid() &&
           m_transport.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("active"));
}

QString LanSyncController::statusText() const
{
    if (isDirectChannelActive())
        return m_roundTripMs >= 0 ? tr("局域网直连 · RTT %1 ms").arg(m_roundTripMs) : tr("局域网直连");
    const QString link = isTransportEngaged() ? tr("同步暂停 · 需要恢复最新工程") : tr("Cloud 中转");
    // The status line soon shows what the fallback did; the link keeps why the direct channel ended.
    return m_leaseEnded ? link + QStringLiteral(" · ") + tr("局域网授权到期") : link;
}

QString LanSyncController::statusTextOf(const LanSyncStatusLine& line)
{
    switch (line.status) {
    case LanSyncStatus::None:
        return {};
    case LanSyncStatus::HandshakeTimedOut:
        return tr("局域网握手超时，保留 Cloud 同步。");
    case LanSyncStatus::AcknowledgementTimedOut:
        return tr("局域网确认超时，正在恢复最新工程到 Cloud。");
    case LanSyncStatus::LeaseEnded:
        return tr("局域网授权到期，同步暂停。");
    case LanSyncStatus::LeaseExpired:
        return tr("局域网授权已到期。");
    case LanSyncStatus::LeaseRevoked:
        return tr("局域网授权已撤销。");
    case LanSyncStatus::LeaseRevokedOrExpired:
        return tr("局域网授权已撤销或到期。");
    case LanSyncStatus::PermissionLost:
        return tr("局域网连接权限已失效。");
    case LanSyncStatus::ChannelChanged:
        return tr("局域网通道已变化，同步暂停。");
    case LanSyncStatus::VerificationStale:
        return tr("局域网验证响应已过期。");
    case LanSyncStatus::PeerLeft:
        return tr("对方已离开，局域网直连已结束。");
    case LanSyncStatus::Disconnected:
        return tr("局域网已断开，正在恢复 Cloud。");
    case LanSyncStatus::Unreachable:
        return tr("局域网不可达，保留最新工程。");
    case LanSyncStatus::FingerprintMismatch:
        return tr("局域网证书指纹不匹配。");
    case LanSyncStatus::SendQueueFull:
        return tr("局域网发送队列超过限制，同步暂停。");
    case LanSyncStatus::CertificateUnavailable:
        return tr("局域网证书不可用，继续 Cloud 中转。");
    case LanSyncStatus::ListenFailed:
        return tr("局域网监听失败，继续 Cloud 中转。");
    case LanSyncStatus::TooManyCallers:
        return tr("局域网未确认的连接过多。");
    case LanSyncStatus::HandshakeInvalid:
        return tr("局域网握手无效。");
    case LanSyncStatus::BaselineUnverifiable:
        return tr("无法验证 Cloud 工程基线。");
    case LanSyncStatus::TicketRefused:
        return tr("局域网票据未通过 Cloud 验证。");
    case LanSyncStatus::UnsupportedFrame:
        return tr("局域网收到不支持的数据帧。");
    case LanSyncStatus::MessageTooLarge:
        return tr("局域网消息超过限制。");
    case LanSyncStatus::MessageInvalid:
        return tr("局域网消息无效。");
    case LanSyncStatus::NotAuthorizedYet:
        return tr("局域网尚未授权，拒绝数据帧。");
    case LanSyncStatus::StaleFrame:
        return tr("局域网数据帧已过期或属于其它通道。");
    case LanSyncStatus::PingInvalid:
        return tr("局域网延迟探测无效。");
    case LanSyncStatus::NotAllowedFromViewer:
        return tr("非编辑端发送了不允许的数据。");
    case LanSyncStatus::UnsupportedDataType:
        return tr("局域网数据类型尚未支持。");
    case LanSyncStatus::CommandChanged:
        return tr("同一同步命令的内容发生变化。");
    case LanSyncStatus::ReferencesOutsideBaseline:
        return tr("素材引用不在 Cloud 授权基线中。");
    case LanSyncStatus::ProjectRefused:
        // The project checks give their reason as a source text of their own.
        return translateUiText(line.detail, uiLanguageIsEnglish());
    }
    return {};
}

void LanSyncController::tell(const LanSyncStatusLine& line)
{
    m_statusLine = line;
    Q_EMIT statusChanged(statusTextOf(line));
}

void LanSyncController::closePeer(int closeCode)
{
    ++m_peerGeneration;
    m_authorized = false;
    m_peerAcceptedHello = false;
    m_offerTicket.clear();
    m_pendingPingId.clear();
    m_handshakeTimer.stop();
    m_ackTimer.stop();
    m_renewTimer.stop();
    m_pendingPublication = {};
    m_publishedDocument = {};
    if (QWebSocket* socket = m_peer.data()) {
        m_peer.clear();
        // Silenced first, so a socket this controller drops never reports back into a newer channel.
        disconnect(socket, nullptr, this, nullptr);
        if (closeCode == 0 || socket->state() != QAbstractSocket::ConnectedState) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // The close frame has to leave before the socket goes: it goes once the peer has answered
        // the close, or after a while in any case.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(HandshakeMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close(QWebSocketProtocol::CloseCode(closeCode), QString());
        // Handed to the network now: when this end goes away, no event loop turns after this.
        if (m_peerTransport)
            m_peerTransport->flush();
    }
}

void LanSyncController::fail(const LanSyncStatusLine& line, int closeCode)
{
    // Whatever fails on a channel whose lease is already over (a frame that crossed the end, a
    // renewal that came back with no time left) failed because of that end: both ends tell the
    // lease's end, and the peer learns it from the close code, before the expiry check comes round.
    if (m_authorized && !isLeaseValid()) {
        endLease();
        return;
    }
    failChannel(line, closeCode);
}

void LanSyncController::failChannel(const LanSyncStatusLine& line, int closeCode)
{
    if (m_outbound && !m_candidateId.isEmpty())
        m_failedCandidates.insert(m_candidateId);
    const bool engaged = isTransportEngaged();
    closePeer(closeCode);
    tell(line);
    Q_EMIT changed();
    if (engaged && m_editor)
        Q_EMIT fallbackRequired();
}

void LanSyncController::endLease()
{
    m_leaseEnded = true;
    if (m_leaseEndTold) {
        closePeer(LeaseEndedCloseCode);
        Q_EMIT changed();
        return;
    }
    m_leaseEndTold = true;
    // The candidate worked; only its lease ran out, so the next offer may dial it again.
    m_candidateId.clear();
    failChannel(LanSyncStatus::LeaseEnded, LeaseEndedCloseCode);
}

qint64 LanSyncController::remainingLeaseMs() const
{
    return m_authorizationClock.isValid() ? m_authorizationRemainingMs - m_authorizationClock.elapsed() : 0;
}

void LanSyncController::peerLost(LanSyncStatus status)
{
    const qint64 peerGeneration = m_peerGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, peerGeneration, status] {
            // The drop may have been reported twice (error, then disconnected): the first one decides.
            if (peerGeneration == m_peerGeneration && m_peer)
                failConnection(status);
        },
        Qt::QueuedConnection);
}

void LanSyncController::channelCarriedData()
{
    if (!m_leaseEnded)
        return;
    m_leaseEnded = false;
    Q_EMIT changed();
}

void LanSyncController::failConnection(LanSyncStatus status)
{
    // A peer that closes while this end's lease is that close to its end, or that says its lease is
    // over, ended the same lease. The close code is read as the number it was sent as: the enum of
    // the WebSocket module has no member for the codes kept for applications.
    const int peerCloseCode = m_peer ? static_cast<int>(m_peer->closeCode()) : 0;
    const bool peerSaidLeaseEnded = peerCloseCode == LeaseEndedCloseCode;
    if (m_authorized && peerCloseCode == GoingAwayCloseCode) {
        failChannel(LanSyncStatus::PeerLeft);
        Q_EMIT peerLeft();
        return;
    }
    if (m_authorized && remainingLeaseMs() < LeaseSkewMs) {
        endLease();
        return;
    }
    // The peer's lease ended whenever its close says so, also before this end had its own answer (the
    // listener's lease can run out while the dialler still waits for the service to confirm the
    // channel): the candidate worked and is dialled again at the next offer, and a channel that never
    // became this end's has an end of its own to tell.
    if (peerSaidLeaseEnded && (m_outbound || m_authorized)) {
        if (!m_authorized)
            m_leaseEndTold = false;
        endLease();
        return;
    }
    if (m_outbound || m_authorized) {
        fail(status);
        return;
    }
    // The socket is the listener's caller and has not been confirmed: nothing of the channel changes.
    countStrangerFailure(status);
    closePeer();
}

void LanSyncController::countStrangerFailure(LanSyncStatus status)
{
    ++m_strangerFailures;
    m_lastStrangerFailure = status;
    traceLan(QStringLiteral("unconfirmed connection dropped count=%1").arg(m_strangerFailures));
}

void LanSyncController::setConnection(const QString& connectionId, bool editor)
{
    if (connectionId == m_connectionId && editor == m_editor)
        return;
    ++m_generation;
    closePeer();
    closeCallers();
    m_connectionId = connectionId;
    m_editor = editor;
    m_transport = {};
    m_baselineState = {};
    m_baselineReferences = {};
    m_baselineDocument = {};
    m_receivedCommands.clear();
    m_negotiating = false;
    m_offering = false;
    m_leaseEnded = false;
    m_leaseEndTold = false;
    m_acknowledgedStreamSeq = 0;
    m_receivedStreamSeq = 0;
    m_roundTripMs = -1;
    forgetOffers();
    Q_EMIT changed();
}

void LanSyncController::adoptCloudState(const QJsonObject& state)
{
    if (isTransportEngaged())
        return;
    if (state.value(QStringLiteral("revision")).toInteger(0) < 1)
        return;
    m_baselineState = state;
    m_baselineDocument = state.value(QStringLiteral("document")).toObject();
    m_baselineReferences = state.value(QStringLiteral("references")).toArray();
    QTimer::singleShot(0, this, &LanSyncController::negotiate);
}

void LanSyncController::stop()
{
    ++m_generation;
    ++m_peerGeneration;
    closePeer(m_authorized ? GoingAwayCloseCode : 0);
    closeCallers();
    m_server->close();
    m_negotiateTimer.stop();
    m_advertiseTimer.stop();
    m_renewTimer.stop();
    m_expiryTimer.stop();
    m_callerGateTimer.stop();
    m_callerGate.clear();
    m_endpointId.clear();
    m_connectionId.clear();
    m_transport = {};
    m_baselineState = {};
    m_baselineReferences = {};
    m_baselineDocument = {};
    m_publishedDocument = {};
    m_receivedCommands.clear();
    m_identity = LanTlsIdentity{QSslCertificate(QByteArray(), QSsl::Pem), QSslKey(), QString()};
    m_acknowledgedStreamSeq = 0;
    m_receivedStreamSeq = 0;
    m_enabled = false;
    m_identityPending = false;
    m_negotiating = false;
    m_offering = false;
    m_leaseEnded = false;
    m_leaseEndTold = false;
    m_roundTripMs = -1;
    forgetOffers();
}

void LanSyncController::forgetOffers()
{
    m_offeredTransportId.clear();
    m_failedCandidates.clear();
    m_candidateId.clear();
    m_failedCandidatesSince = -1;
    m_offerNotBefore = 0;
    m_lastRouteKey.clear();
    m_quietRoutePolls = 0;
    m_negotiateTimer.setInterval(RoutePollMs);
}

qint64 LanSyncController::nowMs() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LanSyncController::setNegotiatedTransportStatusForTest(const QString& status)
{
    if (status.isEmpty())
        m_transport.remove(QStringLiteral("status"));
    else
        m_transport.insert(QStringLiteral("status"), status);
}

} // namespace orvane
