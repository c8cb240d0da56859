// The LAN channel's cloud half: advertising, the transport route, the offer, renewal, the listener's
// ticket check and the fallback to the cloud relay.
#include "cloud/client/CanonicalUuid.h"
#include "lansync/LanSyncController.h"
#include "lansync/LanSyncKeys.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>
#include <tuple>

namespace orvane {

namespace {

// Upper bound for any lease, whatever length the reply states.
constexpr qint64 kMaxLeaseSeconds = 30;
// Time after which the list of skipped candidates is emptied and all of them may be tried again.
constexpr qint64 kFailedCandidatesMs = 60000;
// Offers go out at most once per route-poll period, whatever else asks for a negotiation.
constexpr qint64 kOfferIntervalMs = LanSyncController::RoutePollMs;
// Upper bound for the addresses that one endpoint advertises.
constexpr int kMaxCandidates = 4;

// The route status with which the service says that the transport's lease ran out.
const QString kExpiredStatus = QStringLiteral("expired");

// True for the two route states in which the service regards a transport as in use. An offered
// transport is not yet among them.
bool isEngagedStatus(const QJsonValue& status)
{
    return status == QJsonValue(QStringLiteral("active")) || status == QJsonValue(QStringLiteral("resync_required"));
}

// Tells a refusal of access from a passing failure. Callers that poll or renew give up the channel
// on these codes and wait for the next round on others, such as a 500.
bool isRevoked(int status)
{
    return status == 401 || status == 403 || status == 410;
}

// Only 10/8, 172.16/12 and 192.168/16 are ever advertised or dialled.
bool isPrivateLanAddress(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 ip = address.toIPv4Address();
    return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1u) || (ip >> 16) == ((192u << 8) | 168u);
}

} // namespace

// Common way to the service for the methods here. It starts a clock before the request leaves,
// drops replies that come too late to matter and converts a lease's length into the time left on
// arrival.
void LanSyncController::cloudRequest(const QByteArray& method, const QString& path, const QJsonObject& body,
                                     Done callback)
{
    QElapsedTimer clock;
    clock.start();
    const QPointer<LanSyncController> self(this);
    const qint64 generation = m_generation;
    m_cloudRequestHook(method, path, body,
                       [self, clock, generation, callback = std::move(callback)](const CloudResponse& response) {
                           // Callbacks capture a bare `this`, and this test keeps them from
                           // running on a destroyed controller or in a later generation. A dropped
                           // reply also leaves flags such as m_negotiating and m_offering as they
                           // were, so whoever changes m_generation has to account for them.
                           if (!self || self->m_generation != generation)
                               return;
                           CloudResponse adjusted = response;
                           // A route reply wraps the lease in "route", while other replies carry
                           // it at the top level; either way the remaining time lands beside its
                           // "expires_in".
                           const QJsonValue route = adjusted.body.value(QStringLiteral("route"));
                           if (route.isObject())
                               adjusted.body.insert(QStringLiteral("route"), withRemainingMs(clock, route.toObject()));
                           else
                               adjusted.body = withRemainingMs(clock, adjusted.body);
                           callback(adjusted);
                       });
}

// Charges the whole round trip to the lease, so this end may think it shorter than the service
// does but not longer. With "expires_in" 30 and a reply after 400 ms, 29600 ms remain; 90 is first
// cut to 30, and a negative value counts as 0.
QJsonObject LanSyncController::withRemainingMs(const QElapsedTimer& clock, QJsonObject object)
{
    if (!object.contains(QStringLiteral("expires_in")))
        return object;
    const qint64 seconds =
        std::clamp<qint64>(object.value(QStringLiteral("expires_in")).toInteger(0), 0, kMaxLeaseSeconds);
    const qint64 remaining = std::max<qint64>(0, seconds * 1000 - clock.elapsed());
    object.insert(QStringLiteral("_remaining_ms"), remaining);
    return object;
}

