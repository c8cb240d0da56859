// Live sync over the LAN channel between two endpoints on a veth pair in the test's own network
// namespace: snapshots, patches, the ping, the fall back to the cloud relay, a new channel after the
// cloud ended the old one, and the editor's answers from a raw listener. Run through in-netns.sh.
#include "../cloud/client/CloudTestFixtures.h"
#include "LanSyncFixtures.h"
#include "lansync/LanJsonPatch.h"

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

bool insideTestNamespace()
{
    QStringList addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses << entry.ip().toString();
        }
    }
    addresses.sort();
    return addresses == QStringList{"10.77.0.1", "10.77.0.2", "127.0.0.1"};
}

// The state with every lamp's x moved by `dx` from index `first` on, `count` lamps.
QJsonObject movedLamps(QJsonObject state, int first, int count, double dx)
{
    // Qt's JSON values are copies, so each level taken out here has to be put back below, point
    // into array, array into project, project into state. Leaving out one insert would return the
    // state unmoved.
    QJsonObject project = state.value("project").toObject();
    QJsonArray points = project.value("backgroundPoints").toArray();
    // A range that runs past the last lamp is cut off there. With first = 3 and count = 1 only
    // index 3 moves.
    for (int i = first; i < first + count && i < points.size(); ++i) {
        QJsonObject point = points.at(i).toObject();
        point.insert("x", point.value("x").toDouble() + dx);
        points.replace(i, point);
    }
    project.insert("backgroundPoints", points);
    state.insert("project", project);
    return state;
}

// Text that is not a JSON object gives an empty object, so a check of its "type" then compares
// against an empty string and fails instead of crashing.
QJsonObject parse(const QString& message)
{
    return QJsonDocument::fromJson(message.toUtf8()).object();
}

// A listener the test scripts in place of a real one: it takes the editor's channel and records
// every frame it reads.
struct RawListener {
    QWebSocketServer server{QStringLiteral("raw"), QWebSocketServer::SecureMode};
    // Null until the editor has connected. The tests use it only after authorizeAgainst() returned
    // a transport id, which proves that a hello came through this socket.
    QWebSocket* peer = nullptr;
    QList<QJsonObject> frames;

    explicit RawListener(const LanTlsIdentity& identity)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.key);
        // The dialling side is not asked for a certificate. The check that matters goes the other
        // way: the editor is told this listener's fingerprint in the route that authorizeAgainst()
        // advertises.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(tls);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            peer = server.nextPendingConnection();
            // Connected in the same handler that takes the socket, before the event loop runs
            // again, so the editor's first frame, the hello, is recorded too.
            QObject::connect(peer, &QWebSocket::textMessageReceived, &server,
                             [this](const QString& message) { frames << parse(message); });
        });
    }
    // The socket is a child of the server. Deleting it here, while the server still lives, takes
    // it out of the server's children, so it is not deleted twice; with no connection the pointer
    // is null and nothing happens.
    ~RawListener() { delete peer; }

    // No port is given, so the system picks a free one; the tests read it back with serverPort().
    bool listen() { return server.listen(QHostAddress("10.77.0.2")); }
};

// A TCP relay in front of a listener. Once stalled it stops reading what the dialling side sends,
// as a peer would that stopped reading: the dialler's socket then fills up.
struct StallingRelay {
    QTcpServer server;
    QTcpSocket* dialler = nullptr;
    QTcpSocket listener;
    bool stalled = false;

    bool listen(quint16 target)
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, target] {
            dialler = server.nextPendingConnection();
            listener.connectToHost(QHostAddress("10.77.0.2"), target);
            QObject::connect(dialler, &QTcpSocket::readyRead, &server, [this] { pump(); });
            // This direction is never stalled. What the listener sends, acknowledgements above
            // all, still reaches the dialler after stall(), so only the dialler's own sending
            // backs up.
            QObject::connect(&listener, &QTcpSocket::readyRead, &server,
                             [this] { dialler->write(listener.readAll()); });
        });
        return server.listen(QHostAddress("10.77.0.2"));
    }

    // Both steps are needed. The flag alone would leave Qt reading from the system into a buffer
    // without limit, and the dialler would never notice. With at most 4096 bytes buffered Qt stops
    // reading, the system's buffers fill, and the dialler's unsent bytes pile up on its own side.
    // A dialler must be connected already.
    void stall()
    {
        stalled = true;
        dialler->setReadBufferSize(4096);
    }

    void pump()
    {
        // Once stalled, the bytes stay in the dialler's read buffer, and that is what keeps the
        // buffer full.
        if (!stalled)
            listener.write(dialler->readAll());
    }
};

} // namespace

