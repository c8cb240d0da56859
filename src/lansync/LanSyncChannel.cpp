// The LAN channel's sockets: the identity task, the listener, the pinned dial, the opening handshake,
// the time-outs and the one text-message path in and out.
#include "lansync/LanSyncController.h"
#include "cloud/client/CanonicalUuid.h"
#include "lansync/LanSyncKeys.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>

namespace orvane {

namespace {

constexpr qint64 kMessageLimit = 0x240000;
const QString kChannelPath = QStringLiteral("/lan/v1/sync/");

QByteArray compact(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QSslCertificate peerCertificateOf(const QWebSocket* socket)
{
    return socket->sslConfiguration().peerCertificate();
}

bool isToleratedPinError(QSslError::SslError kind)
{
    return kind == QSslError::SelfSignedCertificate || kind == QSslError::CertificateUntrusted ||
           kind == QSslError::HostNameMismatch;
}

// Bytes the peer has not taken yet. Over TLS a WebSocket counts only what still waits for
// encryption; what was encrypted waits in its TLS socket, which the count must include as well.
qint64 unsentBytes(const QWebSocket& socket, const QAbstractSocket* transport)
{
    qint64 bytes = socket.bytesToWrite();
    if (const auto* tls = qobject_cast<const QSslSocket*>(transport))
        bytes += tls->encryptedBytesToWrite();
    return bytes;
}

// The TCP (here TLS) socket under a connected WebSocket. A dialled socket owns its transport; an
// accepted one leaves it with the listener's TLS server, where the connection's ends find it.
QAbstractSocket* transportOf(QWebSocket* socket, const QObject* listener)
{
    if (auto* own = socket->findChild<QAbstractSocket*>())
        return own;
    for (QAbstractSocket* candidate : listener->findChildren<QAbstractSocket*>()) {
        if (candidate->state() == QAbstractSocket::ConnectedState && candidate->peerPort() == socket->peerPort() &&
            candidate->localPort() == socket->localPort() && candidate->peerAddress() == socket->peerAddress())
            return candidate;
    }
    return nullptr;
}

// The channel's messages are small and each waits for the peer's answer. With Nagle's algorithm
// a message that leaves in two writes holds its second part until the peer acknowledges the first,
// which the peer delays by tens to hundreds of milliseconds. Only a connected socket takes the option.
void sendWithoutDelay(QAbstractSocket* transport)
{
    if (transport)
        transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

} // namespace

void LanSyncController::configure(const QString& endpointId, bool enabled)
{
    if (endpointId != m_endpointId)
        stop();
    m_endpointId = endpointId;
    m_enabled = enabled;
    if (!enabled || endpointId.isEmpty() || m_identityPending || m_server->isListening())
        return;
    m_identityPending = true;
    // The work holds no reference to this controller.
    m_tasks.add(startTask<LanTlsIdentity>(
        this,
        [source = m_identitySource](TaskContext& context) {
            return context.isCanceled() || !source ? LanTlsIdentity{} : source();
        },
        [this, endpointId](TaskResult<LanTlsIdentity> result) {
            // A result for another endpoint, or one that stop() has made moot, starts nothing.
            if (result.canceled || endpointId != m_endpointId || !m_identityPending)
                return;
            m_identityPending = false;
            installIdentity(result.value);
        }));
}

void LanSyncController::installIdentity(const LanTlsIdentity& identity)
{
    if (!m_enabled)
        return;
    if (identity.certificate.isNull() || identity.key.isNull()) {
        tell(LanSyncStatus::CertificateUnavailable);
        return;
    }
    m_identity = identity;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(tls);
    if (m_server->listen(QHostAddress::AnyIPv4, m_listenPort) && m_server->serverPort() > 1023) {
        traceLan(QStringLiteral("listening port=%1").arg(m_server->serverPort()));
        advertise();
        m_advertiseTimer.start();
        m_negotiateTimer.start();
        m_expiryTimer.start();
        return;
    }
    m_server->close();
    tell(LanSyncStatus::ListenFailed);
}

void LanSyncController::acceptConnection()
{
    QWebSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    const QString path = socket->requestUrl().path(QUrl::FullyDecoded);
    traceLan(QStringLiteral("incoming path=%1 selected=%2 editor=%3 occupied=%4")
                 .arg(path)
                 .arg(m_connectionId.isEmpty() ? 0 : 1)
                 .arg(m_editor ? 1 : 0)
                 .arg(m_peer ? 1 : 0));
    if (!m_peer && !m_connectionId.isEmpty() && !m_editor && path == kChannelPath) {
        holdCaller(socket);
        return;
    }
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    socket->deleteLater();
}

void LanSyncController::holdCaller(QWebSocket* socket)
{
    const QHostAddress address = socket->peerAddress();
    if (!makeRoomForCaller(address)) {
        countStrangerFailure(LanSyncStatus::TooManyCallers);
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        socket->deleteLater();
        return;
    }
    const qint64 id = ++m_lastCallerId;
    m_callers.append(Caller{id, socket, address, {}, {}, false});
    m_callerGate.callerConnected(id, address, nowMs());
    socket->setMaxAllowedIncomingMessageSize(kMessageLimit);
    socket->setMaxAllowedIncomingFrameSize(kMessageLimit);
    // The whole opening, from the connection to the cloud's confirmation, has the handshake's time.
    auto* timeout = new QTimer(socket);
    timeout->setObjectName(QStringLiteral("helloTimer"));
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, id] { dropCaller(id, LanSyncStatus::HandshakeTimedOut); });
    timeout->start(m_callerHandshakeMs);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, id](const QString& message) { receiveFromCaller(id, message); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, id] { dropCaller(id, LanSyncStatus::UnsupportedFrame); });
    connect(socket, &QWebSocket::disconnected, this, [this, id] {
        // One that leaves before saying anything is no failure at all.
        const Caller* caller = findCaller(id);
        dropCaller(id, caller && !caller->hello.isEmpty() ? LanSyncStatus::Disconnected : LanSyncStatus::None);
    });
}

