// The receiving end of the LAN data plane on the loopback address: the test plays the editor through
// the cloud double and sends crafted snapshots, patches and pings to an authorised listener.
#include "../cloud/client/CloudTestFixtures.h"
#include "LanSyncFixtures.h"

#include <QSignalSpy>
#include <QTest>
#include <tuple>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

const QString kTicket = QStringLiteral("ticket-for-the-receiver");
const QString kExpired = QStringLiteral("局域网数据帧已过期或属于其它通道。");

QJsonObject snapshot(const QJsonValue& seq, const QJsonObject& document, const QJsonArray& references = {})
{
    QJsonObject message = dataEnvelope("snapshot");
    message.insert("stream_seq", seq);
    message.insert("document", document);
    message.insert("references", references);
    return message;
}

QJsonObject patch(const QJsonValue& seq, const QJsonValue& base, const QJsonArray& ops)
{
    QJsonObject message = dataEnvelope("patch");
    message.insert("stream_seq", seq);
    message.insert("base_stream_seq", base);
    message.insert("ops", ops);
    return message;
}

QJsonObject moveFirstLamp(double x)
{
    return {{"op", "add"}, {"path", "/project/backgroundPoints/0/x"}, {"value", x}};
}

} // namespace

class TestLanSyncReceiver : public QObject {
    Q_OBJECT
    LanCloudRig rig;
    std::unique_ptr<LoopbackHttpServer>& server = rig.server;
    std::shared_ptr<CloudClient>& client = rig.client;
    std::unique_ptr<LanCloudDouble>& cloud = rig.cloud;
    std::unique_ptr<LanSyncController> lan;
    std::unique_ptr<Dialler> editor;
    std::unique_ptr<QSignalSpy> states;
    std::unique_ptr<QSignalSpy> statuses;
    LanTlsIdentity identity;
    QJsonObject document = gridProjectState(2, 3);

    // A listener for kConnection, dialled and authorised by the test's editor.
    bool openChannel()
    {
        lan = std::make_unique<LanSyncController>(cloudHook(client, this), nullptr);
        lan->setInterfaceSourceForTest([] { return QList<LanInterface>{}; });
        const LanTlsIdentity shared = identity;
        lan->setIdentitySourceForTest([shared] { return shared; });
        lan->configure(kListenerEndpoint, true);
        lan->setConnection(kConnection, false);
        states = std::make_unique<QSignalSpy>(lan.get(), &LanSyncController::stateReceived);
        statuses = std::make_unique<QSignalSpy>(lan.get(), &LanSyncController::statusChanged);
        LanSyncControllerTestAccess access{*lan};
        if (!QTest::qWaitFor([&] { return access.listeningPort() != 0; }, kWait))
            return false;
        return dialAgain();
    }

    // The test's editor dials the listener once more with the offered ticket, again good for one check.
    bool dialAgain()
    {
        cloud->locked([&] { return cloud->ticketUsed = false; });
        LanSyncControllerTestAccess access{*lan};
        editor = std::make_unique<Dialler>();
        if (!editor->open(access.listeningPort()))
            return false;
        editor->socket.sendTextMessage(text({{"type", "hello"},
                                             {"protocol", "lan-sync1"},
                                             {"connection_id", kConnection},
                                             {"transport_id", kTransport},
                                             {"ticket", kTicket}}));
        if (!QTest::qWaitFor([&] { return editor->received.size() == 1; }, kWait))
            return false;
        editor->received.clear();
        return lan->isDirectChannelActive();
    }

    // Sends one message and returns the listener's answer, or an empty object when none came.
    QJsonObject exchange(const QJsonObject& message) { return exchangeText(text(message)); }

    QJsonObject exchangeText(const QString& message)
    {
        editor->received.clear();
        editor->socket.sendTextMessage(message);
        editor->waitForMessageOrClose();
        return editor->received.isEmpty() ? QJsonObject{}
                                          : QJsonDocument::fromJson(editor->received.first().toUtf8()).object();
    }

    QString failureText()
    {
        std::ignore = QTest::qWaitFor([&] { return !statuses->isEmpty(); }, kWait);
        return statuses->isEmpty() ? QString() : statuses->first().first().toString();
    }

    static bool isResync(const QJsonObject& answer, qint64 seq)
    {
        return answer.value("type") == QJsonValue("resync") && answer.value("stream_seq") == QJsonValue(seq);
    }

private Q_SLOTS:
    void initTestCase()
    {
        retirePoolThreads();
        identity = LanTlsIdentity::generate();
        QVERIFY2(identity.error.isEmpty(), qPrintable(identity.error));
    }