class TestLanStreamInNamespace : public QObject {
    Q_OBJECT
    LanCloudRig rig;
    // References to the rig's own pointers, so they follow what rig.open() and rig.close() do in
    // each test without being set again. The rig has to stay declared before them.
    std::unique_ptr<LoopbackHttpServer>& server = rig.server;
    std::shared_ptr<CloudClient>& client = rig.client;
    std::unique_ptr<LanCloudDouble>& cloud = rig.cloud;
    std::unique_ptr<LanSyncController> editor;
    std::unique_ptr<LanSyncController> listener;
    LanTlsIdentity editorIdentity;
    LanTlsIdentity listenerIdentity;
    // The types of the messages the editor sent, in order, filled by the tap that startEditor()
    // sets. Tests clear it when only later messages should count.
    QStringList sentTypes;
    const QJsonObject baseline = gridProjectState(4, 5);

    // Builds one end of the connection. The identity source is replaced before the connection is
    // set, so the endpoint presents the certificate whose fingerprint the test knows; the lambda
    // keeps its own copy of the identity because it outlives this call.
    std::unique_ptr<LanSyncController> endpoint(const QString& id, bool isEditor, const LanTlsIdentity& identity)
    {
        auto lan = std::make_unique<LanSyncController>(cloudHook(client, this), nullptr);
        lan->setIdentitySourceForTest([identity] { return identity; });
        lan->configure(id, true);
        lan->setConnection(kConnection, isEditor);
        return lan;
    }

    // `advertisers` counts all endpoints with a route in the cloud double, the editor included.
    // Both callers pass 2: startBoth() has a real listener that advertises itself,
    // authorizeAgainst() enters the listener's route by hand.
    bool startEditor(int advertisers)
    {
        editor = endpoint(kEditorEndpoint, true, editorIdentity);
        editor->setSendTapForTest(
            [this](const QJsonObject& message) { sentTypes << message.value("type").toString(); });
        const bool advertised = QTest::qWaitFor(
            [&] { return cloud->locked([&] { return cloud->candidates.size(); }) == advertisers; }, kWait);
        if (!advertised)
            return false;
        // Adopted only when both routes are present, so the editor has a listener to dial as soon
        // as it knows the cloud's state.
        editor->adoptCloudState(cloud->locked([&] { return cloud->state; }));
        return true;
    }

    // Waits for both ends, because one may turn active before the other; a publication or a spy on
    // the listener right after a one-sided wait would race with the handshake.
    bool startBoth()
    {
        listener = endpoint(kListenerEndpoint, false, listenerIdentity);
        return startEditor(2) &&
               QTest::qWaitFor([&] { return editor->isDirectChannelActive() && listener->isDirectChannelActive(); },
                               kWait);
    }

    // Publishes and waits for the acknowledgement; the listener's last state is returned.
    bool publishAndWait(const QJsonObject& document)
    {
        // The spy comes before publish(), because an unchanged document is acknowledged inside
        // that call and the signal would be missed. The result is false when the editor refuses
        // the document or no acknowledgement comes within kWait.
        QSignalSpy acknowledged(editor.get(), &LanSyncController::publicationAcknowledged);
        return editor->publish(document, {}) &&
               QTest::qWaitFor([&] { return !acknowledged.isEmpty() && !editor->hasPendingPublication(); }, kWait);
    }

