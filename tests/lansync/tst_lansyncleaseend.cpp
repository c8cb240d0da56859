// The end of a LAN channel's lease without sockets: the lease a reply carries, what a renewal's answer, a
// recorded transport, a failure or the peer's close does once the lease is over or about to be, and how
// the end stays on the link, each cloud request and reply through a scripted hook.
#include "LanSyncControllerRig.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

namespace {

// A controller on an authorised channel over an active transport, with `leaseLeftMs` of its lease left,
// and the lines it tells from then on.
struct LeasedChannel {
    Rig rig;
    QSignalSpy statuses{&rig.lan, &LanSyncController::statusChanged};

    LeasedChannel(bool editor, qint64 leaseLeftMs)
    {
        enable(rig.lan, editor);
        rig.access.transport() = {{"status", "active"}, {"transport_id", kTransport}};
        rig.access.authorized() = true;
        rig.access.startLease(leaseLeftMs);
    }

    QStringList told() const
    {
        QStringList texts;
        for (const QList<QVariant>& arguments : statuses)
            texts << arguments.first().toString();
        return texts;
    }

    // The renewal as its timer sends it while the channel is up; false when the timer could not run. The
    // answer is left to the test, and judged on the channel as it really is.
    bool sendRenewal()
    {
        rig.lan.setDirectChannelActiveForTest(true);
        const bool fired = fireLanTimer(rig.lan, "renewTimer");
        rig.lan.setDirectChannelActiveForTest(false);
        return fired;
    }
};

} // namespace

class TestLanSyncLeaseEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void remainingLease_data()
    {
        QTest::addColumn<QJsonValue>("expiresIn");
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");
        QTest::newRow("45 s is capped") << QJsonValue(45) << qint64(29000) << qint64(30000);
        QTest::newRow("12 s") << QJsonValue(12) << qint64(11000) << qint64(12000);
        QTest::newRow("0") << QJsonValue(0) << qint64(0) << qint64(0);
        QTest::newRow("negative") << QJsonValue(-3) << qint64(0) << qint64(0);
        QTest::newRow("fraction") << QJsonValue(4.5) << qint64(0) << qint64(0);
        QTest::newRow("text") << QJsonValue(QStringLiteral("20")) << qint64(0) << qint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(-1) << qint64(-1);
    }

    void remainingLease()
    {
        QFETCH(QJsonValue, expiresIn);
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        QElapsedTimer clock;
        clock.start();
        QJsonObject object{{"status", "active"}};
        if (!expiresIn.isUndefined())
            object.insert("expires_in", expiresIn);
        const QJsonObject adjusted = LanSyncControllerTestAccess::withRemainingMs(clock, object);
        if (lowest < 0) {
            QCOMPARE(adjusted, object);
            return;
        }
        const qint64 remaining = adjusted.value("_remaining_ms").toInteger(-1);
        // A loaded machine may take longer than the row allows between the clock's start and the reply.
        const qint64 floor = std::max<qint64>(0, std::min(lowest, highest - clock.elapsed()));
        QVERIFY2(remaining >= floor && remaining <= highest, qPrintable(QString::number(remaining)));
    }

    // The reply's time on the way is charged against the lease; the lease lands on "route" when there is one.
    void repliesCarryTheirRemainingLease()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, false);
        lan.negotiate();
        QCOMPARE(hook.calls.size(), 1);
        QTest::qWait(1100);
        QJsonObject slow = route(QStringLiteral("active"));
        QJsonObject routeObject = slow.value("route").toObject();
        routeObject.insert("expires_in", 1);
        slow.insert("route", routeObject);
        hook.calls.first().done(reply(200, slow));
        QCOMPARE(access.transport().value("_remaining_ms").toInteger(-1), qint64(0));
        QCOMPARE(access.authorizationRemainingMs(), qint64(0));

        access.transport() = {};
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        lan.negotiate();
        hook.calls.last().done(reply(200, route(QStringLiteral("active"))));
        const qint64 remaining = access.authorizationRemainingMs();
        QVERIFY2(remaining >= 20000 - sinceAsked.elapsed() && remaining <= 20000,
                 qPrintable(QString::number(remaining)));
        access.startLease(0);
        access.adoptTransport({{"status", "active"}, {"_remaining_ms", 45000}});
        QCOMPARE(access.authorizationRemainingMs(), qint64(30000));
        access.adoptTransport({{"status", "active"}, {"ticket", "secret"}});
        QCOMPARE(access.authorizationRemainingMs(), qint64(0));
        QVERIFY(!access.transport().contains("ticket"));
    }

    void aRecordedTransportThatIsNotActiveEndsTheAuthorisation_data()
    {
        QTest::addColumn<QString>("routeStatus");
        QTest::addColumn<QString>("text");
        QTest::newRow("resync required") << QStringLiteral("resync_required") << QStringLiteral("局域网授权已到期。");
        QTest::newRow("expired") << QStringLiteral("expired") << QStringLiteral("局域网授权到期，同步暂停。");
    }

    void aRecordedTransportThatIsNotActiveEndsTheAuthorisation()
    {
        QFETCH(QString, routeStatus);
        QFETCH(QString, text);
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, false);
        QSignalSpy status(&lan, &LanSyncController::statusChanged);
        access.adoptTransport({{"status", routeStatus}, {"_remaining_ms", 5000}});
        QCOMPARE(status.size(), 0);
        access.authorized() = true;
        access.adoptTransport({{"status", routeStatus}, {"_remaining_ms", 5000}});
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), text);
        QVERIFY(!access.authorized());
    }

    // The link keeps why the direct channel ended while the owner's fallback tells its own news,
    // until a channel carries data again or another connection is chosen.
    void theLeaseEndStaysOnTheLink()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, true);
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        access.authorized() = true;
        access.startLease(0);
        QVERIFY(fireLanTimer(lan, "expiryTimer"));
        QCOMPARE(lan.statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程 · 局域网授权到期"));
        // The fallback took the sync back to the cloud.
        lan.setNegotiatedTransportStatusForTest(QString());
        QCOMPARE(lan.statusText(), QStringLiteral("Cloud 中转 · 局域网授权到期"));
        // A later route poll that finds the transport expired does not tell it twice.
        QSignalSpy status(&lan, &LanSyncController::statusChanged);
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        lan.negotiate();
        hook.calls.last().done(reply(200, route(QStringLiteral("expired"))));
        QVERIFY(status.isEmpty());
        QCOMPARE(lan.statusText(), QStringLiteral("Cloud 中转 · 局域网授权到期"));
        QVERIFY(lan.leaseEnded());
        lan.setConnection(QStringLiteral("c1111111-0000-4000-8000-00000000000c"), true);
        QCOMPARE(lan.statusText(), QStringLiteral("Cloud 中转"));
        QVERIFY(!lan.leaseEnded());
    }

    void renewWaitsForAnActiveChannel()
    {
        Rig rig;
        auto& [hook, lan, access] = rig;
        enable(lan, true);
        access.authorized() = true;
        access.startLease(30000);
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        QVERIFY(fireLanTimer(lan, "renewTimer"));
        QVERIFY(hook.calls.isEmpty());
    }

    void aRefusedRenewal_data()
    {
        QTest::addColumn<int>("leaseLeftMs");
        QTest::addColumn<QString>("status");
        QTest::newRow("in the lease's last moments") << 1000 << QStringLiteral("局域网授权到期，同步暂停。");
        QTest::newRow("mid-lease") << 20000 << QStringLiteral("局域网授权已撤销或到期。");
    }

    // A renewal refused as the lease runs out is the lease's end, told as such and to the peer.
    void aRefusedRenewal()
    {
        QFETCH(int, leaseLeftMs);
        QFETCH(QString, status);
        LeasedChannel channel(false, leaseLeftMs);
        auto& [hook, lan, access] = channel.rig;
        QVERIFY(channel.sendRenewal());
        QCOMPARE(hook.count("POST", kRoutePath + "renew/"), 1);
        hook.calls.first().done(reply(410));
        QCOMPARE(channel.told(), QStringList{status});
        const bool leaseEnded = status.startsWith(QStringLiteral("局域网授权到期"));
        QCOMPARE(lan.statusText().endsWith(QStringLiteral(" · 局域网授权到期")), leaseEnded);
    }

    void aFailureOnAChannelWhoseLeaseRanOut_data()
    {
        QTest::addColumn<int>("leaseLeftMs");
        QTest::addColumn<QString>("status");
        QTest::newRow("frame after the lease's end") << 0 << QStringLiteral("局域网授权到期，同步暂停。");
        QTest::newRow("frame mid-lease") << 20000 << QStringLiteral("局域网数据帧已过期或属于其它通道。");
    }

    // A frame that crossed the lease's end (the peer's ping, sent before its own end came) is no
    // other failure than that end, on this side too.
    void aFailureOnAChannelWhoseLeaseRanOut()
    {
        QFETCH(int, leaseLeftMs);
        QFETCH(QString, status);
        LeasedChannel channel(false, leaseLeftMs);
        auto& [hook, lan, access] = channel.rig;
        access.fail(LanSyncStatus::StaleFrame);
        QCOMPARE(channel.told(), QStringList{status});
        QCOMPARE(lan.leaseEnded(), leaseLeftMs == 0);
        QVERIFY(!access.authorized());
        // Told once: the expiry check that comes round next finds nothing left to end.
        QVERIFY(fireLanTimer(lan, "expiryTimer"));
        QCOMPARE(channel.told(), QStringList{status});
    }

    void aCloseBeforeTheChannelIsConfirmed_data()
    {
        QTest::addColumn<int>("closeCode");
        QTest::addColumn<bool>("answered"); // the listener's "authorized" came before its close
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("skipped"); // the candidate is skipped at the next offers
        const QString leaseEnded = QStringLiteral("局域网授权到期，同步暂停。");
        QTest::newRow("lease over, before the answer")
            << LanSyncController::LeaseEndedCloseCode << false << leaseEnded << false;
        QTest::newRow("lease over, after the answer")
            << LanSyncController::LeaseEndedCloseCode << true << leaseEnded << false;
        QTest::newRow("plain close") << int(QWebSocketProtocol::CloseCodeNormal) << false
                                     << QStringLiteral("局域网已断开，正在恢复 Cloud。") << true;
    }

    // The dialler said its hello and the listener closed before the service confirmed the channel to
    // the dialler: a close that says the lease is over is that end, told as such, and says nothing
    // against the candidate, which worked.
    void aCloseBeforeTheChannelIsConfirmed()
    {
        QFETCH(int, closeCode);
        QFETCH(bool, answered);
        QFETCH(QString, status);
        QFETCH(bool, skipped);
        LeasedChannel channel(true, 0);
        auto& [hook, lan, access] = channel.rig;
        access.authorized() = false;
        access.transport() = {{"status", "offered"},
                              {"transport_id", kTransport},
                              {"epoch", 2},
                              {"workspace_id", kWorkspace},
                              {"base_revision", 3}};
        access.candidateId() = QStringLiteral("a");

        QWebSocketServer listener(QStringLiteral("listener"), QWebSocketServer::NonSecureMode);
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        QPointer<QWebSocket> accepted;
        bool helloCame = false;
        connect(&listener, &QWebSocketServer::newConnection, &listener, [&] {
            accepted = listener.nextPendingConnection();
            accepted->setParent(&listener);
            connect(accepted, &QWebSocket::textMessageReceived, &listener, [&] { helloCame = true; });
        });
        auto* dialler = new QWebSocket(QString(), QWebSocketProtocol::Version13, &lan);
        access.attachPeer(dialler, true);
        // Only the order of the messages is under test, not the handshake's time on a busy machine.
        lan.findChild<QTimer*>(QStringLiteral("handshakeTimer"))->stop();
        dialler->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(listener.serverPort())));
        QTRY_VERIFY_WITH_TIMEOUT(dialler->state() == QAbstractSocket::ConnectedState, kWait);
        dialler->sendTextMessage(QStringLiteral(R"({"type":"hello"})"));
        QTRY_VERIFY_WITH_TIMEOUT(helloCame && accepted, kWait);
        if (answered) {
            accepted->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "authorized"},
                                                                                  {"transport_id", kTransport},
                                                                                  {"epoch", 2},
                                                                                  {"workspace_id", kWorkspace},
                                                                                  {"base_revision", 3}})
                                                            .toJson(QJsonDocument::Compact)));
            // The dialler asks the service for the confirmation, which has not come when the close does.
            QTRY_VERIFY_WITH_TIMEOUT(hook.count("GET", kRoutePath) == 1, kWait);
        }
        accepted->close(QWebSocketProtocol::CloseCode(closeCode));
        QTRY_VERIFY_WITH_TIMEOUT(!access.peer(), kWait);
        QCOMPARE(channel.told(), QStringList{status});
        QCOMPARE(lan.leaseEnded(), !skipped);
        QCOMPARE(access.failedCandidates().contains(QStringLiteral("a")), skipped);
        QVERIFY(!access.authorized());
    }

    void aRenewalAnswer_data()
    {
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<QString>("status"); // empty: nothing is told
        QTest::newRow("no time left") << 0 << QStringLiteral("局域网授权到期，同步暂停。");
        QTest::newRow("a new lease") << 20 << QString();
    }

    // A renewal answered with no time left ends the lease at once, not at the next expiry check, so
    // that a frame arriving in between is not taken for a stale one.
    void aRenewalAnswer()
    {
        QFETCH(int, expiresIn);
        QFETCH(QString, status);
        LeasedChannel channel(true, 5000);
        auto& [hook, lan, access] = channel.rig;
        QVERIFY(channel.sendRenewal());
        QCOMPARE(hook.count("POST", kRoutePath + "renew/"), 1);
        hook.calls.first().done(reply(200, {{"status", "active"},
                                            {"transport_id", kTransport},
                                            {"epoch", 2},
                                            {"workspace_id", kWorkspace},
                                            {"expires_in", expiresIn}}));
        QCOMPARE(channel.told(), status.isEmpty() ? QStringList() : QStringList{status});
        QCOMPARE(lan.leaseEnded(), !status.isEmpty());
        QCOMPARE(access.authorized(), status.isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanSyncLeaseEnd)
#include "tst_lansyncleaseend.moc"
