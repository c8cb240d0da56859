// The direct LAN channel of a live sync between the two endpoints of one interconnect connection.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "jobs/OwnedTasks.h"
#include "lansync/LanCallerGate.h"
#include "lansync/LanSyncStatus.h"
#include "lansync/LanTlsIdentity.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

class QAbstractSocket;
class QSslError;
class QWebSocket;
class QWebSocketServer;

namespace orvane {

// What advertising needs to know of one network interface.
struct LanInterface {
    bool up = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// One TLS WebSocket between two running copies, brokered and authorised through the cloud interop
// service: both ends listen with a certificate of their own, the editor dials the peer's advertised
// address and accepts it only by the fingerprint the cloud handed out, and the listener admits the
// dialler only with a one-time ticket that the cloud confirms. Whenever the direct channel is lost or
// stale the owner is told to hand the latest state back to the cloud relay. Lives on the GUI thread;
// never throws and never blocks.
class LanSyncController : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CloudResponse&)>;
    // Sends one interop request (path relative to the interop API) through the owner's queue; the answer
    // comes back on the GUI thread, possibly inside the call.
    using RequestHook =
        std::function<void(const QByteArray& method, const QString& path, const QJsonObject& body, Done done)>;
    using InterfaceSource = std::function<QList<LanInterface>()>;
    using IdentitySource = std::function<LanTlsIdentity()>;

    // How often the transport route is polled while the listener is up; offers go out no more often.
    static constexpr int RoutePollMs = 3000;
    // While no peer socket is there and the route stays as it was (the other side went away, or its
    // address is not reachable), each such poll doubles the period up to this; a change of the route,
    // a peer socket or a negotiation asked for from outside brings it back to RoutePollMs.
    static constexpr int MaxRoutePollMs = 60000;
    // The longest ticket an offer reply or a hello may carry.
    static constexpr int MaxTicketLength = 200;
    // The WebSocket close code (one of the range kept for applications) with which an end whose lease
    // is over closes the channel, so that the other end tells the user the same reason.
    static constexpr int LeaseEndedCloseCode = 4001;
    // Both ends hold the same lease, but each learnt its length in whole seconds and at its own
    // request, so their ends lie up to about a second apart: a drop or refusal this close to the end
    // of this end's lease is the end of the same lease.
    static constexpr qint64 LeaseSkewMs = 2000;
    // The close code with which an end that quits or signs out closes its channel ("going away"), so
    // that the other end learns at once that this side is gone rather than unreachable.
    static constexpr int GoingAwayCloseCode = 1001;

    LanSyncController(RequestHook hook, QObject* parent);
    ~LanSyncController() override;

    void configure(const QString& endpointId, bool enabled);
    void setConnection(const QString& connectionId, bool editor);
    void adoptCloudState(const QJsonObject& state);
    // Polls the route now, and polls it again at the short period from now on.
    void negotiate();
    bool publish(const QJsonObject& document, const QJsonArray& references);
    void fallback(QJsonObject state, Done done);
    // Ends everything; a channel still up is closed as going away, and its close frame is handed to
    // the network before this returns, as the program may be about to end.
    void stop();

    bool isTransportEngaged() const;
    bool isDirectChannelActive() const;
    QString statusText() const;
    // The line last told through statusChanged, for whoever keeps it: its text is made from it when read.
    LanSyncStatusLine statusLine() const { return m_statusLine; }
    // A line of this channel in the language the interface shows now.
    static QString statusTextOf(const LanSyncStatusLine& line);
    // The lease of the last channel ran out and no channel has carried data since: the link text
    // ends with the lease's end, and what the owner says after falling back to the cloud names it too.
    bool leaseEnded() const { return m_leaseEnded; }

    bool isEnabled() const { return m_enabled; }
    QString endpointId() const { return m_endpointId; }
    QString connectionId() const { return m_connectionId; }
    bool isEditor() const { return m_editor; }
    QJsonObject baseline() const { return m_baselineState; }
    QJsonObject pendingPublication() const { return m_pendingPublication; }
    bool hasPendingPublication() const { return !m_pendingPublication.isEmpty(); }
    qint64 acknowledgedStreamSequence() const { return m_acknowledgedStreamSeq; }
    qint64 generation() const { return m_generation; }
    // Failures of incoming connections that never became the peer (no ticket the cloud confirmed):
    // anyone on the network can cause them, so they are counted here instead of shown to the user.
    qint64 strangerFailureCount() const { return m_strangerFailures; }
    // The text of the latest of them, for diagnostics; empty while there was none.
    QString lastStrangerFailure() const { return statusTextOf(m_lastStrangerFailure); }