bool LanSyncController::makeRoomForCaller(const QHostAddress& address)
{
    // The gate picks whom the newcomer may displace: a caller that said nothing, or whose address's
    // tickets failed, never keeps out one that may be the dialler.
    m_callerGate.callCame(address, nowMs());
    const LanCallerGate::Admission admission = m_callerGate.admit(address, m_offeredTransportId, nowMs());
    if (admission.displaced != 0)
        dropCaller(admission.displaced, LanSyncStatus::HandshakeTimedOut);
    return admission.admitted;
}

void LanSyncController::verifyNextCallers()
{
    m_callerGateTimer.stop();
    for (;;) {
        const qint64 now = nowMs();
        const LanCallerGate::NextCheck next = m_callerGate.nextCheck(m_offeredTransportId, now);
        if (next.caller == 0) {
            // A hello that waits may name an offer made since the route was last asked: the answer tells
            // the dialler apart from strangers, and comes back here.
            qint64 lookupMs = m_callerGate.offerLookupWaitMs(m_offeredTransportId, now);
            if (lookupMs == 0 && !m_negotiating) {
                pollRoute();
                lookupMs = -1;
            }
            // Asked again at least once a route poll: an offer learnt meanwhile lets a held-back hello go.
            qint64 waitMs = next.waitMs;
            if (lookupMs > 0)
                waitMs = waitMs > 0 ? std::min(waitMs, lookupMs) : lookupMs;
            if (waitMs > 0)
                m_callerGateTimer.start(int(std::min<qint64>(waitMs, RoutePollMs)));
            return;
        }
        m_callerGate.checkStarted(next.caller, m_offeredTransportId, now);
        verifyCaller(next.caller);
    }
}

void LanSyncController::receiveFromCaller(qint64 id, const QString& text)
{
    Caller* caller = findCaller(id);
    if (!caller)
        return;
    // One hello, then silence until the cloud has answered for it.
    if (!caller->hello.isEmpty()) {
        dropCaller(id, LanSyncStatus::HandshakeInvalid);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMessageLimit) {
        dropCaller(id, LanSyncStatus::MessageTooLarge);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        dropCaller(id, LanSyncStatus::MessageInvalid);
        return;
    }
    const QJsonObject hello = document.object();
    if (hello.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("hello"))) {
        dropCaller(id, LanSyncStatus::NotAuthorizedYet);
        return;
    }
    traceLan(QStringLiteral("hello received"));
    const QString ticket = hello.value(QStringLiteral("ticket")).toString();
    const bool valid = hello.value(QStringLiteral("protocol")) == QJsonValue(QStringLiteral("lan-sync1")) &&
                       hello.value(QStringLiteral("connection_id")) == QJsonValue(m_connectionId) &&
                       isCanonicalUuid(hello.value(lankeys::transportId).toString()) && !ticket.isEmpty() &&
                       ticket.size() <= MaxTicketLength;
    if (!valid) {
        dropCaller(id, LanSyncStatus::HandshakeInvalid);
        return;
    }
    caller->hello = hello;
    m_callerGate.helloSaid(id, hello.value(lankeys::transportId).toString());
    verifyNextCallers();
}

