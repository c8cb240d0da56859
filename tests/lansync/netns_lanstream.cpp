// Live sync over the LAN channel between two endpoints on a veth pair in the test's own network
// namespace: snapshots, patches, the ping, the fall back to the cloud relay, a new channel after the
// cloud ended the old one, and the editor's answers from a raw listener. Run through in-netns.sh.
#include "../cloud/client/CloudTestFixtures.h"
#include "LanSyncFixtures.h"
#include "lansync/LanJsonPatch.h"

#include <QNetworkInterface>
#include <QScopeGuard>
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
    QJsonObject project = state.value("project").toObject();
    QJsonArray points = project.value("backgroundPoints").toArray();
    for (int i = first; i < first + count && i < points.size(); ++i) {
        QJsonObject point = points.at(i).toObject();
        point.insert("x", point.value("x").toDouble() + dx);
        points.replace(i, point);
    }
    project.insert("backgroundPoints", points);
    state.insert("project", project);
    return state;
}

QJsonObject parse(const QString& message)
{
    return QJsonDocument::fromJson(message.toUtf8()).object();
}

} // namespace

class TestLanStreamInNamespace : public QObject {
    Q_OBJECT
    LanCloudRig rig;
    std::unique_ptr<LoopbackHttpServer>& server = rig.server;
    std::shared_ptr<CloudClient>& client = rig.client;
    std::unique_ptr<LanCloudDouble>& cloud = rig.cloud;
    std::unique_ptr<LanSyncController> editor;
    std::unique_ptr<LanSyncController> listener;
    LanTlsIdentity editorIdentity;
    LanTlsIdentity listenerIdentity;
    QStringList sentTypes;
    const QJsonObject baseline = gridProjectState(4, 5);

    std::unique_ptr<LanSyncController> endpoint(const QString& id, bool isEditor, const LanTlsIdentity& identity)
    {
        auto lan = std::make_unique<LanSyncController>(cloudHook(client, this), nullptr);
        lan->setIdentitySourceForTest([identity] { return identity; });
        lan->configure(id, true);
        lan->setConnection(kConnection, isEditor);
        return lan;
    }

    bool startEditor(int advertisers)
    {
        editor = endpoint(kEditorEndpoint, true, editorIdentity);
        editor->setSendTapForTest(
            [this](const QJsonObject& message) { sentTypes << message.value("type").toString(); });
        const bool advertised = QTest::qWaitFor(
            [&] { return cloud->locked([&] { return cloud->candidates.size(); }) == advertisers; }, kWait);
        if (!advertised)
            return false;
        editor->adoptCloudState(cloud->locked([&] { return cloud->state; }));
        return true;
    }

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
        QSignalSpy acknowledged(editor.get(), &LanSyncController::publicationAcknowledged);
        return editor->publish(document, {}) &&
               QTest::qWaitFor([&] { return !acknowledged.isEmpty() && !editor->hasPendingPublication(); }, kWait);
    }