    void init()
    {
        QVERIFY(rig.open());
        cloud->transportId = kTransport;
        cloud->ticket = kTicket;
        cloud->transportStatus = QStringLiteral("offered");
        cloud->state.insert("document", document);
    }

    void cleanup()
    {
        editor.reset();
        states.reset();
        statuses.reset();
        lan.reset();
        rig.close();
    }

    // The reason the lease's channel ended stays on the link through a new authorisation and a channel
    // that is lost before it carries anything; a publication that goes through makes it old news.
    void theLeaseEndStaysUntilDataFlows()
    {
        const QString reason = QStringLiteral(" · 局域网授权到期");
        QVERIFY(openChannel());
        LanSyncControllerTestAccess access{*lan};
        access.startLease(0);
        QVERIFY(fireLanTimer(*lan, "expiryTimer"));
        QCOMPARE(failureText(), QStringLiteral("局域网授权到期，同步暂停。"));
        QVERIFY(lan->statusText().endsWith(reason));

        QVERIFY(dialAgain());
        QCOMPARE(lan->statusText(), QStringLiteral("局域网直连"));
        statuses->clear();
        editor->socket.abort();
        QVERIFY(!failureText().isEmpty());
        QCOMPARE(lan->statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程") + reason);

        QVERIFY(dialAgain());
        QCOMPARE(exchange(snapshot(1, document)).value("type").toString(), QStringLiteral("ack"));
        statuses->clear();
        editor->socket.abort();
        QVERIFY(!failureText().isEmpty());
        QCOMPARE(lan->statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程"));
    }

    void aFrameInFlightAtTheLeaseEnd_data()
    {
        QTest::addColumn<QString>("end"); // "clock": the lease ran out; "renewal": renewed with no time left
        QTest::addColumn<bool>("otherTransport");
        QTest::newRow("ping after the lease ran out") << QStringLiteral("clock") << false;
        QTest::newRow("frame of another channel after the lease ran out") << QStringLiteral("clock") << true;
        QTest::newRow("ping after a renewal with no time left") << QStringLiteral("renewal") << false;
    }

    // The editor's ping, sent before its own end came, reaches a listener whose lease is over before
    // its expiry check does (or a renewal came back with "expires_in" 0): the listener tells the
    // lease's end, and so does the editor, from the close code, instead of a stale frame and a
    // plain close.
    void aFrameInFlightAtTheLeaseEnd()
    {
        QFETCH(QString, end);
        QFETCH(bool, otherTransport);
        QVERIFY(openChannel());
        LanSyncControllerTestAccess access{*lan};
        // The expiry check has not come round yet.
        lan->findChild<QTimer*>(QStringLiteral("expiryTimer"))->stop();
        if (end == QLatin1String("clock")) {
            access.startLease(0);
        } else {
            cloud->locked([&] { return cloud->leaseSeconds = 0; });
            QVERIFY(fireLanTimer(*lan, "renewTimer"));
            QTRY_VERIFY_WITH_TIMEOUT(access.authorizationRemainingMs() == 0 || !statuses->isEmpty(), kWait);
        }
        QJsonObject ping = dataEnvelope("ping", otherTransport ? newCanonicalUuid() : kTransport);
        ping.insert("ping_id", newCanonicalUuid());
        editor->socket.sendTextMessage(text(ping));
        QCOMPARE(failureText(), QStringLiteral("局域网授权到期，同步暂停。"));
        QTRY_VERIFY_WITH_TIMEOUT(editor->closeCode >= 0, kWait);
        QCOMPARE(editor->closeCode, LanSyncController::LeaseEndedCloseCode);
        QCOMPARE(statuses->size(), 1);
        QVERIFY(lan->statusText().endsWith(QStringLiteral(" · 局域网授权到期")));
    }

    void thePeerClosesTheChannel_data()
    {
        QTest::addColumn<int>("closeCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("left");
        QTest::newRow("going away") << LanSyncController::GoingAwayCloseCode
                                    << QStringLiteral("对方已离开，局域网直连已结束。") << 1;
        QTest::newRow("normal closure") << 1000 << QStringLiteral("局域网已断开，正在恢复 Cloud。") << 0;
    }

    // A peer that closes as going away quit or signed out: the owner hears that the other side left.
    void thePeerClosesTheChannel()
    {
        QFETCH(int, closeCode);
        QFETCH(QString, status);
        QFETCH(int, left);
        QVERIFY(openChannel());
        QSignalSpy leaving(lan.get(), &LanSyncController::peerLeft);
        editor->socket.close(QWebSocketProtocol::CloseCode(closeCode));
        QCOMPARE(failureText(), status);
        QCOMPARE(leaving.size(), left);
        QVERIFY(!lan->isDirectChannelActive());
    }

    void aCopyThatEndsClosesAsGoingAway_data()
    {
        QTest::addColumn<bool>("destroyed"); // the program ends; otherwise it signs out
        QTest::newRow("sign-out") << false;
        QTest::newRow("the program ends") << true;
    }

    // The close frame leaves before the socket goes, also when the controller goes with it and no
    // event loop turns in between, as when the program quits.
    void aCopyThatEndsClosesAsGoingAway()
    {
        QFETCH(bool, destroyed);
        QVERIFY(openChannel());
        if (destroyed)
            lan.reset();
        else
            lan->stop();
        QTRY_VERIFY_WITH_TIMEOUT(editor->closeCode >= 0, kWait);
        QCOMPARE(editor->closeCode, LanSyncController::GoingAwayCloseCode);
    }

    // The listener's answers leave at once: its accepted connection has Nagle's algorithm off, as
    // the dialling side has (the WebSocket client sets it there itself).
    void theAcceptedConnectionSendsWithoutDelay()
    {
        QVERIFY(openChannel());
        QAbstractSocket* accepted = nullptr;
        for (QAbstractSocket* socket : LanSyncControllerTestAccess{*lan}.server()->findChildren<QAbstractSocket*>()) {
            if (socket->peerPort() == editor->socket.localPort())
                accepted = socket;
        }
        QVERIFY(accepted);
        QCOMPARE(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    }

    // An editor that stops reading: the listener's messages pile up, first waiting for encryption
    // and then, encrypted, in the accepted connection's TLS socket. Both count against the send
    // queue's limit, so the channel gives up instead of growing its memory.
    void aPeerThatStopsReadingHitsTheSendLimit()
    {
        QVERIFY(openChannel());
        editor->socket.setReadBufferSize(4096);
        LanSyncControllerTestAccess access{*lan};
        // Answers of 256 KiB stand in for many small ones.
        QJsonObject answer = dataEnvelope("pong");
        answer.insert("ping_id", newCanonicalUuid());
        answer.insert("padding", QString(256 * 1024, QLatin1Char('x')));
        int sent = 0;
        while (statuses->isEmpty() && sent < 200) {
            access.send(answer);
            ++sent;
            // The TLS socket takes each message for encryption in the event loop, after which the
            // WebSocket's own count is zero.
            QVERIFY(QTest::qWaitFor([&] { return !access.peer() || access.peer()->bytesToWrite() == 0; }, kWait));
        }
        QVERIFY2(!statuses->isEmpty(), qPrintable(QStringLiteral("%1 messages of 256 KiB queued").arg(sent)));
        QCOMPARE(statuses->first().first().toString(), QStringLiteral("局域网发送队列超过限制，同步暂停。"));
        QVERIFY(sent > 1);
        QVERIFY(!lan->isDirectChannelActive());
    }

    void snapshotThenPatchAreAppliedAndAcknowledged()
    {
        QVERIFY(openChannel());
        const QJsonObject first = snapshot(1, document);
        const QJsonObject ack = exchange(first);
        QCOMPARE(ack.value("type").toString(), QStringLiteral("ack"));
        QCOMPARE(ack.value("stream_seq"), QJsonValue(1));
        QCOMPARE(ack.value("acked_command_id"), first.value("command_id"));
        for (const char* key : {"connection_id", "transport_id", "epoch", "workspace_id"})
            QCOMPARE(ack.value(key), first.value(key));
        QVERIFY(isCanonicalUuid(ack.value("command_id").toString()));
        QVERIFY(ack.value("command_id") != first.value("command_id"));
        QCOMPARE(states->size(), 1);
        const QJsonObject state = states->first().first().toJsonObject();
        QCOMPARE(state.value("document").toObject(), document);
        QCOMPARE(state.value("references"), QJsonValue(QJsonArray{}));
        QCOMPARE(state.value("transport_id").toString(), kTransport);
        QCOMPARE(state.value("stream_seq"), QJsonValue(1));
        QCOMPARE(state.value("transport_mode").toString(), QStringLiteral("lan"));
        QCOMPARE(state.value("revision"), QJsonValue(3)); // the rest of the cloud baseline is kept

        // The same snapshot again is acknowledged again and applied once.
        const QJsonObject again = exchange(first);
        QCOMPARE(again.value("acked_command_id"), first.value("command_id"));
        QCOMPARE(again.value("stream_seq"), QJsonValue(1));
        QCOMPARE(states->size(), 1);

        const QJsonObject second = patch(2, 1, {moveFirstLamp(55)});
        QCOMPARE(exchange(second).value("acked_command_id"), second.value("command_id"));
        QCOMPARE(states->size(), 2);
        const QJsonObject moved = states->last().first().toJsonObject().value("document").toObject();
        QCOMPARE(moved.value("project")["backgroundPoints"][0]["x"].toDouble(), 55.0);
        QCOMPARE(LanSyncControllerTestAccess{*lan}.baselineDocument(), moved);

        // A patch that does not apply asks for a snapshot and shows nothing.
        const QJsonObject stale{{"op", "test"}, {"path", "/project/backgroundPoints/0/x"}, {"value", 1}};
        QVERIFY(isResync(exchange(patch(3, 2, {stale})), 2));
        QVERIFY(isResync(exchange(patch(3, 2, {QJsonObject{{"op", "move"}, {"path", "/project/x"}}})), 2));
        QCOMPARE(states->size(), 2);
        QVERIFY(statuses->isEmpty());

        // A snapshot may skip numbers once something was applied.
        QCOMPARE(exchange(snapshot(7, document)).value("stream_seq"), QJsonValue(7));
        QCOMPARE(LanSyncControllerTestAccess{*lan}.receivedStreamSeq(), 7);
    }

    void outOfOrderPublicationsAskForAResync_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QJsonObject>("message");
        const QJsonObject state = gridProjectState(2, 3);
        QTest::newRow("snapshot 2 at 0") << qint64(0) << snapshot(2, state);
        QTest::newRow("patch at 0") << qint64(0) << patch(1, 0, {moveFirstLamp(1)});
        QTest::newRow("base 4 at 5") << qint64(5) << patch(6, 4, {moveFirstLamp(1)});
        QTest::newRow("seq skips on a patch") << qint64(5) << patch(7, 5, {moveFirstLamp(1)});
        QTest::newRow("no base") << qint64(5) << [&] {
            QJsonObject message = patch(6, 5, {moveFirstLamp(1)});
            message.remove("base_stream_seq");
            return message;
        }();
        QTest::newRow("not above the counter") << qint64(5) << snapshot(5, state);
        QTest::newRow("seq 1.5") << qint64(0) << snapshot(1.5, state);
        QTest::newRow("seq as text") << qint64(0) << snapshot("3", state);
        QTest::newRow("seq 0") << qint64(0) << snapshot(0, state);
        QTest::newRow("seq 2^53") << qint64(5) << snapshot(9007199254740992.0, state);
        QTest::newRow("seq negative") << qint64(5) << snapshot(-6, state);
    }

    void outOfOrderPublicationsAskForAResync()
    {
        QFETCH(qint64, received);
        QFETCH(QJsonObject, message);
        QVERIFY(openChannel());
        LanSyncControllerTestAccess{*lan}.receivedStreamSeq() = received;
        QVERIFY(isResync(exchange(message), received));
        QCOMPARE(states->size(), 0);
        QVERIFY(statuses->isEmpty());
        QVERIFY(lan->isDirectChannelActive());
    }

    void aReusedCommandWithOtherContentFails()
    {
        QVERIFY(openChannel());
        QJsonObject first = snapshot(1, document);
        QCOMPARE(exchange(first).value("type").toString(), QStringLiteral("ack"));
        first.insert("stream_seq", 2);
        exchange(first);
        QCOMPARE(failureText(), QStringLiteral("同一同步命令的内容发生变化。"));
        QTRY_VERIFY(editor->closeCode >= 0);
        QCOMPARE(states->size(), 1);
    }

    // The table of applied commands holds 128; the 129th empties it, so an early command comes back as
    // new and is refused by its stale number.
    void theCommandTableIsBounded()
    {
        QVERIFY(openChannel());
        QJsonObject first;
        for (int seq = 1; seq <= 129; ++seq) {
            const QJsonObject message = seq == 1 ? snapshot(1, document) : patch(seq, seq - 1, {moveFirstLamp(seq)});
            if (seq == 1)
                first = message;
            QCOMPARE(exchange(message).value("stream_seq"), QJsonValue(seq));
        }
        QCOMPARE(LanSyncControllerTestAccess{*lan}.receivedCommands().size(), 1);
        QVERIFY(isResync(exchange(first), 129));
        QCOMPARE(states->size(), 129);
    }

    void channelFailures_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        const QJsonObject valid = snapshot(1, gridProjectState(2, 3));
        const auto with = [&](const QString& key, const QJsonValue& value) {
            QJsonObject changed = valid;
            changed.insert(key, value);
            return text(changed);
        };
        QTest::newRow("other connection") << with("connection_id", kWorkspace) << kExpired;
        QTest::newRow("other transport") << with("transport_id", newCanonicalUuid()) << kExpired;
        QTest::newRow("epoch as text") << with("epoch", "2") << kExpired;
        QTest::newRow("other workspace") << with("workspace_id", kConnection) << kExpired;
        QTest::newRow("braced command id") << with("command_id", QString("{" + newCanonicalUuid() + "}")) << kExpired;
        QTest::newRow("upper-case command id") << with("command_id", newCanonicalUuid().toUpper()) << kExpired;
        QTest::newRow("nil command id") << with("command_id", "00000000-0000-0000-0000-000000000000") << kExpired;
        QTest::newRow("no command id") << [&] {
            QJsonObject changed = valid;
            changed.remove("command_id");
            return text(changed);
        }() << kExpired;
        QJsonObject ping = dataEnvelope("ping");
        ping.insert("ping_id", QString("{" + newCanonicalUuid() + "}"));
        QTest::newRow("braced ping id") << text(ping) << QStringLiteral("局域网延迟探测无效。");
        QTest::newRow("pong without id") << text(dataEnvelope("pong")) << QStringLiteral("局域网延迟探测无效。");
        QTest::newRow("ack to the receiver") << text(dataEnvelope("ack")) << QStringLiteral("局域网数据类型尚未支持。");
        QTest::newRow("other references")
            << with("references", QJsonArray{QJsonObject{{"asset_id", newCanonicalUuid()}}})
            << QStringLiteral("素材引用不在 Cloud 授权基线中。");
        QTest::newRow("invalid document")
            << with("document", QJsonObject{{"project", QJsonObject{{"format", "orvane-project"}}}})
            << QStringLiteral("局域网工程版本无效。");
        QTest::newRow("invalid JSON") << QStringLiteral("{\"type\":") << QStringLiteral("局域网消息无效。");
        QTest::newRow("not an object") << QStringLiteral("[]") << QStringLiteral("局域网消息无效。");
    }

    void channelFailures()
    {
        QFETCH(QString, message);
        QFETCH(QString, status);
        QVERIFY(openChannel());
        editor->socket.sendTextMessage(message);
        QCOMPARE(failureText(), status);
        QTRY_VERIFY(editor->closeCode >= 0);
        QCOMPARE(states->size(), 0);
        QVERIFY(!lan->isDirectChannelActive());
    }

    // The receive path's own size check, for a text that did not come through the capped socket.
    void anOversizedMessageFails()
    {
        QVERIFY(openChannel());
        LanSyncControllerTestAccess{*lan}.receive(QString(0x240001, QLatin1Char(' ')));
        QCOMPARE(failureText(), QStringLiteral("局域网消息超过限制。"));
        QVERIFY(!lan->isDirectChannelActive());
    }

    void pingsAreAnsweredAndRoundTripsMeasured()
    {
        QVERIFY(openChannel());
        QJsonObject ping = dataEnvelope("ping");
        const QString pingId = newCanonicalUuid();
        ping.insert("ping_id", pingId);
        const QJsonObject pong = exchange(ping);
        QCOMPARE(pong.value("type").toString(), QStringLiteral("pong"));
        QCOMPARE(pong.value("ping_id").toString(), pingId);

        // The renewal sends one ping; a second renewal sends none while it is unanswered.
        LanSyncControllerTestAccess access{*lan};
        editor->received.clear();
        QVERIFY(fireLanTimer(*lan, "renewTimer"));
        QTRY_COMPARE(editor->received.size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(editor->received.first().toUtf8()).object();
        QCOMPARE(sent.value("type").toString(), QStringLiteral("ping"));
        QCOMPARE(sent.value("ping_id").toString(), access.pendingPingId());
        QVERIFY(fireLanTimer(*lan, "renewTimer"));
        QTest::qWait(200);
        QCOMPARE(editor->received.size(), 1);

        QSignalSpy changed(lan.get(), &LanSyncController::changed);
        QJsonObject foreign = dataEnvelope("pong");
        foreign.insert("ping_id", newCanonicalUuid());
        editor->socket.sendTextMessage(text(foreign));
        QTest::qWait(100);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(access.roundTripMs(), -1);

        QJsonObject answer = dataEnvelope("pong");
        answer.insert("ping_id", sent.value("ping_id"));
        editor->socket.sendTextMessage(text(answer));
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(access.roundTripMs() >= 0);
        QVERIFY(access.pendingPingId().isEmpty());
        QCOMPARE(lan->statusText(), QStringLiteral("局域网直连 · RTT %1 ms").arg(access.roundTripMs()));
        QVERIFY(statuses->isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanSyncReceiver)
#include "tst_lansyncreceiver.moc"