    // Advertises `port` (the raw listener's, or a relay's in front of it) as the listener's route,
    // starts the editor and authorises its channel from the raw listener; returns the transport id,
    // empty when the channel did not reach its direct state.
    QString authorizeAgainst(RawListener& raw, quint16 port)
    {
        // The fingerprint is that of listenerIdentity, so `raw` must have been built from the same
        // identity. A relay's port works with it as well: the relay passes the TLS bytes on
        // unchanged, and the editor still sees the raw listener's certificate.
        cloud->candidates.insert(
            kListenerEndpoint,
            QJsonArray{QJsonObject{{"id", "raw-0"},
                                   {"endpoint_id", kListenerEndpoint},
                                   {"path", "/lan/v1/sync/"},
                                   {"protocol", "wss"},
                                   {"address", "10.77.0.2"},
                                   {"port", int(port)},
                                   {"certificate_sha256", certificateSha256(listenerIdentity.certificate)}}});
        if (!startEditor(2) || !QTest::qWaitFor([&] { return !raw.frames.isEmpty(); }, kWait) ||
            raw.frames.first().value("type").toString() != QLatin1String("hello"))
            return {};
        // The raw listener never talks to the cloud, so the test marks the transport active
        // itself. Status and route are handled under one lock, so the ids sent below belong to the
        // transport just activated.
        const QJsonObject route = cloud->locked([&] {
            cloud->transportStatus = QStringLiteral("active");
            return cloud->routeLocked();
        });
        raw.peer->sendTextMessage(text({{"type", "authorized"},
                                        {"transport_id", route.value("transport_id")},
                                        {"epoch", route.value("epoch")},
                                        {"workspace_id", route.value("workspace_id")},
                                        {"base_revision", route.value("base_revision")}}));
        if (!QTest::qWaitFor([&] { return editor->isDirectChannelActive(); }, kWait))
            return {};
        return route.value("transport_id").toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so nothing here touches the
        // network of an ordinary machine.
        if (!insideTestNamespace())
            QSKIP("runs only inside the network namespace of in-netns.sh");
        retirePoolThreads();
        editorIdentity = LanTlsIdentity::generate();
        listenerIdentity = LanTlsIdentity::generate();
        QVERIFY(editorIdentity.error.isEmpty() && listenerIdentity.error.isEmpty());
    }

    void init()
    {
        QVERIFY(rig.open());
        // Set before any endpoint starts, so the state that startEditor() adopts already holds the
        // baseline document.
        cloud->state.insert("document", baseline);
        sentTypes.clear();
    }

    void cleanup()
    {
        // Runs after failed tests too. The endpoints go first because their cloud hook was built
        // on the rig's client, which must not be closed under them.
        editor.reset();
        listener.reset();
        rig.close();
    }