LanSyncController::Caller* LanSyncController::findCaller(qint64 id)
{
    for (Caller& caller : m_callers) {
        if (caller.id == id)
            return &caller;
    }
    return nullptr;
}

QWebSocket* LanSyncController::takeCaller(qint64 id)
{
    for (qsizetype i = 0; i < m_callers.size(); ++i) {
        if (m_callers.at(i).id != id)
            continue;
        QWebSocket* socket = m_callers.takeAt(i).socket;
        m_callerGate.callerLeft(id);
        disconnect(socket, nullptr, this, nullptr);
        // Later, not now: the caller may be taken from inside the timer's own time-out.
        if (auto* timeout = socket->findChild<QTimer*>(QStringLiteral("helloTimer"))) {
            timeout->stop();
            timeout->setObjectName(QString());
            timeout->deleteLater();
        }
        return socket;
    }
    return nullptr;
}

void LanSyncController::admitCaller(qint64 id)
{
    const Caller* caller = findCaller(id);
    if (!caller)
        return;
    auto* timeout = caller->socket->findChild<QTimer*>(QStringLiteral("helloTimer"));
    const int left = timeout ? std::max(1, timeout->remainingTime()) : HandshakeMs;
    QWebSocket* socket = takeCaller(id);
    closeCallers();
    attachPeer(socket, false, left);
    m_peerTransport = transportOf(socket, m_server);
    sendWithoutDelay(m_peerTransport);
}

void LanSyncController::dropCaller(qint64 id, LanSyncStatus failure)
{
    const Caller* caller = findCaller(id);
    if (!caller)
        return;
    const bool verifying = caller->verifying;
    QWebSocket* socket = takeCaller(id);
    socket->abort();
    socket->deleteLater();
    if (failure != LanSyncStatus::None)
        countStrangerFailure(failure);
    // Its check no longer counts: the next caller's may start. Its reply, when it comes, finds no caller.
    if (verifying)
        verifyNextCallers();
}

void LanSyncController::closeCallers()
{
    while (!m_callers.isEmpty()) {
        QWebSocket* socket = takeCaller(m_callers.first().id);
        socket->abort();
        socket->deleteLater();
    }
}

void LanSyncController::attachPeer(QWebSocket* socket, bool outbound, int handshakeMs)
{
    m_peer = socket;
    m_peerTransport.clear(); // found once the socket is connected
    m_outbound = outbound;
    m_authorized = false;
    m_peerAcceptedHello = false;
    ++m_peerGeneration;
    m_handshakeTimer.start(handshakeMs);
    socket->setMaxAllowedIncomingMessageSize(kMessageLimit);
    socket->setMaxAllowedIncomingFrameSize(kMessageLimit);
    connect(socket, &QWebSocket::textMessageReceived, this, &LanSyncController::receive);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this] { failConnection(LanSyncStatus::UnsupportedFrame); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // The peer's socket is deleted when the failure is judged; it still holds the close code.
        if (socket == m_peer)
            peerLost(LanSyncStatus::Disconnected);
        else
            socket->deleteLater();
    });
    connect(socket, &QWebSocket::stateChanged, this, [](QAbstractSocket::SocketState state) {
        traceLan(QStringLiteral("peer socket state=%1").arg(int(state)));
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError error) {
                traceLan(QStringLiteral("peer socket error=%1").arg(int(error)));
                if (socket == m_peer)
                    peerLost(LanSyncStatus::Unreachable);
            });
}