// Ends with a slash because callers append the action, such as "offer/" or "renew/"; the route
// poll uses it as it is.
QString LanSyncController::transportPath() const
{
    return QStringLiteral("connections/") + m_connectionId + QStringLiteral("/transport/");
}

// Takes over a route, renewal or verification reply as the current transport and restarts the
// lease from it. It can end the channel: an authorised end whose new lease is expired or used up
// goes through endLease(), and one whose status is anything else but "active" fails. Callers must
// therefore look at the state again afterwards.
void LanSyncController::adoptTransport(const QJsonObject& transport)
{
    m_transport = transport;
    // The ticket is not kept with the transport, which outlives the handshake.
    m_transport.remove(QStringLiteral("ticket"));
    // A reply without a remaining time counts as 0, hence as no lease at all. The amount and the
    // clock started next form one reading, so they have to be set together.
    m_authorizationRemainingMs =
        std::clamp<qint64>(transport.value(QStringLiteral("_remaining_ms")).toInteger(0), 0, kMaxLeaseSeconds * 1000);
    m_authorizationClock.start();
    // A lease granted with no time left (a renewal answered with "expires_in" 0) ends now, not at the
    // next expiry check, so that no frame of the peer is judged stale in between.
    if (m_authorized && (m_transport.value(lankeys::status) == QJsonValue(kExpiredStatus) || !isLeaseValid()))
        endLease();
    else if (m_transport.value(lankeys::status) != QJsonValue(QStringLiteral("active")) && m_authorized)
        fail(LanSyncStatus::LeaseExpired);
}

// Does nothing until the channel is enabled, has an endpoint id and is listening, since the port
// is known only then. An empty candidate list is still sent, so the service hears that no usable
// address is left.
void LanSyncController::advertise()
{
    if (!m_enabled || m_endpointId.isEmpty() || !m_server->isListening())
        return;
    QJsonArray candidates;
    QSet<QString> taken;
    const QString fingerprint = certificateSha256(m_identity.certificate);
    const QList<LanInterface> interfaces = m_interfaceSource();
    for (const LanInterface& interface : interfaces) {
        if (!interface.up || interface.loopback)
            continue;
        for (const QHostAddress& address : interface.addresses) {
            if (!isPrivateLanAddress(address))
                continue;
            const QString text = address.toString();
            // The same address may appear on two interfaces; it is sent once and uses up one of
            // the four places.
            if (taken.contains(text) || candidates.size() >= kMaxCandidates)
                continue;
            taken.insert(text);
            candidates.append(QJsonObject{{QStringLiteral("address"), text},
                                          {QStringLiteral("port"), int(m_server->serverPort())},
                                          {QStringLiteral("certificate_sha256"), fingerprint}});
        }
    }
    cloudRequest(QByteArrayLiteral("POST"), QStringLiteral("endpoints/") + m_endpointId + QStringLiteral("/lan/"),
                 {{QStringLiteral("candidates"), candidates}}, [this](const CloudResponse& response) {
                     // Only a loss of access matters here. After other failures the running
                     // channel goes on undisturbed.
                     if (!isRevoked(response.status))
                         return;
                     closePeer();
                     tell(LanSyncStatus::LeaseRevoked);
                 });
}

void LanSyncController::negotiate()
{
    // Someone asked (an event, a new cloud state): whatever the polls found so far is old news.
    m_quietRoutePolls = 0;
    // Restarts the timer only if it had been slowed down. Starting it on every event would begin
    // the wait anew each time, and frequent events could put off the next poll again and again.
    if (m_negotiateTimer.isActive() && m_negotiateTimer.interval() != RoutePollMs)
        m_negotiateTimer.start(RoutePollMs);
    pollRoute();
}