    void snapshotThenPatchThenFallBackToTheCloud()
    {
        QVERIFY(startBoth());
        QSignalSpy received(listener.get(), &LanSyncController::stateReceived);
        QVERIFY(publishAndWait(baseline));
        QCOMPARE(editor->acknowledgedStreamSequence(), 1);
        const QJsonObject moved = movedLamps(baseline, 3, 1, 7);
        QVERIFY(publishAndWait(moved));
        // The filter drops the hello and other control messages. What remains must be exactly this
        // order: the first document whole, the second, with one lamp moved, as a patch on it.
        QCOMPARE(sentTypes.filter(QRegularExpression("snapshot|patch")), (QStringList{"snapshot", "patch"}));
        QCOMPARE(received.size(), 2);
        // The second message carried only the change, so a full match with `moved` shows that the
        // listener applied the patch to the snapshot it kept.
        const QJsonObject state = received.last().first().toJsonObject();
        QCOMPARE(state.value("document").toObject(), moved);
        QCOMPARE(state.value("stream_seq"), QJsonValue(2));
        QCOMPARE(state.value("transport_mode").toString(), QStringLiteral("lan"));

        // The renewal's ping measures the round trip.
        QVERIFY(fireLanTimer(*editor, "renewTimer"));
        // Only the text around the number is compared, since the measured time differs in every
        // run.
        QTRY_VERIFY_WITH_TIMEOUT(editor->statusText().startsWith(QStringLiteral("局域网直连 · RTT ")), kWait);
        QVERIFY(editor->statusText().endsWith(QStringLiteral(" ms")));

        // The listener's copy ends: its channel closes as going away, the editor hears that its peer
        // left and hands its latest document back to the cloud relay.
        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        QSignalSpy fallback(editor.get(), &LanSyncController::fallbackRequired);
        QSignalSpy left(editor.get(), &LanSyncController::peerLeft);
        listener.reset();
        QTRY_COMPARE_WITH_TIMEOUT(fallback.size(), 1, kWait);
        QCOMPARE(statuses.first().first().toString(), QStringLiteral("对方已离开，局域网直连已结束。"));
        QCOMPARE(left.size(), 1);
        bool answered = false;
        editor->fallback({{"document", moved}}, [&](const CloudResponse& response) { answered = response.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(answered, kWait);
        // Read from the recorded request, to check what the editor really sent: stream_seq 2
        // stands for the two publications acknowledged above.
        const QJsonObject handedBack =
            server->requests(lanPath(QStringLiteral("connections/%1/transport/fallback/").arg(kConnection)))
                .first()
                .json();
        QCOMPARE(handedBack.value("stream_seq"), QJsonValue(2));
        QCOMPARE(handedBack.value("base_revision"), QJsonValue(3));
        QCOMPARE(handedBack.value("epoch"), QJsonValue(2));
        QCOMPARE(handedBack.value("workspace_id").toString(), kWorkspace);
        QVERIFY(isCanonicalUuid(handedBack.value("transport_id").toString()));
        QCOMPARE(handedBack.value("document").toObject(), moved);
        QCOMPARE(editor->statusText(), QStringLiteral("Cloud 中转"));
        // Fetched again through the state route, which shows that the cloud kept the document and
        // did not merely answer the hand-back with success.
        const CloudResponse fetched =
            client->interopRequest("GET", lanPath(QStringLiteral("connections/%1/state/").arg(kConnection)), {},
                                   client->currentAccountId(), client->sessionSerial(), 10000);
        QCOMPARE(fetched.body.value("document").toObject(), moved);
    }

    // After the cloud ended the transport a new channel opens; its first publication is snapshot 1 and
    // is taken without a resync, although the editor had acknowledged publications before.
    void aNewChannelStartsAtSnapshotOne()
    {
        QVERIFY(startBoth());
        QVERIFY(publishAndWait(baseline));
        QVERIFY(publishAndWait(movedLamps(baseline, 0, 1, 3)));
        QCOMPARE(editor->acknowledgedStreamSequence(), 2);
        const QString firstTransport = cloud->locked([&] { return cloud->transportId; });

        cloud->locked([&] { return cloud->transportStatus = QStringLiteral("none"); });
        // The editor learns of the ended transport when it next asks the cloud; firing the timer
        // by name spares the test the wait for it.
        QVERIFY(fireLanTimer(*editor, "negotiateTimer"));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isTransportEngaged(), kWait);
        editor->adoptCloudState(cloud->locked([&] { return cloud->state; }));
        QTRY_VERIFY_WITH_TIMEOUT(editor->isDirectChannelActive() && listener->isDirectChannelActive(), kWait * 2);
        // A different id rules out that the old channel simply stayed up, which would also satisfy
        // the wait above.
        QVERIFY(cloud->locked([&] { return cloud->transportId; }) != firstTransport);
        QCOMPARE(editor->acknowledgedStreamSequence(), 0);

        QSignalSpy resyncs(editor.get(), &LanSyncController::resyncRequested);
        QSignalSpy received(listener.get(), &LanSyncController::stateReceived);
        // Drops the old channel's snapshot and patch, so the count of one snapshot below belongs
        // to the new channel alone.
        sentTypes.clear();
        QVERIFY(publishAndWait(movedLamps(baseline, 0, 1, 5)));
        QCOMPARE(resyncs.size(), 0);
        QCOMPARE(received.size(), 1);
        // Numbering on from the old channel would have given 3 here.
        QCOMPARE(received.first().first().toJsonObject().value("stream_seq"), QJsonValue(1));
        QCOMPARE(sentTypes.filter("snapshot").size(), 1);
    }

    // The editor against a raw listener that the test scripts.
    void editorAnswersAreChecked_data()
    {
        // The first word is the kind of message, the second its twist. "ack other" and "snapshot"
        // are sent while a publication is in flight; the other rows first go through a correct
        // exchange up to sequence 2 and then send their bad message.
        QTest::addColumn<QString>("answer");
        QTest::newRow("ack with nothing in flight") << "ack";
        QTest::newRow("resync above counter + 1") << "resync 2";
        QTest::newRow("negative resync") << "resync -1";
        QTest::newRow("resync as text") << "resync text";
        QTest::newRow("ack of another command") << "ack other";
        QTest::newRow("snapshot to the editor") << "snapshot";
    }

    void editorAnswersAreChecked()
    {
        QFETCH(QString, answer);
        RawListener raw(listenerIdentity);
        QVERIFY(raw.listen());
        const QString transport = authorizeAgainst(raw, raw.server.serverPort());
        QVERIFY(!transport.isEmpty());
        QWebSocket* peer = raw.peer;
        QList<QJsonObject>& frames = raw.frames;

        // One publication at a time; an unchanged document is acknowledged at once once a snapshot landed.
        frames.clear();
        QVERIFY(editor->publish(baseline, {}));
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, kWait);
        const QJsonObject published = frames.first();
        QCOMPARE(published.value("type").toString(), QStringLiteral("snapshot"));
        QCOMPARE(published.value("stream_seq"), QJsonValue(1));
        // Snapshot 1 is still unacknowledged, so the editor refuses both a changed document and
        // one with an asset.
        QVERIFY(!editor->publish(movedLamps(baseline, 0, 1, 1), {}));
        QVERIFY(!editor->publish(baseline, QJsonArray{QJsonObject{{"asset_id", newCanonicalUuid()}}}));

        // Made after the channel's own start-up messages, so the single status expected at the end
        // is the complaint about the bad answer, and the correct exchange in between must raise
        // none.
        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        if (answer == "ack other" || answer == "snapshot") {
            // Transport and stream_seq are right on purpose. Only the random command id, or the
            // type, which a listener may not send, can be the reason for the refusal.
            QJsonObject message = dataEnvelope(answer == "ack other" ? "ack" : "snapshot", transport);
            message.insert("stream_seq", 1);
            message.insert("acked_command_id", newCanonicalUuid());
            peer->sendTextMessage(text(message));
        } else {
            QJsonObject ack = dataEnvelope("ack", transport);
            ack.insert("stream_seq", 1);
            ack.insert("acked_command_id", published.value("command_id"));
            peer->sendTextMessage(text(ack));
            QTRY_VERIFY_WITH_TIMEOUT(!editor->hasPendingPublication(), kWait);
            QCOMPARE(editor->acknowledgedStreamSequence(), 1);

            QSignalSpy acknowledged(editor.get(), &LanSyncController::publicationAcknowledged);
            frames.clear();
            QVERIFY(editor->publish(baseline, {}));
            // Checked without running the event loop: the signal came inside publish(). Had a
            // frame been sent for the unchanged document, it would be the first one recorded
            // below, where a patch is expected.
            QCOMPARE(acknowledged.size(), 1);
            QVERIFY(!editor->hasPendingPublication());

            // More than 128 changes go out as a snapshot numbered on.
            QVERIFY(editor->publish(movedLamps(baseline, 0, 20, 1.5), {}));
            QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, kWait);
            QCOMPARE(frames.first().value("type").toString(), QStringLiteral("patch"));
            QCOMPARE(frames.first().value("base_stream_seq"), QJsonValue(1));
            // A permitted resync: it names 1, the sequence acknowledged last. It ends the patch in
            // flight and makes the editor owe a snapshot.
            QJsonObject resync = dataEnvelope("resync", transport);
            resync.insert("stream_seq", 1);
            peer->sendTextMessage(text(resync));
            QTRY_VERIFY_WITH_TIMEOUT(!editor->hasPendingPublication(), kWait);
            QVERIFY(LanSyncControllerTestAccess{*editor}.snapshotRequired());
            // Cleared by hand, or the next publication would be a snapshot because of the resync,
            // and the test would say nothing about the number of changes.
            LanSyncControllerTestAccess{*editor}.snapshotRequired() = false;
            // Eight scalars of each of the 20 lamps: 160 operations.
            QJsonObject many = baseline;
            QJsonObject project = many.value("project").toObject();
            QJsonArray points = project.value("backgroundPoints").toArray();
            for (int i = 0; i < points.size(); ++i) {
                QJsonObject point = points.at(i).toObject();
                point.insert("x", 1000 + i);
                point.insert("y", 2000 + i);
                point.insert("row", 100 + i);
                point.insert("column", 200 + i);
                point.insert("radius", 5);
                point.insert(
                    "color",
                    QJsonObject{{"alpha", 255}, {"blue", i + 1}, {"green", i + 1}, {"red", i + 1}, {"white", 0}});
                points.replace(i, point);
            }
            project.insert("backgroundPoints", points);
            many.insert("project", project);
            QJsonArray all;
            // Checks the test's own material with the same diff: at 128 operations or fewer the
            // document could go out as a patch, and the expectation below would rest on a wrong
            // premise.
            diffJsonValue(baseline.value("project"), project, "/project", all);
            QVERIFY(all.size() > 128);
            frames.clear();
            QVERIFY(editor->publish(many, {}));
            QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, kWait);
            QCOMPARE(frames.first().value("type").toString(), QStringLiteral("snapshot"));
            // The patch dropped by the resync was never acknowledged, so the counter stayed at 1
            // and the snapshot takes number 2.
            QCOMPARE(frames.first().value("stream_seq"), QJsonValue(2));
            QCOMPARE(frames.first().value("document").toObject(), many);
            ack = dataEnvelope("ack", transport);
            ack.insert("stream_seq", 2);
            ack.insert("acked_command_id", frames.first().value("command_id"));
            peer->sendTextMessage(text(ack));
            QTRY_COMPARE_WITH_TIMEOUT(editor->acknowledgedStreamSequence(), 2, kWait);