void LanSyncController::dial(const QJsonObject& candidate)
{
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    socket->setProxy(QNetworkProxy::NoProxy);
    attachPeer(socket, true);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(tls);
    connect(socket, &QWebSocket::sslErrors, this,
            [this, socket](const QList<QSslError>& errors) { checkPin(socket, errors); });
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        QAbstractSocket* transport = transportOf(socket, socket);
        if (socket == m_peer)
            m_peerTransport = transport;
        sendWithoutDelay(transport);
        sendHello(socket);
    });
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(candidate.value(QStringLiteral("address")).toString(), QUrl::DecodedMode);
    url.setPort(int(candidate.value(QStringLiteral("port")).toInteger(0)));
    url.setPath(kChannelPath);
    traceLan(QStringLiteral("dialing address=%1 port=%2").arg(url.host()).arg(url.port()));
    socket->open(url);
}

void LanSyncController::checkPin(QWebSocket* socket, const QList<QSslError>& errors)
{
    const QSslCertificate certificate = peerCertificateOf(socket);
    traceLan(QStringLiteral("dial TLS errors=%1 certificate_present=%2")
                 .arg(errors.size())
                 .arg(certificate.isNull() ? 0 : 1));
    if (socket != m_peer || certificate.isNull()) {
        socket->abort();
        return;
    }
    const QString fingerprint = certificateSha256(certificate);
    if (fingerprint != m_pinnedCertificateSha256) {
        socket->abort();
        return;
    }
    for (const QSslError& error : errors) {
        if (!isToleratedPinError(error.error()) ||
            (!error.certificate().isNull() && certificateSha256(error.certificate()) != fingerprint)) {
            socket->abort();
            return;
        }
    }
    socket->ignoreSslErrors(errors);
}

void LanSyncController::sendHello(QWebSocket* socket)
{
    traceLan(QStringLiteral("dial TLS connected"));
    if (socket != m_peer) {
        socket->abort();
        return;
    }
    // Checked again here: a certificate that raised no TLS error at all never went through checkPin,
    // and the ticket must reach only the pinned peer.
    const QSslCertificate certificate = peerCertificateOf(socket);
    if (certificate.isNull() || certificateSha256(certificate) != m_pinnedCertificateSha256) {
        fail(LanSyncStatus::FingerprintMismatch);
        return;
    }
    const QJsonObject hello{{QStringLiteral("type"), QStringLiteral("hello")},
                            {QStringLiteral("protocol"), QStringLiteral("lan-sync1")},
                            {QStringLiteral("connection_id"), m_connectionId},
                            {lankeys::transportId, m_transport.value(lankeys::transportId)},
                            {QStringLiteral("ticket"), m_offerTicket}};
    socket->sendTextMessage(QString::fromUtf8(compact(hello)));
    m_offerTicket.clear();
}

void LanSyncController::sendAuthorized()
{
    send({{QStringLiteral("type"), QStringLiteral("authorized")},
          {lankeys::transportId, m_transport.value(lankeys::transportId)},
          {lankeys::epoch, m_transport.value(lankeys::epoch)},
          {lankeys::workspaceId, m_transport.value(lankeys::workspaceId)},
          {lankeys::baseRevision, m_transport.value(lankeys::baseRevision)},
          {QStringLiteral("expires_at"), m_transport.value(QStringLiteral("expires_at"))}});
}

void LanSyncController::checkExpiry()
{
    if (m_authorized && !isLeaseValid())
        endLease();
}

void LanSyncController::send(const QJsonObject& message)
{
    if (m_sendTap)
        m_sendTap(message);
    if (!isDirectChannelActive() || !m_peer)
        return;
    const QByteArray bytes = compact(message);
    if (bytes.size() > kMessageLimit || unsentBytes(*m_peer, m_peerTransport) > kMessageLimit) {
        fail(LanSyncStatus::SendQueueFull);
        return;
    }
    m_peer->sendTextMessage(QString::fromUtf8(bytes));
}

void LanSyncController::receive(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMessageLimit) {
        failConnection(LanSyncStatus::MessageTooLarge);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        failConnection(LanSyncStatus::MessageInvalid);
        return;
    }
    const QJsonObject message = document.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    if (m_authorized) {
        receiveData(message, type);
        return;
    }
    if (m_outbound && type == QLatin1String("authorized")) {
        bool same = true;
        for (const QString& key : {lankeys::transportId, lankeys::epoch, lankeys::workspaceId, lankeys::baseRevision})
            same = same && message.value(key) == m_transport.value(key);
        if (same) {
            m_peerAcceptedHello = true;
            negotiate();
            return;
        }
    }
    failConnection(LanSyncStatus::NotAuthorizedYet);
}

} // namespace orvane