// One question at a time: m_negotiating stays set until handleRoute() runs, and calls in between
// are dropped, not queued. It is set before the request so that the reply finds it in place
// whenever it comes.
void LanSyncController::pollRoute()
{
    if (!m_enabled || m_connectionId.isEmpty() || m_negotiating)
        return;
    m_negotiating = true;
    m_callerGate.routeAsked(nowMs());
    cloudRequest(QByteArrayLiteral("GET"), transportPath(), {},
                 [this](const CloudResponse& response) { handleRoute(response); });
}

// Slows polling while nothing happens. Each poll with the same status and transport, without a
// peer or an offer under way, doubles the period: after one it is 2 * RoutePollMs, after three 8
// times, at most 32 times and never above MaxRoutePollMs. Any change brings it back to
// RoutePollMs.
void LanSyncController::paceRoutePolls(const QJsonObject& route)
{
    const QString key =
        route.value(lankeys::status).toString() + QLatin1Char('/') + route.value(lankeys::transportId).toString();
    const bool quiet = key == m_lastRouteKey && !m_peer && !m_offering;
    m_lastRouteKey = key;
    m_quietRoutePolls = quiet ? std::min(m_quietRoutePolls + 1, 16) : 0;
    const int period = int(std::min<qint64>(qint64(RoutePollMs) << std::min(m_quietRoutePolls, 5), MaxRoutePollMs));
    // Restarts only for a new period, as restarting with the same one would delay the poll that is
    // already due.
    if (m_negotiateTimer.isActive() && m_negotiateTimer.interval() != period)
        m_negotiateTimer.start(period);
}