            if (answer == "ack") {
                // The very acknowledgement that was right a moment ago; now nothing is in flight
                // that it could belong to.
                peer->sendTextMessage(text(ack));
            } else {
                QJsonObject bad = dataEnvelope("resync", transport);
                const QString value = answer.section(' ', 1);
                // The counter stands at 2. "resync 2" gives 2 + 2 = 4, above the permitted 3;
                // "text" sends the string "1", a fitting number of the wrong type; "-1" would come
                // out as 1 here and is therefore overwritten below.
                bad.insert("stream_seq", value == "text" ? QJsonValue("1") : QJsonValue(value.toInt() + 2));
                if (value == "-1")
                    bad.insert("stream_seq", -1);
                peer->sendTextMessage(text(bad));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kWait);
        QCOMPARE(statuses.first().first().toString(), QStringLiteral("非编辑端发送了不允许的数据。"));
        QVERIFY(!editor->isDirectChannelActive());
    }

    // A listener that stops reading: the editor's queue of unsent bytes is bounded and the channel
    // gives up with its own text instead of holding ever more snapshots in memory.
    void stalledReaderStopsTheChannel()
    {
        RawListener raw(listenerIdentity);
        QVERIFY(raw.listen());
        StallingRelay relay;
        QVERIFY(relay.listen(raw.server.serverPort()));
        // The editor is given the relay's port. The relay still forwards everything at this point,
        // so hello and authorisation pass before stall().
        const QString transport = authorizeAgainst(raw, relay.server.serverPort());
        QVERIFY(!transport.isEmpty());
        QWebSocket* peer = raw.peer;

        // From here on nothing the editor sends is read; the listener still acknowledges every
        // snapshot, which it learns of through the editor's send tap.
        QList<QJsonObject> sent;
        editor->setSendTapForTest([&sent](const QJsonObject& message) { sent << message; });
        relay.stall();
        const QJsonObject state = gridProjectState(60, 60);
        const qsizetype stateBytes = QJsonDocument(state).toJson(QJsonDocument::Compact).size();
        // A condition on the test's own material: with more than 256 KiB a snapshot, 200 rounds
        // offer over 50 MiB, so a channel that never gives up shows itself in the check after the
        // loop.
        QVERIFY2(stateBytes > 256 * 1024 && stateBytes < 2097152, qPrintable(QString::number(stateBytes)));
        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        int published = 0;
        while (statuses.isEmpty() && published < 200) {
            // The same document is published every time. Without the flag it would count as
            // unchanged and be acknowledged at once, with nothing sent and nothing queued.
            LanSyncControllerTestAccess{*editor}.snapshotRequired() = true;
            // Kept instead of checked at once: in the round that reaches the limit the editor may
            // refuse, and the loop must then end through the status, not fail here.
            const bool accepted = editor->publish(state, {});
            ++published;
            QVERIFY(!sent.isEmpty());
            const QJsonObject snapshot = sent.last();
            QCOMPARE(snapshot.value("type").toString(), QStringLiteral("snapshot"));
            if (!statuses.isEmpty())
                break;
            QVERIFY(accepted);
            // Takes the relay's open direction. Without it the first snapshot would stay in flight
            // and the editor would refuse the next, so the queue could not grow.
            QJsonObject ack = dataEnvelope("ack", transport);
            ack.insert("stream_seq", snapshot.value("stream_seq"));
            ack.insert("acked_command_id", snapshot.value("command_id"));
            peer->sendTextMessage(text(ack));
            // Either outcome ends the wait, as the channel may also give up while the event loop
            // runs.
            QTRY_VERIFY_WITH_TIMEOUT(!editor->hasPendingPublication() || !statuses.isEmpty(), kWait);
        }
        QVERIFY2(!statuses.isEmpty(), qPrintable(QStringLiteral("%1 snapshots queued").arg(published)));
        QCOMPARE(statuses.first().first().toString(), QStringLiteral("局域网发送队列超过限制，同步暂停。"));
        // The first snapshot must have been accepted: the limit is to stop a growing queue, not a
        // single document of this size.
        QVERIFY(published > 1);
        QVERIFY(!editor->isDirectChannelActive());
    }
};

QTEST_GUILESS_MAIN(TestLanStreamInNamespace)
#include "netns_lanstream.moc"