    // Test seams; none changes what the controller does with real sockets and interfaces.
    void setInterfaceSourceForTest(InterfaceSource source) { m_interfaceSource = std::move(source); }
    void setIdentitySourceForTest(IdentitySource source) { m_identitySource = std::move(source); }
    void setListenPortForTest(quint16 port) { m_listenPort = port; }
    // Stands in for a cloud-reported transport status, so the owner's engaged paths can be driven.
    void setNegotiatedTransportStatusForTest(const QString& status);
    // Lets the owner's tests take the direct path without a real authorised channel.
    void setDirectChannelActiveForTest(bool active) { m_directChannelForcedForTest = active; }
    // Sees every message handed to send(), before the channel check.
    void setSendTapForTest(std::function<void(const QJsonObject&)> tap) { m_sendTap = std::move(tap); }
    // Monotonic milliseconds for the candidate and offer back-offs; tests move their own.
    void setClockForTest(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The time an incoming caller has for its opening. Tests that hold many callers while moving their
    // own clock lengthen it, so that a slow machine's real seconds drop none of them.
    void setCallerHandshakeMsForTest(int ms) { m_callerHandshakeMs = ms; }
    void emitStateReceivedForTest(const QJsonObject& state) { Q_EMIT stateReceived(state); }
    void emitPublicationAcknowledgedForTest() { Q_EMIT publicationAcknowledged(); }
    void emitResyncRequestedForTest() { Q_EMIT resyncRequested(); }
    void emitFallbackRequiredForTest() { Q_EMIT fallbackRequired(); }
    // Ends the channel's lease as its expiry would, with everything that follows from it.
    void endLeaseForTest() { endLease(); }
    // A channel carried data again, as a received message would say.
    void channelCarriedDataForTest() { channelCarriedData(); }

Q_SIGNALS:
    void changed();
    void stateReceived(const QJsonObject& state);
    void publicationAcknowledged();
    void resyncRequested();
    void fallbackRequired();
    // A new line (statusLine()), with its text in the language shown now.
    void statusChanged(const QString& text);
    // The peer of an authorised channel closed it as going away: the other copy quit or signed out.
    void peerLeft();

private:
    friend struct LanSyncControllerTestAccess;

    // An incoming connection that the cloud has not confirmed. It holds no part of the channel: it
    // waits in a bounded queue for its ticket to be checked, and only a confirmed ticket makes it the
    // peer.
    struct Caller {
        qint64 id = 0;
        QWebSocket* socket = nullptr;
        QHostAddress address;
        QJsonObject hello;    // empty until it has said a valid hello
        QJsonObject baseline; // the cloud state fetched for its check
        bool verifying = false;
    };

    // Shared failure paths.
    // `closeCode`: 0 aborts the socket; otherwise it is closed with that code, so the peer learns why.
    void closePeer(int closeCode = 0);
    // A failure of an authorised channel whose lease is over is that lease's end (endLease).
    void fail(const LanSyncStatusLine& line, int closeCode = 0);
    // The failure as it is, whatever the lease.
    void failChannel(const LanSyncStatusLine& line, int closeCode = 0);
    // A failure the connection at the other end caused: the peer's is shown like any failure; one
    // of an incoming connection that has not been confirmed is only counted and the socket dropped.
    void failConnection(LanSyncStatus status);
    void countStrangerFailure(LanSyncStatus status);
    // Tells the user a new line of the channel.
    void tell(const LanSyncStatusLine& line);
    // The lease is over: told as such here, once per channel, and to the peer through the close code.
    void endLease();
    qint64 remainingLeaseMs() const;
    // The peer socket went away. Its last frames are read on a later turn of the event loop than the
    // one that reports the drop, so the failure is judged only then: a close frame saying that the
    // peer's lease is over may have come with the drop.
    void peerLost(LanSyncStatus status);
    // A publication went through on the channel: the reason the previous channel ended is old news.
    void channelCarriedData();

    // Cloud brokering.
    void cloudRequest(const QByteArray& method, const QString& path, const QJsonObject& body, Done callback);
    static QJsonObject withRemainingMs(const QElapsedTimer& clock, QJsonObject object);
    QString transportPath() const;
    void adoptTransport(const QJsonObject& transport);
    void advertise();
    // The timer's poll, which keeps the period as the last replies left it.
    void pollRoute();
    void handleRoute(const CloudResponse& response);
    // After a route reply: a poll that found nothing new lengthens the period, any news shortens it.
    void paceRoutePolls(const QJsonObject& route);
    void handleOffer(const CloudResponse& response, const QJsonObject& candidate);
    void renew();
    void verifyNextCallers();
    void verifyCaller(qint64 id);
    void handleVerify(qint64 id, const CloudResponse& response);

    // The channel.
    // How long an opening may take, from the connection until the channel is authorized.
    static constexpr int HandshakeMs = 10000;
    void installIdentity(const LanTlsIdentity& identity);
    void acceptConnection();
    void holdCaller(QWebSocket* socket);
    // False when the queue has no room for another caller from `address`.
    bool makeRoomForCaller(const QHostAddress& address);
    void receiveFromCaller(qint64 id, const QString& text);
    Caller* findCaller(qint64 id);
    // Takes the caller out of the queue without closing its socket; the socket, or null when gone.
    QWebSocket* takeCaller(qint64 id);
    // The confirmed caller becomes the peer; every other caller is dropped.
    void admitCaller(qint64 id);
    // Drops the caller's socket; a `failure` other than None is counted as a stranger's.
    void dropCaller(qint64 id, LanSyncStatus failure = LanSyncStatus::None);
    // The caller's ticket check confirmed nothing: its address waits before the next one.
    void rejectCaller(qint64 id, LanSyncStatus failure);
    void closeCallers();
    // `handshakeMs`: what is left of the opening's time-out.
    void attachPeer(QWebSocket* socket, bool outbound, int handshakeMs = HandshakeMs);
    void dial(const QJsonObject& candidate);
    void checkPin(QWebSocket* socket, const QList<QSslError>& errors);
    void sendHello(QWebSocket* socket);
    void sendAuthorized();
    void checkExpiry();
    void send(const QJsonObject& message);
    void receive(const QString& text);
    QJsonObject makeEnvelope(const QString& type) const;
    void receiveData(const QJsonObject& message, const QString& type);
    void receiveAnswer(const QJsonObject& message, const QString& type);
    void receivePublication(const QJsonObject& message, const QString& type);
    void sendPing();
    bool isLeaseValid() const;
    qint64 nowMs() const;
    // Forgets the failed candidates and the offer back-off (a new connection or a stop).
    void forgetOffers();

    RequestHook m_cloudRequestHook;
    QWebSocketServer* m_server = nullptr;
    QPointer<QWebSocket> m_peer;
    QPointer<QAbstractSocket> m_peerTransport; // the peer's TLS socket, which holds what was encrypted
    // Accepted sockets whose ticket the cloud has not confirmed, oldest first.
    QList<Caller> m_callers;
    qint64 m_lastCallerId = 0;
    LanCallerGate m_callerGate;
    LanTlsIdentity m_identity;
    QTimer m_negotiateTimer;
    QTimer m_advertiseTimer;
    QTimer m_renewTimer;
    QTimer m_expiryTimer;
    QTimer m_handshakeTimer;
    QTimer m_ackTimer;
    QTimer m_callerGateTimer; // the next ticket check that the gate holds back
    QElapsedTimer m_authorizationClock;
    QElapsedTimer m_pingClock;
    QString m_endpointId;
    QString m_connectionId;
    QString m_offerTicket;
    QString m_pinnedCertificateSha256;
    QString m_pendingPingId;
    QString m_candidateId;
    // Listener: the transport that the service last reported as offered to this end. A hello naming it
    // comes from the dialler the service sent (no one else learns the id), so its address's failed
    // tickets, which a stranger sharing the address may have caused, do not hold it back.
    QString m_offeredTransportId;
    QSet<QString> m_failedCandidates;
    qint64 m_failedCandidatesSince = -1;   // when the failed set was started; -1: not yet
    qint64 m_offerNotBefore = 0;           // no offer goes out before this instant
    int m_callerHandshakeMs = HandshakeMs; // an incoming caller's time for its opening
    // The route's status and transport as the last reply gave them, and how many replies in a row
    // found them so with no peer socket.
    QString m_lastRouteKey;
    int m_quietRoutePolls = 0;
    QJsonObject m_transport;
    QJsonObject m_baselineState;
    QJsonObject m_baselineDocument;
    QJsonObject m_publishedDocument;
    QJsonObject m_pendingPublication;
    QJsonArray m_baselineReferences;
    QHash<QString, QByteArray> m_receivedCommands;
    qint64 m_generation = 0;
    qint64 m_peerGeneration = 0;
    qint64 m_acknowledgedStreamSeq = 0;
    qint64 m_receivedStreamSeq = 0;
    qint64 m_authorizationRemainingMs = 0;
    qint64 m_roundTripMs = -1;
    qint64 m_strangerFailures = 0;
    LanSyncStatus m_lastStrangerFailure = LanSyncStatus::None;
    LanSyncStatusLine m_statusLine;
    bool m_enabled = false;
    bool m_identityPending = false;
    bool m_negotiating = false;
    bool m_offering = false;
    // The lease of the last channel ran out; the link text says so until a channel carries data again.
    bool m_leaseEnded = false;
    // This channel's lease end was told; set again only by the next authorisation, so an end that
    // several paths notice (this end's clock, the peer's close, the service's route) is told once.
    bool m_leaseEndTold = false;
    bool m_editor = false;
    bool m_authorized = false;
    bool m_directChannelForcedForTest = false;
    bool m_outbound = false;
    bool m_peerAcceptedHello = false;
    bool m_snapshotRequired = true;

    InterfaceSource m_interfaceSource;
    IdentitySource m_identitySource;
    std::function<void(const QJsonObject&)> m_sendTap;
    std::function<qint64()> m_clock;
    quint16 m_listenPort = 0;
    // The identity being made: it is waited for before the rest goes.
    OwnedTasks m_tasks;
};

// Writes "LAN <message>" to the info log while ORVANE_LAN_TRACE is set; never given a ticket.
void traceLan(const QString& message);

} // namespace orvane