// Sorts a route reply into three cases. An engaged route is adopted and may authorise the dialling
// end; any other route, while this end holds an engaged transport, closes the channel; with
// neither, the listener notes the offer and checks waiting callers, while the editor picks a
// candidate and makes an offer.
void LanSyncController::handleRoute(const CloudResponse& response)
{
    // Cleared before any return, or one failed reply would stop all later polls.
    m_negotiating = false;
    if (!response.ok()) {
        if (isRevoked(response.status))
            fail(LanSyncStatus::PermissionLost);
        return;
    }
    if (response.body.value(QStringLiteral("protocol")) != QJsonValue(QStringLiteral("lan-sync1")))
        return;
    const QJsonObject route = response.body.value(QStringLiteral("route")).toObject();
    // Paced once this reply has done its work, which may dial or offer.
    const QPointer<LanSyncController> self(this);
    const qint64 generation = m_generation;
    // Runs at each return below. The work in between emits signals and may close the channel, so
    // the controller and its generation are checked once more before the timer is touched.
    const auto pace = qScopeGuard([self, generation, route] {
        if (self && self->m_generation == generation)
            self->paceRoutePolls(route);
    });
    if (isEngagedStatus(route.value(lankeys::status))) {
        // An engaged route with another id means that a different transport has taken the place of
        // this one. With no transport held, the route is simply adopted.
        if (!m_transport.isEmpty() && m_transport.value(lankeys::transportId) != route.value(lankeys::transportId)) {
            fail(LanSyncStatus::ChannelChanged);
            return;
        }
        // Has to be worked out before adoptTransport() overwrites the values it compares with.
        const bool sameRoute = m_transport.value(lankeys::status) == route.value(lankeys::status) &&
                               m_transport.value(lankeys::transportId) == route.value(lankeys::transportId);
        adoptTransport(route);
        // The dialling end becomes authorised here, not when its socket connects: the peer must
        // have accepted the hello, the service must show the transport as engaged and some lease
        // must be left. Later polls find m_authorized set and do not repeat the step.
        if (m_authorizationRemainingMs >= 1 && m_outbound && m_peerAcceptedHello && m_peer &&
            m_peer->state() == QAbstractSocket::ConnectedState && !m_authorized) {
            m_authorized = true;
            m_leaseEndTold = false;
            // The ticket has done its work once the channel is authorised.
            m_offerTicket.clear();
            m_handshakeTimer.stop();
            m_renewTimer.start();
            m_snapshotRequired = true;
            // The listener starts every channel at 0; so does this end, or a counter left from an
            // earlier channel would number the first snapshot past 1 and be refused for ever.
            m_acknowledgedStreamSeq = 0;
            Q_EMIT changed();
            Q_EMIT publicationAcknowledged();
            return;
        }
        if (!m_peer) {
            // Every route poll lands here while the peer is away; only a new route is news.
            if (!sameRoute)
                Q_EMIT changed();
            if (m_editor && !m_baselineDocument.isEmpty())
                Q_EMIT fallbackRequired();
        }
        return;
    }

    // A route that still shows this end's engaged transport as offered was answered before the
    // transport's verification (the listener's poll and its verification cross under load): it is
    // older than the channel, not its end.
    if (isTransportEngaged() && route.value(lankeys::status) == QJsonValue(QStringLiteral("offered")) &&
        route.value(lankeys::transportId) == m_transport.value(lankeys::transportId))
        return;
    if (isTransportEngaged()) {
        // The service saw the lease run out before this end did (it says so, or it ended the transport
        // of a channel in its lease's last moments): this end tells it, unless it already did for this
        // channel, and the peer learns it from the close.
        const bool leaseOver = route.value(lankeys::status) == QJsonValue(kExpiredStatus) ||
                               (m_authorized && remainingLeaseMs() < LeaseSkewMs);
        // Limits the notice to one per channel. If the end was told before, the peer is closed
        // with code 0 and no second LeaseEnded goes out; m_leaseEndTold falls back to false with
        // the next authorisation.
        const bool expired = leaseOver && !m_leaseEndTold;
        m_leaseEnded = m_leaseEnded || expired;
        m_leaseEndTold = m_leaseEndTold || expired;
        closePeer(expired ? LeaseEndedCloseCode : 0);
        m_transport = {};
        m_baselineState = {};
        if (expired)
            tell(LanSyncStatus::LeaseEnded);
        Q_EMIT changed();
        Q_EMIT publicationAcknowledged();
        // What the editor published over the channel reached the peer alone, and without a baseline it
        // offers no new channel: as after any other end of its channel, the owner hands the latest state
        // to the cloud relay, whose new state starts the next offer.
        if (m_editor && !m_baselineDocument.isEmpty())
            Q_EMIT fallbackRequired();
        return;
    }
    if (!m_editor) {
        // The listener remembers only an offer that is still open; any other status empties the
        // id. The gate has to know the answer before verifyNextCallers() goes through those
        // waiting.
        m_offeredTransportId = route.value(lankeys::status) == QJsonValue(QStringLiteral("offered"))
                                   ? route.value(lankeys::transportId).toString()
                                   : QString();
        m_callerGate.routeAnswered(m_offeredTransportId);
        verifyNextCallers();
        return;
    }
    if (m_peer || m_offering)
        return;
    // From here on only the editor is left. Its offer names the workspace, revision and epoch of
    // the baseline, so without one there is nothing to offer.
    if (m_baselineState.isEmpty() || m_baselineState.value(lankeys::workspaceId).toString().isEmpty())
        return;
    const qint64 now = nowMs();
    if (now < m_offerNotBefore)
        return;
    // One time stamp serves the whole list, and a negative one means that no period has begun. If
    // it began at 10000, the list is emptied at the first poll from 70000 on, so a candidate that
    // failed at 69000 is skipped for just about a second.
    if (m_failedCandidatesSince >= 0 && now - m_failedCandidatesSince >= kFailedCandidatesMs) {
        m_failedCandidates.clear();
        m_failedCandidatesSince = now;
    }

    static const QRegularExpression fingerprintPattern(QStringLiteral("^[0-9a-f]{64}$"));
    QJsonObject chosen;
    const QJsonArray candidates = response.body.value(QStringLiteral("candidates")).toArray();
    // Takes the first entry that passes, so the order of the reply decides. This end's own
    // endpoint is left out, the address must be private, the port must lie in 1024 to 65535 and
    // the fingerprint must be 64 lower-case hex digits.
    for (const QJsonValue& value : candidates) {
        const QJsonObject candidate = value.toObject();
        const qint64 port = candidate.value(QStringLiteral("port")).toInteger(0);
        if (m_failedCandidates.contains(candidate.value(QStringLiteral("id")).toString()) ||
            candidate.value(lankeys::endpointId).toString() == m_endpointId ||
            candidate.value(QStringLiteral("path")).toString() != QLatin1String("/lan/v1/sync/") ||
            candidate.value(QStringLiteral("protocol")).toString() != QLatin1String("wss") ||
            !isPrivateLanAddress(QHostAddress(candidate.value(QStringLiteral("address")).toString())) || port < 1024 ||
            port >= 65536 ||
            !fingerprintPattern.match(candidate.value(QStringLiteral("certificate_sha256")).toString()).hasMatch())
            continue;
        chosen = candidate;
        break;
    }
    if (chosen.isEmpty())
        return;

    m_offering = true;
    // Counts from the sending and not from the reply, so a refused offer uses up the interval as
    // well.
    m_offerNotBefore = now + kOfferIntervalMs;
    // The baseline's revision, epoch and workspace travel with the offer because the listener
    // later compares what the service reports with the state it fetched itself, in handleVerify().
    const QJsonObject body{{lankeys::endpointId, m_endpointId},
                           {QStringLiteral("command_id"), newCanonicalUuid()},
                           {QStringLiteral("candidate_id"), chosen.value(QStringLiteral("id"))},
                           {lankeys::baseRevision, m_baselineState.value(QStringLiteral("revision"))},
                           {lankeys::epoch, m_baselineState.value(lankeys::epoch)},
                           {lankeys::workspaceId, m_baselineState.value(lankeys::workspaceId)}};
    cloudRequest(QByteArrayLiteral("POST"), transportPath() + QStringLiteral("offer/"), body,
                 [this, chosen](const CloudResponse& response) { handleOffer(response, chosen); });
}

