// The LAN controller without sockets: members, state queries, link text, failure path, the route, the
// offer, advertising and the fallback, each cloud request and reply through a scripted hook. What ends a
// channel's lease is in tst_lansyncleaseend.cpp.
#include "LanSyncControllerRig.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

namespace {

// Builds a route candidate whose defaults are acceptable to a dialling editor, so a row changes
// only the field it is about. The port is a qint64 so that 65536 reaches the controller as written
// instead of wrapping to 0 in 16 bits.
QJsonObject candidate(const QString& id, const QString& address, qint64 port,
                      const QString& fingerprint = QString(64, QLatin1Char('a')),
                      const QString& endpoint = kListenerEndpoint)
{
    return {{"id", id},
            {"endpoint_id", endpoint},
            {"path", "/lan/v1/sync/"},
            {"protocol", "wss"},
            {"address", address},
            {"port", port},
            {"certificate_sha256", fingerprint}};
}

} // namespace

// Each test builds a fresh controller on a scripted cloud hook and delivers the replies itself, so
// requests and answers happen in a known order. A slot ending in _data supplies the rows for the
// slot of the same name. Private state is read and set through the access object.
class TestLanSyncController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Looks at a controller that has been given no connection yet: timers are set up but idle, the
    // server is configured but not listening, and there is no certificate or key.
    void constructionDefaults()
    {
        Rig rig;
        // The binding is by reference, so the three names stand for the rig's own members and not
        // for copies.
        auto& [hook, lan, access] = rig;
        const struct {
            const char* name;
            int interval;
            bool singleShot;
        } timers[] = {{"negotiateTimer", 3000, false}, {"advertiseTimer", 60000, false}, {"renewTimer", 10000, false},
                      {"expiryTimer", 250, false},     {"handshakeTimer", 10000, true},  {"ackTimer", 10000, true}};
        // Timers are found by object name here and fired by name in later tests, so renaming one
        // breaks these tests even though everything still compiles.
        for (const auto& expected : timers) {
            const QTimer* timer = lan.findChild<QTimer*>(QLatin1String(expected.name));
            QVERIFY2(timer, expected.name);
            QCOMPARE(timer->interval(), expected.interval);
            QCOMPARE(timer->isSingleShot(), expected.singleShot);
            QVERIFY(!timer->isActive());
        }
        QCOMPARE(access.server()->serverName(), QStringLiteral("Orvane LAN"));
        QCOMPARE(access.server()->secureMode(), QWebSocketServer::SecureMode);
        QCOMPARE(access.server()->maxPendingConnections(), 2);
        QCOMPARE(access.server()->handshakeTimeoutMS(), 5000);
        QVERIFY(!access.server()->isListening());
        QVERIFY(access.identity().certificate.isNull());
        QVERIFY(access.identity().key.isNull());
        QCOMPARE(access.roundTripMs(), qint64(-1));
        QVERIFY(access.snapshotRequired());
        QCOMPARE(lan.statusText(), QStringLiteral("Cloud 中转"));

        const QMetaObject& meta = LanSyncController::staticMetaObject;
        // Subtracting the offset leaves the properties the class declares itself, without those
        // inherited from QObject.
        QCOMPARE(meta.propertyCount() - meta.propertyOffset(), 0);
        QStringList methods;
        // Starting at methodOffset() skips the methods inherited from QObject. Each remaining one
        // has to be a signal, so a new slot or invokable method on the controller fails here.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            QCOMPARE(meta.method(i).methodType(), QMetaMethod::Signal);
            methods << QString::fromLatin1(meta.method(i).methodSignature());
        }
        // The list follows declaration order, so adding, removing, reordering or retyping a signal
        // shows up as a mismatch.
        QCOMPARE(methods,
                 QStringList({"changed()", "stateReceived(QJsonObject)", "publicationAcknowledged()",
                              "resyncRequested()", "fallbackRequired()", "statusChanged(QString)", "peerLeft()"}));
        // Construction alone must not reach the cloud.
        QVERIFY(hook.calls.isEmpty());
    }

    // Goes through the same connection twice and then changes only the role, using the baseline
    // and the generation to tell a real reset from an ignored call.
    void setConnectionSignalsOnlyOnDifference()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        QSignalSpy changed(&lan, &LanSyncController::changed);
        // An empty id in the viewer role is what a new controller already has, so this is no
        // difference and emits nothing.
        lan.setConnection(QString(), false);
        QCOMPARE(changed.size(), 0);
        lan.setConnection(kConnection, false);
        lan.adoptCloudState(cloudState());
        // Cleared by hand so that the last check can show that changing the role does not raise it
        // again.
        access.snapshotRequired() = false;
        lan.setConnection(kConnection, false);
        // The three calls since the first check give one signal in total: the first
        // setConnection() emits it, the identical one adds none. The baseline compared next
        // survives because an ignored call resets nothing.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(lan.baseline(), cloudState());
        const qint64 generation = lan.generation();
        // Same id, other role. This counts as a different connection: the baseline goes and the
        // generation rises by exactly one.
        lan.setConnection(kConnection, true);
        QCOMPARE(changed.size(), 2);
        QVERIFY(lan.isEditor());
        QVERIFY(lan.baseline().isEmpty());
        QVERIFY(access.baselineDocument().isEmpty());
        QCOMPARE(lan.generation(), generation + 1);
        QVERIFY(!access.snapshotRequired());
    }

    // An empty transport status means no transport is engaged, which leaves the revision alone to
    // decide. It has to be a whole number above zero.
    void adoptCloudState_data()
    {
        QTest::addColumn<QString>("transportStatus");
        QTest::addColumn<QJsonValue>("revision");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("revision 3") << QString() << QJsonValue(3) << true;
        QTest::newRow("revision 0") << QString() << QJsonValue(0) << false;
        QTest::newRow("negative") << QString() << QJsonValue(-2) << false;
        // Undefined stands for a state without the field; the test removes the revision and then
        // puts nothing back.
        QTest::newRow("missing") << QString() << QJsonValue(QJsonValue::Undefined) << false;
        // A fraction has to be refused, not cut down to 2, which would pass as a valid revision.
        QTest::newRow("fraction") << QString() << QJsonValue(2.5) << false;
        // The revision is good in this row and the next; the engaged transport is what makes the
        // controller refuse the state.
        QTest::newRow("active") << QStringLiteral("active") << QJsonValue(3) << false;
        QTest::newRow("resync required") << QStringLiteral("resync_required") << QJsonValue(3) << false;
    }

    // Adoption is seen in two ways: the baseline is filled, and one route request follows. A
    // refused state leaves both undone.
    void adoptCloudState()
    {
        QFETCH(QString, transportStatus);
        QFETCH(QJsonValue, revision);
        QFETCH(bool, adopted);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, false);
        lan.setNegotiatedTransportStatusForTest(transportStatus);
        QJsonObject state = cloudState();
        state.remove("revision");
        if (!revision.isUndefined())
            state.insert("revision", revision);
        lan.adoptCloudState(state);
        QCOMPARE(lan.baseline().isEmpty(), !adopted);
        // The negotiation is deferred, so no request may go out from inside adoptCloudState()
        // itself.
        QVERIFY(hook.calls.isEmpty());
        // Runs the event loop briefly so that the deferred negotiation can happen. Without it the
        // count below would be 0 for the adopted row too.
        QTest::qWait(1);
        QCOMPARE(hook.count("GET", kRoutePath), adopted ? 1 : 0);
    }

    // The text depends on the channel really being active, not on the status alone: an engaged
    // transport without a working channel reads as paused.
    void statusTextFollowsTheTransport()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        QCOMPARE(lan.statusText(), QStringLiteral("Cloud 中转"));
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("resync_required"));
        QCOMPARE(lan.statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程"));
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        access.authorized() = true;
        access.startLease(30000);
        // Authorised with a valid lease, but no connected socket: not active.
        QVERIFY(!lan.isDirectChannelActive());
        QCOMPARE(lan.statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程"));
        // A status that is not a JSON string counts as no status, so the transport is no longer
        // engaged.
        access.transport().insert("status", QJsonValue(1));
        QVERIFY(!lan.isTransportEngaged());
    }

    // Fallback needs both an engaged transport and the editor role. Both "active" and
    // "resync_required" count as engaged.
    void failRaisesFallbackOnlyForAnEngagedEditor_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("engaged editor") << QStringLiteral("active") << true << true;
        QTest::newRow("resync editor") << QStringLiteral("resync_required") << true << true;
        QTest::newRow("engaged viewer") << QStringLiteral("active") << false << false;
        // Without an engaged transport the failure is still reported, but there is nothing to fall
        // back from.
        QTest::newRow("idle editor") << QString() << true << false;
    }

    // Sets up an authorised outgoing channel by hand and fails it, then checks what is announced,
    // in which order, and what is kept.
    void failRaisesFallbackOnlyForAnEngagedEditor()
    {
        QFETCH(QString, status);
        QFETCH(bool, editor);
        QFETCH(bool, fallback);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, editor);
        lan.setNegotiatedTransportStatusForTest(status);
        // The failure is recorded against a candidate, so the test names the one being dialled and
        // marks the channel as outgoing.
        access.outbound() = true;
        access.candidateId() = QStringLiteral("cand-1");
        access.authorized() = true;
        access.startLease(30000);
        // One list collects all three signals, which checks their order as well as their number:
        // text first, then the change, then the request for a fallback.
        QStringList order;
        connect(&lan, &LanSyncController::statusChanged, this, [&](const QString& text) { order << text; });
        connect(&lan, &LanSyncController::changed, this, [&] { order << "changed"; });
        connect(&lan, &LanSyncController::fallbackRequired, this, [&] { order << "fallback"; });
        access.fail(LanSyncStatus::PingInvalid);
        QStringList expected{"局域网延迟探测无效。", "changed"};
        if (fallback)
            expected << "fallback";
        QCOMPARE(order, expected);
        QVERIFY(!access.authorized());
        QVERIFY(access.failedCandidates().contains(QStringLiteral("cand-1")));
        // The channel loses its authorisation but the transport status stays. fallback() answers
        // 409 by itself once the transport is no longer engaged, so clearing the status here would
        // block the recovery just asked for.
        QCOMPARE(access.transport().value("status").toString(), status);
    }

    // stop() forgets the connection, endpoint, transport and baseline without a signal, so a
    // caller that needs to know has to act on its own call.
    void stopIsQuietAndForgets()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        QSignalSpy changed(&lan, &LanSyncController::changed);
        QSignalSpy status(&lan, &LanSyncController::statusChanged);
        // Stopping a controller that was never enabled has to be harmless.
        lan.stop();
        enable(lan, true);
        lan.adoptCloudState(cloudState());
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        // Drops the signals of the set-up so that only those of stop() are counted. The status spy
        // is not cleared, so its zero below covers the whole test.
        changed.clear();
        lan.stop();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(status.size(), 0);
        QVERIFY(lan.connectionId().isEmpty());
        QVERIFY(lan.endpointId().isEmpty());
        QVERIFY(!lan.isEnabled());
        QVERIFY(!lan.isTransportEngaged());
        QVERIFY(lan.baseline().isEmpty());
    }

    // Tracing is switched by the environment at run time: the first call runs with the variable
    // unset and the second with it set, so the answer must not be remembered from the first call.
    void traceOnlyWhileAsked()
    {
        // The message handler is a plain function pointer, so the lambda cannot capture anything.
        // A static list is what it can still reach.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
        qunsetenv("ORVANE_LAN_TRACE");
        traceLan(QStringLiteral("quiet"));
        // The variable is set without a value and the next call is expected to log, so it is being
        // set that counts.
        qputenv("ORVANE_LAN_TRACE", "");
        traceLan(QStringLiteral("loud \"line\""));
        qunsetenv("ORVANE_LAN_TRACE");
        // Put back before the comparison: a failing QCOMPARE returns at once and would leave the
        // handler installed for the tests after this one.
        qInstallMessageHandler(previous);
        // Exactly one line, with the "LAN " prefix and the quotes unescaped. The quiet call left
        // no trace.
        QCOMPARE(lines, QStringList{QStringLiteral("LAN loud \"line\"")});
    }

    // An empty expected id means that no offer may be sent. Most rows spoil one field of an
    // acceptable candidate, so a failing row points at the rule that broke.
    void candidateChoice_data()
    {
        QTest::addColumn<QJsonArray>("candidates");
        QTest::addColumn<QString>("chosen");
        const QString upper = QString(64, QLatin1Char('A'));
        QTest::newRow("port 1023") << QJsonArray{candidate("a", "10.0.0.5", 1023)} << QString();
        QTest::newRow("port 1024") << QJsonArray{candidate("a", "10.0.0.5", 1024)} << QStringLiteral("a");
        QTest::newRow("port 65535") << QJsonArray{candidate("a", "172.16.4.1", 65535)} << QStringLiteral("a");
        // One past the largest port. Narrowing it to 16 bits before the range check would turn it
        // into 0.
        QTest::newRow("port 65536") << QJsonArray{candidate("a", "192.168.1.2", 65536)} << QString();
        QTest::newRow("uppercase fingerprint") << QJsonArray{candidate("a", "10.0.0.5", 4000, upper)} << QString();
        QTest::newRow("short fingerprint")
            << QJsonArray{candidate("a", "10.0.0.5", 4000, QString(63, QLatin1Char('a')))} << QString();
        // The controller in this test is the editor, so this candidate is its own endpoint, and it
        // must not dial itself.
        QTest::newRow("own endpoint") << QJsonArray{candidate("a", "10.0.0.5", 4000, QString(64, QLatin1Char('b')),
                                                              kEditorEndpoint)}
                                      << QString();
        QTest::newRow("public address") << QJsonArray{candidate("a", "8.8.8.8", 4000)} << QString();
        QTest::newRow("outside 172.16/12") << QJsonArray{candidate("a", "172.32.0.1", 4000)} << QString();
        QTest::newRow("loopback") << QJsonArray{candidate("a", "127.0.0.1", 4000)} << QString();
        QTest::newRow("ipv6") << QJsonArray{candidate("a", "fd00::1", 4000)} << QString();
        // The path has to match exactly; here only the final slash is missing.
        QJsonObject noSlash = candidate("a", "10.0.0.5", 4000);
        noSlash.insert("path", "/lan/v1/sync");
        QTest::newRow("path") << QJsonArray{noSlash} << QString();
        QJsonObject ws = candidate("a", "10.0.0.5", 4000);
        ws.insert("protocol", "ws");
        QTest::newRow("protocol") << QJsonArray{ws} << QString();
        // The first entry is the editor's own endpoint and is skipped. Both "b" and "c" would do,
        // and list order decides for "b".
        QTest::newRow("first that passes wins")
            << QJsonArray{candidate("own", "10.0.0.4", 4000, QString(64, QLatin1Char('c')), kEditorEndpoint),
                          candidate("b", "10.0.0.5", 4000), candidate("c", "10.0.0.6", 4000)}
            << QStringLiteral("b");
        // The id "failed" is put among the failed candidates by the test body before it
        // negotiates.
        QTest::newRow("failed one skipped")
            << QJsonArray{candidate("failed", "10.0.0.5", 4000), candidate("c", "10.0.0.6", 4000)}
            << QStringLiteral("c");
    }

    // Answers the route request with the row's candidates and looks at the offer that follows
    // within the same call.
    void candidateChoice()
    {
        QFETCH(QJsonArray, candidates);
        QFETCH(QString, chosen);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, true);
        // An editor without a baseline makes no offer, so this step is needed for the rows that
        // expect one.
        lan.adoptCloudState(cloudState());
        access.failedCandidates().insert(QStringLiteral("failed"));
        lan.negotiate();
        hook.calls.last().done(reply(200, route(QStringLiteral("none"), candidates)));
        // At most one offer leaves per negotiation, even when several candidates would pass.
        const int offers = hook.count("POST", kRoutePath + "offer/");
        QCOMPARE(offers, chosen.isEmpty() ? 0 : 1);
        // The offer has not been answered yet, so the flag stays up for as long as the request is
        // on its way.
        QCOMPARE(access.offering(), !chosen.isEmpty());
        // Without an offer the last recorded call is the route request, which has none of the
        // fields checked below.
        if (chosen.isEmpty())
            return;
        const QJsonObject body = hook.calls.last().body;
        QCOMPARE(body.value("candidate_id").toString(), chosen);
        QCOMPARE(body.value("endpoint_id").toString(), kEditorEndpoint);
        QVERIFY(isCanonicalUuid(body.value("command_id").toString()));
        QCOMPARE(body.value("base_revision"), QJsonValue(3));
        QCOMPARE(body.value("epoch"), QJsonValue(2));
        QCOMPARE(body.value("workspace_id").toString(), kWorkspace);
    }

    void onlyAnEditorWithABaselineOffers_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("baseline");
        QTest::newRow("viewer") << false << true;
        QTest::newRow("no baseline") << true << false;
    }

    // The candidate here is of the kind accepted in candidateChoice(), so only the missing role or
    // the missing baseline can hold the offer back.
    void onlyAnEditorWithABaselineOffers()
    {
        QFETCH(bool, editor);
        QFETCH(bool, baseline);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, editor);
        if (baseline)
            lan.adoptCloudState(cloudState());
        lan.negotiate();
        hook.calls.last().done(reply(200, route(QStringLiteral("none"), {candidate("a", "10.0.0.5", 4000)})));
        QCOMPARE(hook.count("POST", kRoutePath + "offer/"), 0);
    }

    // A ticket may have 1 to 200 characters, and the transport id has to be in canonical form.
    // QUuid would parse upper-case and braced ids as well, so the written form is what must be
    // checked, not just whether it parses.
    void offerReply_data()
    {
        QTest::addColumn<QJsonValue>("ticket");
        QTest::addColumn<QString>("transportId");
        QTest::addColumn<bool>("dials");
        QTest::newRow("ticket of 200") << QJsonValue(QString(200, QLatin1Char('t'))) << kTransport << true;
        QTest::newRow("ticket of 201") << QJsonValue(QString(201, QLatin1Char('t'))) << kTransport << false;
        QTest::newRow("no ticket") << QJsonValue(QJsonValue::Undefined) << kTransport << false;
        QTest::newRow("empty ticket") << QJsonValue(QString()) << kTransport << false;
        QTest::newRow("upper-case id") << QJsonValue(QStringLiteral("t")) << kTransport.toUpper() << false;
        QTest::newRow("braced id") << QJsonValue(QStringLiteral("t")) << "{" + kTransport + "}" << false;
    }

    // Takes an editor through route request, offer and reply, then checks that it either dials
    // with everything in place or keeps nothing of the offer.
    void offerReply()
    {
        QFETCH(QJsonValue, ticket);
        QFETCH(QString, transportId);
        QFETCH(bool, dials);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, true);
        lan.adoptCloudState(cloudState());
        lan.negotiate();
        // 203.0.113.0/24 is never routed, so a dial never reaches anyone; 10/8 is what the rules allow.
        const QString fingerprint = QString(64, QLatin1Char('d'));
        hook.calls.last().done(
            reply(200, route(QStringLiteral("none"), {candidate("cand", "10.255.255.1", 4000, fingerprint)})));
        // The reply to an offer is the route object itself, not wrapped in "route" as the answer
        // to a poll is, so it is taken out of the helper's result.
        QJsonObject offer = route(QStringLiteral("offered"), {}, transportId).value("route").toObject();
        if (!ticket.isUndefined())
            offer.insert("ticket", ticket);
        hook.calls.last().done(reply(201, offer));
        QVERIFY(!access.offering());
        // The ticket is moved out of the transport and held separately in offerTicket().
        QVERIFY(!access.transport().contains("ticket"));
        // Peer, transport and ticket stand or fall together: a refused reply must not leave a
        // transport without a connection behind it.
        QCOMPARE(access.peer() != nullptr, dials);
        QCOMPARE(access.transport().isEmpty(), !dials);
        QCOMPARE(access.offerTicket().isEmpty(), !dials);
        if (dials) {
            // The fingerprint from the chosen candidate is pinned for the dial, so the certificate
            // is judged against what the route announced.
            QCOMPARE(access.pinnedCertificateSha256(), fingerprint);
            QCOMPARE(access.candidateId(), QStringLiteral("cand"));
            QVERIFY(access.outbound());
            QCOMPARE(access.peer()->requestUrl(), QUrl(QStringLiteral("wss://10.255.255.1:4000/lan/v1/sync/")));
        }
        // Ends the dial that an accepted row has started before the rig goes out of scope.
        lan.stop();
    }

    // The last column is the number of offers expected within 20 seconds of constant negotiation.
    void unusableOffersBackOff_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("transportId");
        QTest::addColumn<QJsonValue>("ticket");
        QTest::addColumn<int>("candidates");
        QTest::addColumn<int>("offers");
        const QJsonValue ticket(QStringLiteral("t"));
        // With a single candidate one failure uses up the list, so the other rounds find nothing
        // to offer.
        QTest::newRow("refused") << 503 << kTransport << ticket << 1 << 1;
        QTest::newRow("bad id") << 201 << QStringLiteral("not-an-id") << ticket << 1 << 1;
        QTest::newRow("no ticket") << 201 << kTransport << QJsonValue(QJsonValue::Undefined) << 1 << 1;
        QTest::newRow("over-long ticket") << 201 << kTransport << QJsonValue(QString(201, QLatin1Char('t'))) << 1 << 1;
        // One offer per three seconds: at 0, 3, 6, 9, 12, 15 and 18 s.
        QTest::newRow("refused, eight candidates") << 503 << kTransport << ticket << 8 << 7;
    }

    // The service announces the transport again and again ("transport.offered") while each offer
    // comes back unusable; the negotiations that follow send few offers.
    void unusableOffersBackOff()
    {
        QFETCH(int, status);
        QFETCH(QString, transportId);
        QFETCH(QJsonValue, ticket);
        QFETCH(int, candidates);
        QFETCH(int, offers);
        Rig rig;
        auto& [hook, lan, access] = rig;
        // The clock only moves when the test moves it, so minutes of waiting cost no real time and
        // the counts below are exact.
        qint64 now = 5'000'000;
        // The lambda holds a reference, so each change to the variable is what the controller sees
        // next.
        lan.setClockForTest([&now] { return now; });
        enable(lan, true);
        lan.adoptCloudState(cloudState());
        QJsonArray list;
        for (int i = 0; i < candidates; ++i)
            list.append(candidate(QStringLiteral("c%1").arg(i), QStringLiteral("10.0.0.%1").arg(i + 2), 4000));
        QJsonObject offer = route(QStringLiteral("offered"), {}, transportId).value("route").toObject();
        if (!ticket.isUndefined())
            offer.insert("ticket", ticket);
        // Answers arrive inside the hook call, so by the time negotiate() returns, the poll and
        // the offer it may have caused are both finished.
        hook.answer = [&](const ScriptedHook::Call& call) -> std::optional<CloudResponse> {
            if (call.method == "GET")
                return reply(200, route(QStringLiteral("none"), list));
            return reply(status, offer);
        };
        const qint64 start = now;
        // Steps of 100 ms over 20000 ms make 200 rounds, which is the number of route requests
        // expected below. Polling is not held back, only the offers are.
        for (; now < start + 20000; now += 100)
            lan.negotiate();
        QCOMPARE(hook.count("POST", kRoutePath + "offer/"), offers);
        QCOMPARE(hook.count("GET", kRoutePath), 200);
        // Each unusable reply marks one candidate as failed. In the row with eight, seven offers
        // leave seven marked and one untried.
        QCOMPARE(access.failedCandidates().size(), offers);
        QVERIFY(!access.peer());

        // A minute after the first failure every candidate may be offered again.
        now = start + 60000;
        // The clock stands exactly 60000 ms after the first failure, so the limit itself already
        // counts as past. A single negotiation adds a single offer.
        lan.negotiate();
        QCOMPARE(hook.count("POST", kRoutePath + "offer/"), offers + 1);
    }

    // The starting point is an active transport with the id kTransport and an adopted baseline.
    // The signals column lists what one reply may cause, in order, with status texts prefixed by
    // "status:".
    void routeReplies_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("routeStatus");
        QTest::addColumn<QString>("routeTransport");
        QTest::addColumn<QStringList>("signals");
        QTest::addColumn<int>("leaseLeftMs"); // of an authorised channel; -1: none is authorised
        const QString other = QStringLiteral("71111111-0000-4000-8000-000000000007");
        QTest::newRow("401") << true << 401 << QString() << kTransport
                             << QStringList{"status:局域网连接权限已失效。", "changed", "fallback"} << -1;
        // The same loss of permission as for the editor, but a viewer has no project to restore,
        // so the fallback signal is left out.
        QTest::newRow("410 viewer") << false << 410 << QString() << kTransport
                                    << QStringList{"status:局域网连接权限已失效。", "changed"} << -1;
        // A server error says nothing about the permission or the transport, so it passes without
        // a signal.
        QTest::newRow("500") << true << 500 << QString() << kTransport << QStringList{} << -1;
        QTest::newRow("another transport")
            << true << 200 << QStringLiteral("active") << other
            << QStringList{"status:局域网通道已变化，同步暂停。", "changed", "fallback"} << -1;
        // Every poll answers so while the peer is away: only a new route status is news.
        QTest::newRow("still engaged without a peer, editor")
            << true << 200 << QStringLiteral("active") << kTransport << QStringList{"fallback"} << -1;
        QTest::newRow("still engaged without a peer, viewer")
            << false << 200 << QStringLiteral("active") << kTransport << QStringList{} << -1;
        // Both statuses count as engaged, so the move from "active" is a change worth a signal but
        // not the end of the transport.
        QTest::newRow("engaged without a peer, viewer")
            << false << 200 << QStringLiteral("resync_required") << kTransport << QStringList{"changed"} << -1;
        // The editor's latest state reached the peer alone: it goes to the cloud relay.
        QTest::newRow("ended, editor") << true << 200 << QStringLiteral("closed") << kTransport
                                       << QStringList{"changed", "acknowledged", "fallback"} << -1;
        // An empty status ends the transport just as "closed" does.
        QTest::newRow("ended, viewer") << false << 200 << QString() << kTransport
                                       << QStringList{"changed", "acknowledged"} << -1;
        // The service saw the lease run out first: that is what both ends tell.
        QTest::newRow("expired, editor") << true << 200 << QStringLiteral("expired") << kTransport
                                         << QStringList{"status:局域网授权到期，同步暂停。", "changed", "acknowledged",
                                                        "fallback"}
                                         << -1;
        QTest::newRow("expired, viewer") << false << 200 << QStringLiteral("expired") << kTransport
                                         << QStringList{"status:局域网授权到期，同步暂停。", "changed", "acknowledged"}
                                         << -1;
        // The service ended the transport of an authorised channel in its lease's last moments: the
        // lease ended, whatever status it now reports. Earlier, it is only the transport's end.
        QTest::newRow("ended at the lease's end")
            << false << 200 << QStringLiteral("closed") << kTransport
            << QStringList{"status:局域网授权到期，同步暂停。", "changed", "acknowledged"} << 1000;
        // The same reply as in the row above, with 20 seconds of lease left instead of one. Only
        // the time left decides whether the lease's end is announced.
        QTest::newRow("ended mid-lease") << false << 200 << QStringLiteral("closed") << kTransport
                                         << QStringList{"changed", "acknowledged"} << 20000;
        // A poll answered before the channel's verification, whose reply came after it.
        QTest::newRow("still offered, an answer older than the channel")
            << false << 200 << QStringLiteral("offered") << kTransport << QStringList{} << 20000;
    }

    // Plays one poll against the prepared transport and compares the complete series of signals,
    // so an extra or misplaced one fails as well.
    void routeReplies()
    {
        QFETCH(bool, editor);
        QFETCH(int, status);
        QFETCH(QString, routeStatus);
        QFETCH(QString, routeTransport);
        QFETCH(QStringList, signals);
        QFETCH(int, leaseLeftMs);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, editor);
        lan.adoptCloudState(cloudState());
        // Replaces the whole transport object. The id matters as much as the status: the reply's
        // route is compared with it to notice another transport.
        access.transport() = {{"status", "active"}, {"transport_id", kTransport}};
        if (leaseLeftMs >= 0) {
            access.authorized() = true;
            access.startLease(leaseLeftMs);
        }
        // All four signals go into one list, because separate spies would not show their order.
        QStringList seen;
        connect(&lan, &LanSyncController::statusChanged, this, [&](const QString& text) { seen << "status:" + text; });
        connect(&lan, &LanSyncController::changed, this, [&] { seen << "changed"; });
        connect(&lan, &LanSyncController::fallbackRequired, this, [&] { seen << "fallback"; });
        connect(&lan, &LanSyncController::publicationAcknowledged, this, [&] { seen << "acknowledged"; });
        lan.negotiate();
        // The flag is up while the request is out and has to come down after every kind of reply,
        // or no further poll could start.
        QVERIFY(access.negotiating());
        hook.calls.last().done(reply(status, route(routeStatus, {}, routeTransport)));
        QVERIFY(!access.negotiating());
        QCOMPARE(seen, signals);
        // These are the rows in which the transport ended. The controller then lets go of the
        // transport and the baseline and releases a publication still waiting for its
        // acknowledgement.
        if (signals.contains("acknowledged")) {
            QVERIFY(access.transport().isEmpty());
            QVERIFY(lan.baseline().isEmpty());
        }
        // A silent reply must leave the status as it was. In the "still offered" row this shows
        // that an older "offered" does not overwrite "active".
        if (signals.isEmpty() && status == 200)
            QCOMPARE(access.transport().value("status").toString(), QStringLiteral("active"));
    }

    void staleRepliesDoNothing_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("setConnection") << false;
        QTest::newRow("stop") << true;
    }

    // Leaves two requests open, changes the connection beneath them, and then delivers both
    // answers.
    void staleRepliesDoNothing()
    {
        QFETCH(bool, byStop);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, true);
        lan.adoptCloudState(cloudState());
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        access.transport().insert("transport_id", kTransport);
        lan.negotiate();
        int fallbackCalls = 0;
        lan.fallback({{"document", QJsonObject{}}}, [&](const CloudResponse&) { ++fallbackCalls; });
        // The hook answers nothing by itself here, so call 0, the route request, and call 1, the
        // fallback, are both still waiting.
        QCOMPARE(hook.calls.size(), 2);
        if (byStop)
            lan.stop();
        else
            lan.setConnection(QStringLiteral("c1111111-0000-4000-8000-00000000000c"), true);
        // The spies start after the switch, so they count only what the late replies cause.
        QSignalSpy changed(&lan, &LanSyncController::changed);
        QSignalSpy status(&lan, &LanSyncController::statusChanged);
        // On a current connection a 401 would announce the lost permission, and the 200 below
        // would end the transport. Neither may touch the new state.
        hook.calls.at(0).done(reply(401));
        hook.calls.at(1).done(reply(200, {{"mode", "cloud"}}));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(status.size(), 0);
        // The caller's callback is dropped together with the reply, so code that waits for it has
        // to cope with a connection change by itself.
        QCOMPARE(fallbackCalls, 0);
    }

    // The hook may call back into the controller or answer before it returns, so the flag has to
    // go up before the hook is called.
    void inFlightFlagsAreSetBeforeTheHook()
    {
        ScriptedHook hook;
        // The hook must exist before the controller that uses it, so the lambda goes through a
        // pointer that is filled in before the first request.
        LanSyncController* target = nullptr;
        hook.answer = [&](const ScriptedHook::Call&) -> std::optional<CloudResponse> {
            // This nested call has to find the flag up and return. If the flag were set only after
            // the hook, the two would call each other without end.
            target->negotiate(); // re-entered while the first request is on its way
            return CloudResponse{429, {}, QStringLiteral("请求处理中，请稍候。")};
        };
        LanSyncController lan(hook.hook(), nullptr);
        target = &lan;
        LanSyncControllerTestAccess access{lan};
        enable(lan, true);
        lan.negotiate();
        QCOMPARE(hook.calls.size(), 1);
        // The answer came from inside the hook call. A flag raised after that call would stay up
        // for good and block later polls.
        QVERIFY(!access.negotiating());
    }

    // An answer of 0 marks the rows in which no request may leave and the controller has to reply
    // by itself.
    void fallback_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QString>("transportStatus");
        QTest::addColumn<int>("answer");
        QTest::newRow("viewer") << false << QStringLiteral("active") << 0;
        QTest::newRow("not engaged") << true << QString() << 0;
        QTest::newRow("stored") << true << QStringLiteral("active") << 200;
        QTest::newRow("refused") << true << QStringLiteral("resync_required") << 409;
    }

    // Covers both ends of a fallback: refusal on the spot, and a request whose result decides
    // whether the direct transport is over.
    void fallback()
    {
        QFETCH(bool, editor);
        QFETCH(QString, transportStatus);
        QFETCH(int, answer);
        ScriptedHook hook;
        hook.answer = [&](const ScriptedHook::Call&) -> std::optional<CloudResponse> {
            return reply(answer, {{"mode", "cloud"}});
        };
        LanSyncController lan(hook.hook(), nullptr);
        LanSyncControllerTestAccess access{lan};
        enable(lan, editor);
        lan.adoptCloudState(cloudState());
        // Epoch 5 and base revision 9 are chosen to stand out from the epoch 1 in the payload, so
        // the body shows which source won.
        access.transport() = {
            {"transport_id", kTransport}, {"epoch", 5}, {"workspace_id", kWorkspace}, {"base_revision", 9}};
        // Has to come after the assignment above, which replaces the whole object and with it any
        // status set earlier.
        lan.setNegotiatedTransportStatusForTest(transportStatus);
        QSignalSpy changed(&lan, &LanSyncController::changed);
        QList<CloudResponse> replies;
        // The payload's epoch gives way to the transport's, while its command id is passed on
        // unchanged.
        lan.fallback({{"document", QJsonObject{{"project", QJsonObject{}}}}, {"epoch", 1}, {"command_id", "keep"}},
                     [&](const CloudResponse& response) { replies << response; });
        // The callback runs exactly once on each path, including the one where nothing is sent.
        QCOMPARE(replies.size(), 1);
        if (answer == 0) {
            QVERIFY(hook.calls.isEmpty());
            QCOMPARE(replies.first().status, 409);
            QCOMPARE(replies.first().error, QStringLiteral("需要当前编辑端恢复最新工程。"));
            QVERIFY(replies.first().body.isEmpty());
            return;
        }
        QCOMPARE(hook.calls.size(), 1);
        QCOMPARE(hook.calls.first().path, kRoutePath + "fallback/");
        const QJsonObject body = hook.calls.first().body;
        QCOMPARE(body.value("transport_id").toString(), kTransport);
        // The payload has no stream_seq; the controller adds it, and it is 0 as nothing has been
        // streamed in this test.
        QCOMPARE(body.value("stream_seq"), QJsonValue(0));
        QCOMPARE(body.value("base_revision"), QJsonValue(9));
        QCOMPARE(body.value("epoch"), QJsonValue(5));
        QCOMPARE(body.value("workspace_id").toString(), kWorkspace);
        QCOMPARE(body.value("command_id").toString(), QStringLiteral("keep"));
        QVERIFY(body.contains("document"));
        QCOMPARE(replies.first().status, answer);
        // Only a stored fallback ends the transport and drops the baseline. After a 409 both
        // remain, so the editor can try again.
        QCOMPARE(lan.isTransportEngaged(), answer != 200);
        QCOMPARE(changed.size(), answer == 200 ? 1 : 0);
        QCOMPARE(lan.baseline().isEmpty(), answer == 200);
    }

    void advertise_data()
    {
        QTest::addColumn<QList<LanInterface>>("interfaces");
        QTest::addColumn<QStringList>("addresses");
        // Builds an interface that is up; the flags are up first, then loopback.
        const auto up = [](QList<QHostAddress> addresses, bool loopback = false) {
            return LanInterface{true, loopback, addresses};
        };
        // Three reasons for leaving an address out: it is public, it is IPv6, or it is private but
        // sits on a loopback interface.
        QTest::newRow("nothing private") << QList<LanInterface>{up({QHostAddress("8.8.4.4"), QHostAddress("fd00::5")}),
                                                                up({QHostAddress("10.1.1.1")}, true)}
                                         << QStringList{};
        QTest::newRow("down interface") << QList<LanInterface>{{false, false, {QHostAddress("10.1.1.1")}}}
                                        << QStringList{};
        QTest::newRow("first four of five")
            << QList<LanInterface>{up({QHostAddress("10.0.0.1"), QHostAddress("172.16.0.1"),
                                       QHostAddress("172.31.255.1")}),
                                   up({QHostAddress("192.168.0.1"), QHostAddress("192.168.0.2")})}
            << QStringList{"10.0.0.1", "172.16.0.1", "172.31.255.1", "192.168.0.1"};
        QTest::newRow("same address twice")
            << QList<LanInterface>{up({QHostAddress("192.168.7.7")}), up({QHostAddress("192.168.7.7")})}
            << QStringList{"192.168.7.7"};
    }

    // Calls advertise() before and after the listener starts and compares the advertised addresses
    // with the row.
    void advertise()
    {
        QFETCH(QList<LanInterface>, interfaces);
        QFETCH(QStringList, addresses);
        Rig rig;
        auto& [hook, lan, access] = rig;
        // Replaces the list of network interfaces, so the result does not depend on the machine
        // that runs the test.
        lan.setInterfaceSourceForTest([interfaces] { return interfaces; });
        access.enabled() = true;
        access.endpointId() = kListenerEndpoint;
        access.advertise();
        QVERIFY(hook.calls.isEmpty()); // nothing to advertise before the listener runs
        QVERIFY(access.listenForTest());
        access.advertise();
        // One request goes out even when no address qualifies; its candidate list is then empty.
        QCOMPARE(hook.calls.size(), 1);
        QCOMPARE(hook.calls.first().path, QStringLiteral("endpoints/%1/lan/").arg(kListenerEndpoint));
        QStringList advertised;
        for (const QJsonValue& value : hook.calls.first().body.value("candidates").toArray()) {
            const QJsonObject entry = value.toObject();
            advertised << entry.value("address").toString();
            QCOMPARE(entry.value("port").toInt(), int(access.listeningPort()));
            // No identity has been created here, so the expected value is the digest of a null
            // certificate.
            QCOMPARE(entry.value("certificate_sha256").toString(), certificateSha256(QSslCertificate()));
        }
        QCOMPARE(advertised, addresses);
    }

    // 401, 403 and 410 all mean that the authorisation is gone. A 500 does not, and stays silent.
    void advertiseRevoked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("revoked");
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << true;
        QTest::newRow("410") << 410 << true;
        QTest::newRow("500") << 500 << false;
    }

    // The transport is engaged, so the test also shows that a revoked advertisement reports its
    // text without emitting changed().
    void advertiseRevoked()
    {
        QFETCH(int, status);
        QFETCH(bool, revoked);
        ScriptedHook hook;
        hook.answer = [&](const ScriptedHook::Call&) -> std::optional<CloudResponse> { return reply(status); };
        LanSyncController lan(hook.hook(), nullptr);
        LanSyncControllerTestAccess access{lan};
        // No interfaces are needed: an advertisement with an empty list is still sent, and only
        // its reply matters here.
        lan.setInterfaceSourceForTest([] { return QList<LanInterface>{}; });
        enable(lan, false);
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        QVERIFY(access.listenForTest());
        QSignalSpy changed(&lan, &LanSyncController::changed);
        QSignalSpy statusSpy(&lan, &LanSyncController::statusChanged);
        access.advertise();
        QCOMPARE(statusSpy.size(), revoked ? 1 : 0);
        if (revoked)
            QCOMPARE(statusSpy.first().first().toString(), QStringLiteral("局域网授权已撤销。"));
        QCOMPARE(changed.size(), 0);
    }

    // An empty text means that no status may be shown. The last column counts failures of callers
    // who never confirmed who they are.
    void timeOuts_data()
    {
        QTest::addColumn<QByteArray>("timer");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<bool>("outbound");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("strangerFailures");
        QTest::newRow("handshake of the dial") << QByteArray("handshakeTimer") << false << true
                                               << QStringLiteral("局域网握手超时，保留 Cloud 同步。") << 0;
        // Unlike the handshake of its own dial, an incoming caller's timeout is only counted, so a
        // stranger cannot put messages in front of the user.
        QTest::newRow("handshake of an unconfirmed caller")
            << QByteArray("handshakeTimer") << false << false << QString() << 1;
        QTest::newRow("acknowledgement") << QByteArray("ackTimer") << false << false
                                         << QStringLiteral("局域网确认超时，正在恢复最新工程到 Cloud。") << 0;
        QTest::newRow("lease over") << QByteArray("expiryTimer") << true << false
                                    << QStringLiteral("局域网授权到期，同步暂停。") << 0;
        QTest::newRow("not authorised") << QByteArray("expiryTimer") << false << false << QString() << 0;
        // Timer and flag are the same as in "lease over"; the empty text is what makes the test
        // body grant a lease that is still running.
        QTest::newRow("lease valid") << QByteArray("expiryTimer") << true << false << QString() << 0;
    }

    // Fires the named timer directly instead of waiting for it, then checks the text, the
    // authorisation and the stranger count.
    void timeOuts()
    {
        QFETCH(QByteArray, timer);
        QFETCH(bool, authorized);
        QFETCH(bool, outbound);
        QFETCH(QString, text);
        QFETCH(int, strangerFailures);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, true);
        // Follows from the row: "lease valid" is authorised with no text and gets 30000 ms, while
        // "lease over" is authorised with a text and gets 0, a lease that has already ended.
        const bool leaseValid = authorized && text.isEmpty();
        access.authorized() = authorized;
        access.outbound() = outbound;
        access.startLease(leaseValid ? 30000 : 0);
        QSignalSpy status(&lan, &LanSyncController::statusChanged);
        QVERIFY(fireLanTimer(lan, timer.constData()));
        QCOMPARE(status.size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty())
            QCOMPARE(status.first().first().toString(), text);
        // An authorised channel keeps its authorisation only while the lease runs. The rows that
        // began without one must not gain it.
        QCOMPARE(access.authorized(), leaseValid);
        QCOMPARE(lan.strangerFailureCount(), qint64(strangerFailures));
    }

    // With no peer socket and a route that stays as it was (the other side went away), the polls
    // space out up to a minute apart; news on the route, or a negotiation asked for from outside (an
    // event, a new cloud state), brings back the short period.
    void routePollsBackOffWhileNothingChanges()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, false);
        QTimer* timer = lan.findChild<QTimer*>(QStringLiteral("negotiateTimer"));
        QVERIFY(timer);
        timer->start();
        // One firing of the timer has to send exactly one request. The answer is delivered at
        // once, so the interval read afterwards already reflects it.
        const auto poll = [&](const QJsonObject& answer) {
            const qsizetype before = hook.calls.size();
            QVERIFY(fireLanTimer(lan, "negotiateTimer"));
            QCOMPARE(hook.calls.size(), before + 1);
            hook.calls.last().done(reply(200, answer));
        };
        // The same answer each time, with no peer connected, is what lets the pause grow.
        const QJsonObject expired = route(QStringLiteral("expired"));
        QList<int> periods;
        for (int i = 0; i < 8; ++i) {
            poll(expired);
            periods << timer->interval();
        }
        // The first answer is still news and keeps 3000. Each repeat doubles the pause, and 96000
        // after 48000 is cut to the limit of 60000.
        QCOMPARE(periods, (QList<int>{3000, 6000, 12000, 24000, 48000, 60000, 60000, 60000}));
        QVERIFY(timer->isActive());

        // A new transport on the route is news and takes the pause from a minute back to the short
        // period at once.
        poll(route(QStringLiteral("offered"), {}, newCanonicalUuid()));
        QCOMPARE(timer->interval(), LanSyncController::RoutePollMs);
        poll(expired);
        poll(expired);
        // The first "expired" after the offer is news again and keeps 3000; the second one repeats
        // it and doubles the pause.
        QCOMPARE(timer->interval(), 6000);
        lan.negotiate();
        // A negotiation from outside resets the period when it is asked for; its request has not
        // been answered at this point.
        QCOMPARE(timer->interval(), LanSyncController::RoutePollMs);
        // Eight polls in the loop, one with the offer, two more with "expired" and one negotiation
        // from outside make 12.
        QCOMPARE(hook.count("GET", kRoutePath), 12);
    }

    // Being an enabled editor is not enough. Without an active channel publish() returns false and
    // sends nothing to the cloud in its place, so the caller has to choose another way.
    void publishNeedsAnActiveChannel()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, true);
        QVERIFY(!lan.publish({{"project", QJsonObject{}}}, {}));
        QVERIFY(hook.calls.isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included at the end, after the definition.
ORVANE_TEST_GUILESS_MAIN(TestLanSyncController)
#include "tst_lansynccontroller.moc"