private Q_SLOTS:
    void initTestCase()
    {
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
        cloud->state.insert("document", baseline);
        sentTypes.clear();
    }

    void cleanup()
    {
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
        QCOMPARE(sentTypes.filter(QRegularExpression("snapshot|patch")), (QStringList{"snapshot", "patch"}));
        QCOMPARE(received.size(), 2);
        const QJsonObject state = received.last().first().toJsonObject();
        QCOMPARE(state.value("document").toObject(), moved);
        QCOMPARE(state.value("stream_seq"), QJsonValue(2));
        QCOMPARE(state.value("transport_mode").toString(), QStringLiteral("lan"));

        // The renewal's ping measures the round trip.
        QVERIFY(fireLanTimer(*editor, "renewTimer"));
        QTRY_VERIFY_WITH_TIMEOUT(editor->statusText().startsWith(QStringLiteral("局域网直连 · RTT ")), kWait);
        QVERIFY(editor->statusText().endsWith(QStringLiteral(" ms")));

        // The listener goes away: the editor hands its latest document back to the cloud relay.
        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        QSignalSpy fallback(editor.get(), &LanSyncController::fallbackRequired);
        listener.reset();
        QTRY_COMPARE_WITH_TIMEOUT(fallback.size(), 1, kWait);
        // An aborted peer reports a socket error before the disconnection; either ends the channel.
        QVERIFY(QStringList(
                    {QStringLiteral("局域网已断开，正在恢复 Cloud。"), QStringLiteral("局域网不可达，保留最新工程。")})
                    .contains(statuses.first().first().toString()));
        bool answered = false;
        editor->fallback({{"document", moved}}, [&](const CloudResponse& response) { answered = response.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(answered, kWait);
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
        QVERIFY(fireLanTimer(*editor, "negotiateTimer"));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isTransportEngaged(), kWait);
        editor->adoptCloudState(cloud->locked([&] { return cloud->state; }));
        QTRY_VERIFY_WITH_TIMEOUT(editor->isDirectChannelActive() && listener->isDirectChannelActive(), kWait * 2);
        QVERIFY(cloud->locked([&] { return cloud->transportId; }) != firstTransport);
        QCOMPARE(editor->acknowledgedStreamSequence(), 0);

        QSignalSpy resyncs(editor.get(), &LanSyncController::resyncRequested);
        QSignalSpy received(listener.get(), &LanSyncController::stateReceived);
        sentTypes.clear();
        QVERIFY(publishAndWait(movedLamps(baseline, 0, 1, 5)));
        QCOMPARE(resyncs.size(), 0);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toJsonObject().value("stream_seq"), QJsonValue(1));
        QCOMPARE(sentTypes.filter("snapshot").size(), 1);
    }

    // The editor against a raw listener that the test scripts.
    void editorAnswersAreChecked_data()
    {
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
        QWebSocketServer raw(QStringLiteral("raw"), QWebSocketServer::SecureMode);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(listenerIdentity.certificate);
        tls.setPrivateKey(listenerIdentity.key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        raw.setSslConfiguration(tls);
        QVERIFY(raw.listen(QHostAddress("10.77.0.2")));
        QWebSocket* peer = nullptr;
        const auto dropPeer = qScopeGuard([&] { delete peer; });
        QList<QJsonObject> frames;
        connect(&raw, &QWebSocketServer::newConnection, this, [&] {
            peer = raw.nextPendingConnection();
            connect(peer, &QWebSocket::textMessageReceived, this,
                    [&](const QString& message) { frames << parse(message); });
        });
        cloud->candidates.insert(
            kListenerEndpoint,
            QJsonArray{QJsonObject{{"id", "raw-0"},
                                   {"endpoint_id", kListenerEndpoint},
                                   {"path", "/lan/v1/sync/"},
                                   {"protocol", "wss"},
                                   {"address", "10.77.0.2"},
                                   {"port", int(raw.serverPort())},
                                   {"certificate_sha256", certificateSha256(listenerIdentity.certificate)}}});
        QVERIFY(startEditor(2));
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), kWait);
        QCOMPARE(frames.first().value("type").toString(), QStringLiteral("hello"));
        const QJsonObject route = cloud->locked([&] {
            cloud->transportStatus = QStringLiteral("active");
            return cloud->routeLocked();
        });
        peer->sendTextMessage(text({{"type", "authorized"},
                                    {"transport_id", route.value("transport_id")},
                                    {"epoch", route.value("epoch")},
                                    {"workspace_id", route.value("workspace_id")},
                                    {"base_revision", route.value("base_revision")}}));
        QTRY_VERIFY_WITH_TIMEOUT(editor->isDirectChannelActive(), kWait);
        const QString transport = route.value("transport_id").toString();

        // One publication at a time; an unchanged document is acknowledged at once once a snapshot landed.
        frames.clear();
        QVERIFY(editor->publish(baseline, {}));
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, kWait);
        const QJsonObject published = frames.first();
        QCOMPARE(published.value("type").toString(), QStringLiteral("snapshot"));
        QCOMPARE(published.value("stream_seq"), QJsonValue(1));
        QVERIFY(!editor->publish(movedLamps(baseline, 0, 1, 1), {}));
        QVERIFY(!editor->publish(baseline, QJsonArray{QJsonObject{{"asset_id", newCanonicalUuid()}}}));

        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        if (answer == "ack other" || answer == "snapshot") {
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
            QCOMPARE(acknowledged.size(), 1);
            QVERIFY(!editor->hasPendingPublication());

            // More than 128 changes go out as a snapshot numbered on.
            QVERIFY(editor->publish(movedLamps(baseline, 0, 20, 1.5), {}));
            QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, kWait);
            QCOMPARE(frames.first().value("type").toString(), QStringLiteral("patch"));
            QCOMPARE(frames.first().value("base_stream_seq"), QJsonValue(1));
            QJsonObject resync = dataEnvelope("resync", transport);
            resync.insert("stream_seq", 1);
            peer->sendTextMessage(text(resync));
            QTRY_VERIFY_WITH_TIMEOUT(!editor->hasPendingPublication(), kWait);
            QVERIFY(LanSyncControllerTestAccess{*editor}.snapshotRequired());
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
            diffJsonValue(baseline.value("project"), project, "/project", all);
            QVERIFY(all.size() > 128);
            frames.clear();
            QVERIFY(editor->publish(many, {}));
            QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, kWait);
            QCOMPARE(frames.first().value("type").toString(), QStringLiteral("snapshot"));
            QCOMPARE(frames.first().value("stream_seq"), QJsonValue(2));
            QCOMPARE(frames.first().value("document").toObject(), many);
            ack = dataEnvelope("ack", transport);
            ack.insert("stream_seq", 2);
            ack.insert("acked_command_id", frames.first().value("command_id"));
            peer->sendTextMessage(text(ack));
            QTRY_COMPARE_WITH_TIMEOUT(editor->acknowledgedStreamSequence(), 2, kWait);

            if (answer == "ack") {
                peer->sendTextMessage(text(ack));
            } else {
                QJsonObject bad = dataEnvelope("resync", transport);
                const QString value = answer.section(' ', 1);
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
};

QTEST_GUILESS_MAIN(TestLanStreamInNamespace)
#include "netns_lanstream.moc"