// Turns an accepted offer into a dial. A failure puts the candidate on the skip list, and a later
// poll then tries another one.
void LanSyncController::handleOffer(const CloudResponse& response, const QJsonObject& candidate)
{
    m_offering = false;
    const QString id = candidate.value(QStringLiteral("id")).toString();
    // A candidate whose offer is refused or unusable is skipped like one whose dial failed.
    const auto skipCandidate = [this, &id] {
        m_failedCandidates.insert(id);
        if (m_failedCandidatesSince < 0)
            m_failedCandidatesSince = nowMs();
    };
    if (!response.ok()) {
        skipCandidate();
        return;
    }
    m_transport = response.body;
    // Moves the ticket out of the transport, so that it exists only in m_offerTicket until the
    // channel is authorised.
    m_offerTicket = m_transport.take(QStringLiteral("ticket")).toString();
    traceLan(QStringLiteral("offered ticket_present=%1").arg(m_offerTicket.isEmpty() ? 0 : 1));
    if (!isCanonicalUuid(m_transport.value(lankeys::transportId).toString()) || m_offerTicket.isEmpty() ||
        m_offerTicket.size() > MaxTicketLength) {
        // The half-adopted transport has to go, or the next engaged route with another id would be
        // taken for a changed channel.
        m_transport = {};
        m_offerTicket.clear();
        skipCandidate();
        return;
    }
    // The fingerprint comes from the candidate that was offered and is stored before dial().
    m_pinnedCertificateSha256 = candidate.value(QStringLiteral("certificate_sha256")).toString();
    m_candidateId = id;
    if (m_failedCandidatesSince < 0)
        m_failedCandidatesSince = nowMs();
    dial(candidate);
}

// Extends the lease of a running channel and probes the peer along the way. Success goes through
// adoptTransport(), which may itself end the lease; a failure that is no refusal is ignored, so
// the old lease simply runs on until a later renewal succeeds or it lapses.
void LanSyncController::renew()
{
    if (!isDirectChannelActive())
        return;
    const qint64 peerGeneration = m_peerGeneration;
    const QJsonObject body{{lankeys::endpointId, m_endpointId},
                           {lankeys::transportId, m_transport.value(lankeys::transportId)},
                           {lankeys::epoch, m_transport.value(lankeys::epoch)},
                           {lankeys::workspaceId, m_transport.value(lankeys::workspaceId)}};
    cloudRequest(QByteArrayLiteral("POST"), transportPath() + QStringLiteral("renew/"), body,
                 [this, peerGeneration](const CloudResponse& response) {
                     // A reply that belongs to an earlier peer must neither extend nor end the
                     // channel of the present one.
                     if (peerGeneration != m_peerGeneration)
                         return;
                     if (response.ok())
                         adoptTransport(response.body);
                     else if (isRevoked(response.status) && m_authorized && remainingLeaseMs() < LeaseSkewMs)
                         endLease(); // refused because the lease is over, as both ends are about to see
                     else if (isRevoked(response.status))
                         fail(LanSyncStatus::LeaseRevokedOrExpired);
                 });
    // At most one probe outstanding; one is sent per renewal period.
    if (m_pendingPingId.isEmpty() && peerGeneration == m_peerGeneration)
        sendPing();
}

// Two requests in a fixed order: first the cloud state, then the ticket check, whose answer
// handleVerify() compares with that state. The caller may vanish during either, so the callbacks
// carry its id and look it up again rather than keep a pointer.
void LanSyncController::verifyCaller(qint64 id)
{
    Caller* caller = findCaller(id);
    if (!caller)
        return;
    // Marks the caller as being checked while the two requests are under way.
    caller->verifying = true;
    cloudRequest(QByteArrayLiteral("GET"), QStringLiteral("connections/") + m_connectionId + QStringLiteral("/state/"),
                 {}, [this, id](const CloudResponse& response) {
                     Caller* caller = findCaller(id);
                     if (!caller)
                         return;
                     // Without a state to compare with, no ticket can be confirmed, so any failure
                     // here rejects the caller, not only a refusal of access.
                     if (!response.ok()) {
                         rejectCaller(id, LanSyncStatus::BaselineUnverifiable);
                         return;
                     }
                     traceLan(QStringLiteral("listener baseline received"));
                     // Kept with the caller and not in m_baselineState, because until the ticket
                     // is confirmed it must not affect the controller's own state.
                     caller->baseline = response.body;
                     cloudRequest(QByteArrayLiteral("POST"), transportPath() + QStringLiteral("verify/"),
                                  {{lankeys::endpointId, m_endpointId},
                                   {QStringLiteral("ticket"), caller->hello.value(QStringLiteral("ticket"))}},
                                  [this, id](const CloudResponse& verified) { handleVerify(id, verified); });
                 });
}

// Drops a caller and also counts the failure against its address. The address is read first, since
// the caller's entry is not to be used after dropCaller().
void LanSyncController::rejectCaller(qint64 id, LanSyncStatus failure)
{
    if (const Caller* caller = findCaller(id))
        m_callerGate.checkFailed(caller->address, nowMs());
    dropCaller(id, failure);
}

void LanSyncController::handleVerify(qint64 id, const CloudResponse& response)
{
    const Caller* caller = findCaller(id);
    if (!caller)
        return;
    traceLan(QStringLiteral("Cloud verify status=%1").arg(response.status));
    const QJsonObject& reply = response.body;
    const QJsonObject& baseline = caller->baseline;
    // The ticket must be good and also belong to this transport, this listener and exactly the
    // state fetched before. If the state said revision 7 and the service answers with base
    // revision 8, the project moved on in between and the caller is refused.
    const bool matches = response.ok() &&
                         reply.value(lankeys::transportId) == caller->hello.value(lankeys::transportId) &&
                         reply.value(QStringLiteral("listener_endpoint_id")) == QJsonValue(m_endpointId) &&
                         reply.value(lankeys::epoch) == baseline.value(lankeys::epoch) &&
                         reply.value(lankeys::baseRevision) == baseline.value(QStringLiteral("revision")) &&
                         reply.value(lankeys::workspaceId) == baseline.value(lankeys::workspaceId);
    if (!matches) {
        rejectCaller(id, LanSyncStatus::TicketRefused);
        return;
    }
    // Another caller was admitted in the meantime. This one did nothing wrong, so it is dropped
    // without a failure being noted for its address.
    if (m_peer) {
        dropCaller(id, LanSyncStatus::TicketRefused);
        return;
    }
    // The cloud confirmed this caller: it is the peer, and no other caller has any business left.
    m_callerGate.checkPassed(caller->address);
    // `baseline` refers into the caller's entry, so it is copied before admitCaller() changes who
    // the caller is.
    const QJsonObject confirmedBaseline = baseline;
    admitCaller(id);
    m_baselineState = confirmedBaseline;
    adoptTransport(reply);
    // The round trip may have used up the lease: "expires_in" 1 with a reply after 1200 ms leaves
    // 0. The channel then fails before m_authorized is set.
    if (m_authorizationRemainingMs < 1) {
        fail(LanSyncStatus::VerificationStale);
        return;
    }
    // The pinned references come from the verification reply, whereas the document comes from the
    // state fetched earlier; the comparison above ties the two together.
    m_baselineReferences = reply.value(QStringLiteral("references")).toArray();
    m_baselineDocument = m_baselineState.value(QStringLiteral("document")).toObject();
    m_authorized = true;
    m_leaseEndTold = false;
    // The stream numbers and the record of received commands belong to one channel, so nothing
    // from an earlier one may count here.
    m_receivedStreamSeq = 0;
    m_receivedCommands.clear();
    m_handshakeTimer.stop();
    m_renewTimer.start();
    // Sent once the baseline, lease and counters are all in place, so that an answer from the peer
    // finds this end ready.
    sendAuthorized();
    Q_EMIT changed();
}

// Hands the editor's latest state to the cloud relay in place of the direct channel. `done` may be
// empty; otherwise it gets the service's reply, or a local 409 if this end is not the editor or
// has no engaged transport. A reply dropped by cloudRequest() does not reach it.
void LanSyncController::fallback(QJsonObject state, Done done)
{
    if (!isTransportEngaged() || !m_editor) {
        if (done)
            done(CloudResponse{409, {}, tr("需要当前编辑端恢复最新工程。"), false});
        return;
    }
    // The channel is closed before the state is sent, so nothing more is published over it
    // meanwhile. The lines below still read m_transport, which is why it is cleared only in the
    // reply.
    closePeer();
    // These members replace any of the same name in `state`; they tell the service which transport
    // ended, on which base, and up to which number the peer had acknowledged.
    state.insert(lankeys::transportId, m_transport.value(lankeys::transportId));
    state.insert(QStringLiteral("stream_seq"), m_acknowledgedStreamSeq);
    state.insert(lankeys::baseRevision, m_transport.value(lankeys::baseRevision));
    state.insert(lankeys::epoch, m_transport.value(lankeys::epoch));
    state.insert(lankeys::workspaceId, m_transport.value(lankeys::workspaceId));
    cloudRequest(QByteArrayLiteral("POST"), transportPath() + QStringLiteral("fallback/"), state,
                 [this, done = std::move(done)](const CloudResponse& response) {
                     // Transport and baseline are given up only on success. After a failure they
                     // stay, so the fallback can be called again with the same values. Without a
                     // baseline no new offer goes out until another one is set.
                     if (response.ok()) {
                         m_transport = {};
                         m_baselineState = {};
                         m_baselineDocument = {};
                         m_acknowledgedStreamSeq = 0;
                         m_receivedStreamSeq = 0;
                         Q_EMIT changed();
                     }
                     if (done)
                         done(response);
                 });
}

} // namespace orvane
