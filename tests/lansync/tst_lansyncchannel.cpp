// The listening end of the LAN channel on the loopback address: who is let in, the hello and its cloud
// check against the loopback double, and how the listener itself comes up or does not.
#include "../cloud/client/CloudTestFixtures.h"
#include "LanSyncFixtures.h"
#include "RawLanPeer.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

const QString kTicket = QStringLiteral("ticket-for-the-listener");

QJsonObject hello(const QString& ticket = kTicket)
{
    return {{"type", "hello"},
            {"protocol", "lan-sync1"},
            {"connection_id", kConnection},
            {"transport_id", kTransport},
            {"ticket", ticket}};
}

// A stranger that names the right connection with a made-up ticket, and connects again as soon as it
// is turned away, until stopped. It calls from `from`, an address of the loopback interface.
struct ChurningStranger {
    QObject context;
    std::unique_ptr<RawLanPeer> peer;
    quint16 port = 0;
    QHostAddress from;
    bool running = true;
    int connections = 0;

    ChurningStranger(quint16 listenerPort, const QHostAddress& address)
        : port(listenerPort)
        , from(address)
    {
        open();
    }

    void open()
    {
        peer = std::make_unique<RawLanPeer>();
        RawLanPeer* current = peer.get();
        peer->onUpgraded = [this, current] {
            ++connections;
            // It knows the connection, not the transport the service offered.
            QJsonObject madeUp = hello(QStringLiteral("made-up-") + QString::number(connections));
            madeUp.insert("transport_id", newCanonicalUuid());
            current->sendText(madeUp);
        };
        peer->onClosed = [this] {
            if (running)
                QTimer::singleShot(0, &context, [this] { open(); });
        };
        peer->open(port, from);
    }
};

// Empty when the listener answered the dialler's hello with "authorized" and kept the connection;
// otherwise what the dialler got instead. Either way the strangers stop calling.
QString notAuthorisedAmong(const Dialler& dialler, std::vector<std::unique_ptr<ChurningStranger>>& strangers)
{
    for (const auto& stranger : strangers)
        stranger->running = false;
    if (dialler.closeCode == -1 && QJsonDocument::fromJson(dialler.received.value(0).toUtf8()).object().value("type") ==
                                       QJsonValue(QStringLiteral("authorized")))
        return {};
    return QStringLiteral("close code %1, received [%2]").arg(dialler.closeCode).arg(dialler.received.join(u", "));
}

// The strangers' addresses: none of them is the dialler's 127.0.0.1.
QHostAddress strangerAddress(int index)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + index));
}

} // namespace

class TestLanSyncChannel : public QObject {
    Q_OBJECT
    LanCloudRig rig;
    std::unique_ptr<LoopbackHttpServer>& server = rig.server;
    std::shared_ptr<CloudClient>& client = rig.client;
    std::unique_ptr<LanCloudDouble>& cloud = rig.cloud;
    std::unique_ptr<LanSyncController> lan;
    LanTlsIdentity identity;

    // A listener for kConnection with the shared identity, its first advertisement answered.
    bool startListener()
    {
        lan = std::make_unique<LanSyncController>(cloudHook(client, this), nullptr);
        lan->setInterfaceSourceForTest([] { return QList<LanInterface>{}; });
        const LanTlsIdentity shared = identity;
        lan->setIdentitySourceForTest([shared] { return shared; });
        lan->configure(kListenerEndpoint, true);
        lan->setConnection(kConnection, false);
        LanSyncControllerTestAccess access{*lan};
        return QTest::qWaitFor([&] { return access.listeningPort() != 0; }, kWait);
    }

    quint16 port() { return LanSyncControllerTestAccess{*lan}.listeningPort(); }

    // The listener polls the route once, as the service's event of an offer makes it, and learns the
    // transport offered to it.
    bool learnOffer()
    {
        lan->negotiate();
        const QString routePath = lanPath(QStringLiteral("connections/%1/transport/").arg(kConnection));
        if (!QTest::qWaitFor([&] { return server->requestCount("GET", routePath) == 1; }, kWait))
            return false;
        QTest::qWait(100); // its reply on the GUI thread
        return true;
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
        qunsetenv("ORVANE_LAN_TRACE");
        QVERIFY(rig.open());
        cloud->transportId = kTransport;
        cloud->ticket = kTicket;
        cloud->transportStatus = QStringLiteral("offered");
    }

    void cleanup()
    {
        lan.reset();
        rig.close();
    }

    void listenerStartsAndAdvertises()
    {
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        QVERIFY(port() > 1023);
        QCOMPARE(certificateSha256(access.identity().certificate), certificateSha256(identity.certificate));
        for (const char* name : {"negotiateTimer", "advertiseTimer", "expiryTimer"})
            QVERIFY2(lan->findChild<QTimer*>(QLatin1String(name))->isActive(), name);
        QTRY_COMPARE(server->requestCount("POST", lanPath(QStringLiteral("endpoints/%1/lan/").arg(kListenerEndpoint))),
                     1);
    }

    void incomingConnectionsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("path");
        QTest::newRow("editor") << "editor"
                                << "/lan/v1/sync/";
        QTest::newRow("no connection") << "none"
                                       << "/lan/v1/sync/";
        QTest::newRow("occupied") << "occupied"
                                  << "/lan/v1/sync/";
        QTest::newRow("no trailing slash") << ""
                                           << "/lan/v1/sync";
        QTest::newRow("letter case") << ""
                                     << "/LAN/v1/sync/";
    }

    void incomingConnectionsRefused()
    {
        QFETCH(QString, situation);
        QFETCH(QString, path);
        QVERIFY(startListener());
        if (situation == "editor")
            lan->setConnection(kConnection, true);
        if (situation == "none")
            lan->setConnection(QString(), false);
        Dialler first;
        if (situation == "occupied") {
            QVERIFY(first.open(port()));
            first.socket.sendTextMessage(text(hello()));
            QTRY_VERIFY(LanSyncControllerTestAccess{*lan}.peer());
        }
        Dialler dialler;
        dialler.open(port(), path);
        QTRY_COMPARE(dialler.closeCode, 1000);
        if (situation == "occupied") {
            QTest::qWait(50);
            QCOMPARE(first.socket.state(), QAbstractSocket::ConnectedState);
        } else {
            QVERIFY(!LanSyncControllerTestAccess{*lan}.peer());
        }
    }

    void framesBeforeAuthorisationFail_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QString>("status");
        QTest::newRow("binary") << "x" << true << QStringLiteral("局域网收到不支持的数据帧。");
        QTest::newRow("data message") << text({{"type", "snapshot"}}) << false
                                      << QStringLiteral("局域网尚未授权，拒绝数据帧。");
        QTest::newRow("authorized to the listener")
            << text({{"type", "authorized"}}) << false << QStringLiteral("局域网尚未授权，拒绝数据帧。");
        QTest::newRow("no type") << text({{"ticket", kTicket}}) << false
                                 << QStringLiteral("局域网尚未授权，拒绝数据帧。");
        QTest::newRow("not JSON") << "hello" << false << QStringLiteral("局域网消息无效。");
        QTest::newRow("array") << "[1]" << false << QStringLiteral("局域网消息无效。");
    }

    void framesBeforeAuthorisationFail()
    {
        QFETCH(QString, message);
        QFETCH(bool, binary);
        QFETCH(QString, status);
        QVERIFY(startListener());
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        QSignalSpy fallbacks(lan.get(), &LanSyncController::fallbackRequired);
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        if (binary)
            dialler.socket.sendBinaryMessage(message.toUtf8());
        else
            dialler.socket.sendTextMessage(message);
        // Anyone can connect and send this: it is counted, never the user's news.
        QTRY_COMPARE(lan->strangerFailureCount(), 1);
        QCOMPARE(lan->lastStrangerFailure(), status);
        QTRY_VERIFY(dialler.closeCode >= 0);
        QVERIFY(statuses.isEmpty());
        QCOMPARE(fallbacks.size(), 0);
        QCOMPARE(
            server->requestCount("POST", lanPath(QStringLiteral("connections/%1/transport/verify/").arg(kConnection))),
            0);
    }

    void strangersSendingGarbageAreNotTheUsersNews_data()
    {
        QTest::addColumn<QString>("garbage");
        QTest::addColumn<bool>("binary");
        QTest::newRow("text") << "\x01garbage{" << false;
        QTest::newRow("binary") << "\x01\x02\x03" << true;
    }

    // Four strangers connect again and again and send garbage; the user's status line hears none of
    // it, and the peer that says hello afterwards is let in as usual.
    void strangersSendingGarbageAreNotTheUsersNews()
    {
        QFETCH(QString, garbage);
        QFETCH(bool, binary);
        constexpr int strangers = 4;
        constexpr int rounds = 5;
        QVERIFY(startListener());
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < strangers; ++i) {
                Dialler stranger;
                QVERIFY(stranger.open(port()));
                if (binary)
                    stranger.socket.sendBinaryMessage(garbage.toUtf8());
                else
                    stranger.socket.sendTextMessage(garbage);
                QTRY_VERIFY(stranger.closeCode >= 0);
                QTRY_COMPARE(lan->strangerFailureCount(), qint64(round * strangers + i + 1));
            }
        }
        QVERIFY(statuses.isEmpty());
        QVERIFY(!LanSyncControllerTestAccess{*lan}.peer());

        Dialler peer;
        QVERIFY(peer.open(port()));
        peer.socket.sendTextMessage(text(hello()));
        QTRY_VERIFY(lan->isDirectChannelActive());
        // The peer's own failure is still told.
        peer.socket.sendBinaryMessage(QByteArrayLiteral("x"));
        QTRY_COMPARE(statuses.size(), 1);
        QCOMPARE(statuses.first().first().toString(), QStringLiteral("局域网收到不支持的数据帧。"));
        QCOMPARE(lan->strangerFailureCount(), qint64(rounds * strangers));
    }

    void strangersHoldNothingThePeerNeeds_data()
    {
        QTest::addColumn<int>("held");        // strangers whose ticket check the cloud does not answer yet
        QTest::addColumn<int>("churning");    // strangers turned away and back again and again
        QTest::addColumn<bool>("shared");     // the churning strangers call from the dialler's address
        QTest::addColumn<bool>("offerKnown"); // the listener polled the route of the dialler's offer
        QTest::newRow("a stranger's check held") << 1 << 0 << false << false;
        QTest::newRow("four strangers churning") << 0 << 4 << false << false;
        QTest::newRow("one held while three churn") << 1 << 3 << false << false;
        // Its failed tickets hold the address back, the dialler's with it: the dialler waits its turn
        // behind the stranger's hello that came first, a few seconds, within its handshake time...
        QTest::newRow("a stranger churning from the dialler's address") << 0 << 1 << true << false;
        // ...unless the listener knows the offered transport, which the dialler's hello names: then
        // the address's failures do not hold it back (the test's clock stands still meanwhile).
        QTest::newRow("a stranger on the dialler's address, the offer known") << 0 << 1 << true << true;
    }

    // An unconfirmed caller holds no part of the channel: the real dialler is checked beside the
    // strangers and let in, and none of them is the user's news.
    void strangersHoldNothingThePeerNeeds()
    {
        QFETCH(int, held);
        QFETCH(int, churning);
        QFETCH(bool, shared);
        QFETCH(bool, offerKnown);
        cloud->stallForgedVerify = true;
        QVERIFY(startListener());
        if (offerKnown) {
            lan->setClockForTest([] { return qint64(1000000); });
            QVERIFY(learnOffer());
        }
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        std::vector<std::unique_ptr<Dialler>> holders;
        for (int i = 0; i < held; ++i) {
            holders.push_back(std::make_unique<Dialler>());
            QVERIFY(holders.back()->open(port()));
            holders.back()->socket.sendTextMessage(text(hello(QStringLiteral("forged"))));
        }
        const QString verifyPath = lanPath(QStringLiteral("connections/%1/transport/verify/").arg(kConnection));
        QTRY_COMPARE(server->requestCount("POST", verifyPath), held);
        // Those checks stay held; the churning strangers' are refused at once.
        cloud->locked([&] { return cloud->stallForgedVerify = false; });
        std::vector<std::unique_ptr<ChurningStranger>> strangers;
        for (int i = 0; i < churning; ++i)
            strangers.push_back(std::make_unique<ChurningStranger>(
                port(), shared ? QHostAddress(QHostAddress::LocalHost) : strangerAddress(i)));
        // Without a held check the churn is under way before the dialler comes (each stranger was
        // turned away once and is back); with one, the dialler comes while that check is still out.
        if (held == 0)
            QTRY_VERIFY(lan->strangerFailureCount() >= churning &&
                        std::all_of(strangers.cbegin(), strangers.cend(),
                                    [](const auto& stranger) { return stranger->connections >= 2; }));

        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QVERIFY(dialler.waitForMessageOrClose());
        QCOMPARE(dialler.closeCode, -1);
        QCOMPARE(QJsonDocument::fromJson(dialler.received.first().toUtf8()).object().value("type").toString(),
                 QStringLiteral("authorized"));
        QVERIFY(lan->isDirectChannelActive());
        // The confirmed peer leaves no caller behind, not even one whose check is still out.
        QVERIFY(LanSyncControllerTestAccess{*lan}.waiting().isEmpty());
        for (const auto& holder : holders)
            QTRY_VERIFY(holder->closeCode >= 0);
        for (const auto& stranger : strangers)
            stranger->running = false;
        QVERIFY(statuses.isEmpty());
        QVERIFY(lan->isDirectChannelActive());
    }

    // Each ticket check costs the user's session a state request and a verify request. Four strangers
    // churning from addresses of their own take the bucket's burst and then wait behind their failures,
    // leaving the bucket's last token to others; the dialler, whose address has not failed, takes it at
    // once.
    void strangersCostLittle()
    {
        qint64 now = 1000000;
        QVERIFY(startListener());
        lan->setClockForTest([&now] { return now; });
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        const QString statePath = lanPath(QStringLiteral("connections/%1/state/").arg(kConnection));
        const auto checks = [&] { return cloud->locked([&] { return cloud->verifies; }); };
        std::vector<std::unique_ptr<ChurningStranger>> strangers;
        for (int i = 0; i < 4; ++i)
            strangers.push_back(std::make_unique<ChurningStranger>(port(), strangerAddress(i)));
        // Every stranger was turned away and is back with another made-up ticket, which waits.
        QTRY_VERIFY(std::all_of(strangers.cbegin(), strangers.cend(),
                                [](const auto& stranger) { return stranger->connections >= 2; }));
        QTRY_COMPARE(LanSyncControllerTestAccess{*lan}.helloCallers(), 4);
        QTest::qWait(300);
        QCOMPARE(checks(), LanCallerGate::Burst);
        QCOMPARE(server->requestCount("GET", statePath), LanCallerGate::Burst);
        QCOMPARE(lan->strangerFailureCount(), qint64(LanCallerGate::Burst));

        // Their wait is over, but the bucket has refilled only as far as strangers may take it.
        now += LanCallerGate::FirstBackoffMs;
        QVERIFY(fireLanTimer(*lan, "callerGateTimer"));
        QTest::qWait(300);
        QCOMPARE(checks(), LanCallerGate::Burst);
        now += LanCallerGate::RefillMs;
        QVERIFY(fireLanTimer(*lan, "callerGateTimer"));
        QTRY_COMPARE(lan->strangerFailureCount(), qint64(LanCallerGate::Burst + 1));
        QTest::qWait(300);
        QCOMPARE(checks(), LanCallerGate::Burst + 1);

        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QVERIFY(dialler.waitForMessageOrClose());
        QCOMPARE(QJsonDocument::fromJson(dialler.received.value(0).toUtf8()).object().value("type").toString(),
                 QStringLiteral("authorized"));
        QCOMPARE(checks(), LanCallerGate::Burst + 2);
        for (const auto& stranger : strangers)
            stranger->running = false;
        QVERIFY(statuses.isEmpty());
    }

    void thePeerGetsInAmongStrangersOfManyAddresses_data()
    {
        QTest::addColumn<bool>("offerKnown"); // the listener polled the route of the dialler's offer
        QTest::newRow("the offer unknown") << false;
        QTest::newRow("the offer known") << true;
    }

    // Sixteen strangers of sixteen addresses fill the queue, each churning made-up tickets; their waits
    // are over and they wait for the bucket. The dialler is neither turned away nor kept waiting by them:
    // it takes a stranger's place, and its check takes the token strangers leave.
    void thePeerGetsInAmongStrangersOfManyAddresses()
    {
        QFETCH(bool, offerKnown);
        constexpr int kStrangers = 16;
        qint64 now = 1000000;
        QVERIFY(startListener());
        lan->setClockForTest([&now] { return now; });
        // The strangers' openings run on the listener's own thread here, many times each: on a busy
        // machine the dialler's opening may outlast a caller's real handshake time behind them. The
        // gate's choices are under test, not the machine's speed.
        lan->setCallerHandshakeMsForTest(10 * kWait);
        lan->findChild<QTimer*>("negotiateTimer")->stop();
        if (offerKnown)
            QVERIFY(learnOffer());
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        std::vector<std::unique_ptr<ChurningStranger>> strangers;
        for (int i = 0; i < kStrangers; ++i)
            strangers.push_back(std::make_unique<ChurningStranger>(port(), strangerAddress(i)));
        // Every address's ticket failed once and its stranger is back; the clock moves a refill a turn.
        QVERIFY(QTest::qWaitFor(
            [&] {
                now += LanCallerGate::RefillMs;
                fireLanTimer(*lan, "callerGateTimer");
                return std::all_of(strangers.cbegin(), strangers.cend(),
                                   [](const auto& stranger) { return stranger->connections >= 2; });
            },
            kWait));
        QTRY_COMPARE(LanSyncControllerTestAccess{*lan}.waiting().size(), kStrangers);
        // Every wait is over: the strangers' hellos wait for the bucket alone.
        now += LanCallerGate::MaxBackoffMs + 1;
        QVERIFY(fireLanTimer(*lan, "callerGateTimer"));
        QTRY_VERIFY(LanSyncControllerTestAccess{*lan}.waiting().size() == kStrangers &&
                    LanSyncControllerTestAccess{*lan}.verifyingCallers() == 0);

        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QVERIFY(dialler.waitForMessageOrClose());
        {
            const QString why = notAuthorisedAmong(dialler, strangers);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        QVERIFY(lan->isDirectChannelActive());
        QVERIFY(statuses.isEmpty());
    }

    void thePeerGetsInAmongStrangersOfSixtyFourNewAddresses_data()
    {
        QTest::addColumn<bool>("offerShown"); // the route shows the offer once the dialler was given it
        QTest::newRow("the offer shown when dialled") << true;
        QTest::newRow("no offer ever shown") << false;
    }

    // Sixty-four strangers of as many addresses churn made-up tickets, far more than the queue holds,
    // and few of their addresses have failed yet: by address alone most cannot be told from the
    // dialler. The dialler is let in all the same: its hello names the offer, which the listener asks
    // the route for, or else it calls from an address that does not call again and again.
    void thePeerGetsInAmongStrangersOfSixtyFourNewAddresses()
    {
        QFETCH(bool, offerShown);
        constexpr int kStrangers = 64;
        qint64 now = 1000000;
        cloud->transportStatus = QStringLiteral("none");
        QVERIFY(startListener());
        lan->setClockForTest([&now] { return now; });
        // The strangers' openings run on the listener's own thread here, many times each: on a busy
        // machine the dialler's opening may outlast a caller's real handshake time behind them. The
        // gate's choices are under test, not the machine's speed.
        lan->setCallerHandshakeMsForTest(10 * kWait);
        lan->findChild<QTimer*>("negotiateTimer")->stop();
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        std::vector<std::unique_ptr<ChurningStranger>> strangers;
        for (int i = 0; i < kStrangers; ++i)
            strangers.push_back(std::make_unique<ChurningStranger>(port(), strangerAddress(i)));
        // The queue is full and every stranger has called; the bucket's burst went to the first few.
        QTRY_VERIFY_WITH_TIMEOUT(LanSyncControllerTestAccess{*lan}.waiting().size() == LanCallerGate::MaxCallers &&
                                     std::all_of(strangers.cbegin(), strangers.cend(),
                                                 [](const auto& stranger) { return stranger->connections >= 1; }),
                                 kWait);
        if (offerShown)
            cloud->locked([&] { return cloud->transportStatus = QStringLiteral("offered"); });

        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        // The clock moves a tenth of a refill a turn while the strangers keep coming, many times each
        // while their calls count as recent.
        QVERIFY(QTest::qWaitFor(
            [&] {
                now += LanCallerGate::RefillMs / 10;
                fireLanTimer(*lan, "callerGateTimer");
                return !dialler.received.isEmpty() || dialler.closeCode >= 0;
            },
            kWait));
        {
            const QString why = notAuthorisedAmong(dialler, strangers);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        QVERIFY(lan->isDirectChannelActive());
        QVERIFY(statuses.isEmpty());
    }

    // A stranger's hello waits behind its address's failures without taking the place of callers
    // from elsewhere: the queue drops those waiting hellos as it drops silent callers.
    void waitingStrangersGiveWay()
    {
        qint64 now = 1000000;
        QVERIFY(startListener());
        lan->setClockForTest([&now] { return now; });
        // The gate runs on the test's clock; opening nine TLS callers may take longer than a caller's
        // real handshake time on a busy machine, and none of them may leave for that.
        lan->setCallerHandshakeMsForTest(10 * kWait);
        LanSyncControllerTestAccess access{*lan};
        // One stranger's ticket fails; then its address fills the queue with hellos that wait.
        std::vector<std::unique_ptr<RawLanPeer>> waiting;
        for (int i = 0; i < 9; ++i) {
            waiting.push_back(std::make_unique<RawLanPeer>());
            RawLanPeer* peer = waiting.back().get();
            // Strangers know the connection, not the transport the service offered.
            peer->onUpgraded = [peer] {
                QJsonObject madeUp = hello(QStringLiteral("made-up"));
                madeUp.insert("transport_id", newCanonicalUuid());
                peer->sendText(madeUp);
            };
            peer->open(port(), strangerAddress(0));
            if (i == 0)
                QTRY_COMPARE_WITH_TIMEOUT(lan->strangerFailureCount(), qint64(1), kWait);
        }
        QTRY_COMPARE_WITH_TIMEOUT(access.waiting().size(), 8, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(waiting.cbegin() + 1, waiting.cend(), [](const auto& peer) { return peer->upgraded; }), kWait);
        QTest::qWait(200);
        QCOMPARE(access.verifyingCallers(), 0);
        // The address's ninth caller takes the place of its oldest waiting hello.
        RawLanPeer another;
        another.open(port(), strangerAddress(0));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.at(1)->closed, kWait);
        QCOMPARE(access.waiting().size(), 8);
        QCOMPARE(cloud->locked([&] { return cloud->verifies; }), 1);
    }

    void helloChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("protocol") << "protocol" << QJsonValue("lan-sync2");
        QTest::newRow("connection") << "connection_id" << QJsonValue("c1111111-0000-4000-8000-00000000000c");
        QTest::newRow("braced transport") << "transport_id" << QJsonValue("{" + kTransport + "}");
        QTest::newRow("nil transport") << "transport_id" << QJsonValue("00000000-0000-0000-0000-000000000000");
        QTest::newRow("empty ticket") << "ticket" << QJsonValue("");
        QTest::newRow("ticket of 201") << "ticket" << QJsonValue(QString(201, QLatin1Char('t')));
        QTest::newRow("ticket not text") << "ticket" << QJsonValue(7);
    }

    void helloChecks()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QVERIFY(startListener());
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        QJsonObject message = hello();
        message.insert(key, value);
        dialler.socket.sendTextMessage(text(message));
        QTRY_COMPARE(lan->strangerFailureCount(), 1);
        QCOMPARE(lan->lastStrangerFailure(), QStringLiteral("局域网握手无效。"));
        QTRY_VERIFY(dialler.closeCode >= 0);
        QVERIFY(statuses.isEmpty());
        QCOMPARE(server->requestCount("GET", lanPath(QStringLiteral("connections/%1/state/").arg(kConnection))), 0);
    }

    void aSecondHelloWhileVerifyingFails()
    {
        cloud->stallState = true;
        QVERIFY(startListener());
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QTRY_COMPARE(server->heldRequests().size(), 1);
        dialler.socket.sendTextMessage(text(hello()));
        QTRY_COMPARE(lan->strangerFailureCount(), 1);
        QCOMPARE(lan->lastStrangerFailure(), QStringLiteral("局域网握手无效。"));
        QVERIFY(statuses.isEmpty());
        server->releaseStalls();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QCOMPARE(cloud->locked([&] { return cloud->verifies; }), 0);
        QVERIFY(!LanSyncControllerTestAccess{*lan}.authorized());
    }

    void cloudCheckFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("shown"); // false: the caller was never confirmed, so only counted
        QTest::newRow("baseline unavailable") << "state" << QStringLiteral("无法验证 Cloud 工程基线。") << false;
        QTest::newRow("verify refused") << "verify" << QStringLiteral("局域网票据未通过 Cloud 验证。") << false;
        QTest::newRow("bad ticket") << "ticket" << QStringLiteral("局域网票据未通过 Cloud 验证。") << false;
        QTest::newRow("issued for another listener")
            << "listener" << QStringLiteral("局域网票据未通过 Cloud 验证。") << false;
        QTest::newRow("another transport") << "transport" << QStringLiteral("局域网票据未通过 Cloud 验证。") << false;
        // The cloud confirmed the ticket: this caller is the peer, and its channel's end is news.
        QTest::newRow("no lease") << "lease" << QStringLiteral("局域网验证响应已过期。") << true;
    }

    void cloudCheckFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        QFETCH(bool, shown);
        if (fault == "state")
            cloud->stateStatus = 500;
        if (fault == "verify")
            cloud->verifyStatus = 403;
        if (fault == "listener")
            cloud->verifiedListener = kEditorEndpoint;
        if (fault == "transport")
            cloud->transportId = QStringLiteral("71111111-0000-4000-8000-000000000007");
        if (fault == "lease")
            cloud->leaseSeconds = 0;
        QVERIFY(startListener());
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello(fault == "ticket" ? QStringLiteral("forged") : kTicket)));
        if (shown) {
            QTRY_COMPARE(statuses.size(), 1);
            QCOMPARE(statuses.first().first().toString(), status);
            QCOMPARE(lan->strangerFailureCount(), 0);
        } else {
            QTRY_COMPARE(lan->strangerFailureCount(), 1);
            QCOMPARE(lan->lastStrangerFailure(), status);
            QVERIFY(statuses.isEmpty());
        }
        QTRY_VERIFY(dialler.closeCode >= 0);
        QVERIFY(dialler.received.isEmpty());
        QVERIFY(!lan->isDirectChannelActive());
        QCOMPARE(lan->statusText(),
                 fault == "lease" ? QStringLiteral("同步暂停 · 需要恢复最新工程") : QStringLiteral("Cloud 中转"));
    }

    void aValidHelloIsAuthorised()
    {
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        QSignalSpy changed(lan.get(), &LanSyncController::changed);
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        QTRY_COMPARE(access.waiting().size(), 1);
        QVERIFY(access.waiting().first()->findChild<QTimer*>("helloTimer")->isActive());
        dialler.socket.sendTextMessage(text(hello()));
        QTRY_COMPARE(dialler.received.size(), 1);
        const QJsonObject authorized = QJsonDocument::fromJson(dialler.received.first().toUtf8()).object();
        QCOMPARE(authorized.value("type").toString(), QStringLiteral("authorized"));
        QCOMPARE(authorized.value("transport_id").toString(), kTransport);
        QCOMPARE(authorized.value("epoch"), QJsonValue(2));
        QCOMPARE(authorized.value("workspace_id").toString(), kWorkspace);
        QCOMPARE(authorized.value("base_revision"), QJsonValue(3));
        QVERIFY(access.authorized());
        QVERIFY(lan->isDirectChannelActive());
        QCOMPARE(lan->statusText(), QStringLiteral("局域网直连"));
        QVERIFY(changed.size() >= 1);
        QVERIFY(!lan->findChild<QTimer*>("handshakeTimer")->isActive());
        QVERIFY(lan->findChild<QTimer*>("renewTimer")->isActive());
        QCOMPARE(access.baselineDocument(), cloudState().value("document").toObject());
        QCOMPARE(cloud->locked([&] { return cloud->verifies; }), 1);
        access.roundTripMs() = 12;
        QCOMPARE(lan->statusText(), QStringLiteral("局域网直连 · RTT 12 ms"));

        // The lease is renewed while the channel is active; a revoked renewal ends it.
        QVERIFY(fireLanTimer(*lan, "renewTimer"));
        const QString renewPath = lanPath(QStringLiteral("connections/%1/transport/renew/").arg(kConnection));
        QTRY_COMPARE(server->requestCount("POST", renewPath), 1);
        QCOMPARE(server->requests(renewPath).first().json().value("transport_id").toString(), kTransport);
        cloud->locked([&] { return cloud->renewStatus = 410; });
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        QVERIFY(fireLanTimer(*lan, "renewTimer"));
        QTRY_COMPARE(statuses.size(), 1);
        QCOMPARE(statuses.first().first().toString(), QStringLiteral("局域网授权已撤销或到期。"));
        QTRY_VERIFY(dialler.closeCode >= 0);
        QCOMPARE(lan->statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程"));
    }

    void aLeaseRunningOutEndsTheChannel_data()
    {
        QTest::addColumn<QString>("peer");    // what the dialler does: "" nothing, "abort", "lease close"
        QTest::addColumn<int>("remainingMs"); // of this end's lease when it happens
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("peerCloseCode"); // what the dialler learns; -1: not checked
        const QString lease = QStringLiteral("局域网授权到期，同步暂停。");
        QTest::newRow("this end's check") << "" << 0 << lease << LanSyncController::LeaseEndedCloseCode;
        // The peer's own check of the same lease may drop the channel before this end's runs: the ends
        // learnt the lease in whole seconds, at their own requests.
        QTest::newRow("the peer drops it at the same instant") << "abort" << 0 << lease << -1;
        QTest::newRow("the peer drops it a second earlier") << "abort" << 900 << lease << -1;
        QTest::newRow("the peer says its lease is over") << "lease close" << 30000 << lease << -1;
        QTest::newRow("the peer drops it mid-lease")
            << "abort" << 30000 << QStringLiteral("局域网不可达，保留最新工程。") << -1;
    }

    void aLeaseRunningOutEndsTheChannel()
    {
        QFETCH(QString, peer);
        QFETCH(int, remainingMs);
        QFETCH(QString, status);
        QFETCH(int, peerCloseCode);
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QTRY_VERIFY(access.authorized());
        access.startLease(remainingMs);
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        if (peer.isEmpty()) {
            QVERIFY(!lan->isDirectChannelActive());
            QCOMPARE(lan->statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程"));
            QVERIFY(fireLanTimer(*lan, "expiryTimer"));
            QCOMPARE(statuses.size(), 1);
        } else {
            lan->findChild<QTimer*>("expiryTimer")->stop();
            if (peer == "abort")
                dialler.socket.abort();
            else
                dialler.socket.close(QWebSocketProtocol::CloseCode(LanSyncController::LeaseEndedCloseCode));
            QTRY_COMPARE(statuses.size(), 1);
        }
        QTRY_VERIFY(dialler.closeCode >= 0);
        QCOMPARE(statuses.first().first().toString(), status);
        if (peerCloseCode >= 0)
            QCOMPARE(dialler.closeCode, peerCloseCode);
        // The reason stays on the link while the owner's fallback tells its own news.
        const bool leaseEnded = status == QStringLiteral("局域网授权到期，同步暂停。");
        QCOMPARE(lan->statusText(), leaseEnded ? QStringLiteral("同步暂停 · 需要恢复最新工程 · 局域网授权到期")
                                               : QStringLiteral("同步暂停 · 需要恢复最新工程"));
    }

    // The peer's close frame saying that its lease is over comes with the end of its connection: the
    // drop is reported before the frame is read, and still the lease's end is what this end tells.
    void aLeaseCloseThatComesWithTheDrop()
    {
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        RawLanPeer peer;
        peer.onUpgraded = [&peer] { peer.sendText(hello()); };
        peer.open(port());
        QTRY_COMPARE(peer.received.size(), 1);
        QVERIFY(access.authorized());
        lan->findChild<QTimer*>("expiryTimer")->stop();
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        peer.closeAtOnce(LanSyncController::LeaseEndedCloseCode);
        QTRY_COMPARE(statuses.size(), 1);
        QCOMPARE(statuses.first().first().toString(), QStringLiteral("局域网授权到期，同步暂停。"));
        QCOMPARE(lan->statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程 · 局域网授权到期"));
    }

    void resyncRequiredAtVerifySendsNoAuthorisation()
    {
        cloud->verifiedStatus = QStringLiteral("resync_required");
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QTRY_VERIFY(access.authorized());
        QVERIFY(!lan->isDirectChannelActive());
        QTest::qWait(200);
        QVERIFY(dialler.received.isEmpty());
        QCOMPARE(dialler.socket.state(), QAbstractSocket::ConnectedState);
    }

    void aDroppedDiallerFailsTheChannel_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("while its ticket is checked") << false;
        QTest::newRow("authorised") << true;
    }

    void aDroppedDiallerFailsTheChannel()
    {
        QFETCH(bool, confirmed);
        cloud->stallState = !confirmed;
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        if (confirmed)
            QTRY_VERIFY(access.authorized());
        else
            QTRY_COMPARE(access.verifyingCallers(), 1);
        dialler.socket.abort();
        QTRY_VERIFY(!access.peer() && access.waiting().isEmpty());
        if (confirmed)
            QTRY_COMPARE(statuses.size(), 1);
        const QString status = confirmed ? statuses.first().first().toString() : lan->lastStrangerFailure();
        QVERIFY2(status == QStringLiteral("局域网已断开，正在恢复 Cloud。") ||
                     status == QStringLiteral("局域网不可达，保留最新工程。"),
                 qPrintable(status));
        QCOMPARE(lan->strangerFailureCount(), confirmed ? 0 : 1);
        if (!confirmed)
            QVERIFY(statuses.isEmpty());
    }

    void silentConnectionsLeaveTheSlot_data()
    {
        QTest::addColumn<int>("strangers");
        QTest::newRow("one") << 1;
        QTest::newRow("more than are held from one address") << 10;
    }

    void silentConnectionsLeaveTheSlot()
    {
        QFETCH(int, strangers);
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        std::vector<std::unique_ptr<Dialler>> silent;
        for (int i = 0; i < strangers; ++i) {
            silent.push_back(std::make_unique<Dialler>());
            QVERIFY(silent.back()->open(port()));
        }
        QTRY_COMPARE(access.waiting().size(), std::min(strangers, 8));
        QVERIFY(!access.peer());

        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QTRY_COMPARE(dialler.received.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(dialler.received.first().toUtf8()).object().value("type").toString(),
                 QStringLiteral("authorized"));
        QVERIFY(access.authorized());
        // With the peer confirmed no caller has any business left: they go, without a word to the user.
        QVERIFY(access.waiting().isEmpty());
        QTRY_VERIFY(silent.back()->closeCode >= 0);
        QVERIFY(lan->isDirectChannelActive());
        QVERIFY(statuses.isEmpty());

        // With the slot taken, a further connection is turned away.
        Dialler late;
        late.open(port());
        QTRY_COMPARE(late.closeCode, 1000);
        QVERIFY(lan->isDirectChannelActive());
    }

    void aSilentConnectionTimesOut()
    {
        QVERIFY(startListener());
        LanSyncControllerTestAccess access{*lan};
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        Dialler silent;
        QVERIFY(silent.open(port()));
        QTRY_COMPARE(access.waiting().size(), 1);
        QTimer* timeout = access.waiting().first()->findChild<QTimer*>("helloTimer");
        QVERIFY(timeout && timeout->isActive());
        QCOMPARE(timeout->interval(), 10000);
        QVERIFY(QMetaObject::invokeMethod(timeout, "timeout", Qt::DirectConnection));
        QVERIFY(access.waiting().isEmpty());
        QTRY_VERIFY(silent.closeCode >= 0);
        QCOMPARE(lan->strangerFailureCount(), 1);
        QCOMPARE(lan->lastStrangerFailure(), QStringLiteral("局域网握手超时，保留 Cloud 同步。"));

        // One that leaves before saying anything goes without a word, and is no failure at all.
        Dialler leaving;
        QVERIFY(leaving.open(port()));
        QTRY_COMPARE(access.waiting().size(), 1);
        leaving.socket.abort();
        QTRY_VERIFY(access.waiting().isEmpty());
        QCOMPARE(lan->strangerFailureCount(), 1);
        QVERIFY(statuses.isEmpty());
    }

    void theTraceNeverShowsTheTicket()
    {
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { lines << line; });
        qputenv("ORVANE_LAN_TRACE", "1");
        QVERIFY(startListener());
        Dialler dialler;
        QVERIFY(dialler.open(port()));
        dialler.socket.sendTextMessage(text(hello()));
        QTRY_VERIFY(LanSyncControllerTestAccess{*lan}.authorized());
        qunsetenv("ORVANE_LAN_TRACE");
        qInstallMessageHandler(previous);
        QVERIFY(lines.contains(QStringLiteral("LAN listening port=%1").arg(port())));
        QVERIFY(lines.contains(QStringLiteral("LAN incoming path=/lan/v1/sync/ selected=1 editor=0 occupied=0")));
        QVERIFY(lines.contains(QStringLiteral("LAN hello received")));
        QVERIFY(lines.contains(QStringLiteral("LAN Cloud verify status=200")));
        for (const QString& line : std::as_const(lines))
            QVERIFY2(!line.contains(kTicket), qPrintable(line));
    }

    void anIdentityForAnotherEndpointStartsNothing()
    {
        auto gate = std::make_shared<QSemaphore>();
        const LanTlsIdentity shared = identity;
        lan = std::make_unique<LanSyncController>(cloudHook(client, this), nullptr);
        lan->setIdentitySourceForTest([gate, shared] {
            gate->acquire();
            return shared;
        });
        lan->configure(kListenerEndpoint, true);
        lan->configure(kEditorEndpoint, false);
        gate->release();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        LanSyncControllerTestAccess access{*lan};
        QCOMPARE(access.listeningPort(), quint16(0));
        QVERIFY(access.identity().certificate.isNull());
        QCOMPARE(server->requestCount("POST", lanPath(QStringLiteral("endpoints/%1/lan/").arg(kListenerEndpoint))), 0);
    }

    void listenerFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::newRow("no identity") << "identity" << QStringLiteral("局域网证书不可用，继续 Cloud 中转。");
        QTest::newRow("port taken") << "taken" << QStringLiteral("局域网监听失败，继续 Cloud 中转。");
        QTest::newRow("port 1023") << "privileged" << QStringLiteral("局域网监听失败，继续 Cloud 中转。");
    }

    void listenerFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        lan = std::make_unique<LanSyncController>(cloudHook(client, this), nullptr);
        LanTlsIdentity given = identity;
        if (fault == "identity")
            given = LanTlsIdentity{QSslCertificate(), QSslKey(), QStringLiteral("Native RSA export failed")};
        lan->setIdentitySourceForTest([given] { return given; });
        QTcpServer occupant;
        if (fault == "taken") {
            QVERIFY(occupant.listen(QHostAddress::AnyIPv4, 0));
            lan->setListenPortForTest(occupant.serverPort());
        }
        if (fault == "privileged") {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::AnyIPv4, 1023))
                QSKIP("port 1023 cannot be bound here");
            probe.close();
            lan->setListenPortForTest(1023);
        }
        QSignalSpy statuses(lan.get(), &LanSyncController::statusChanged);
        lan->configure(kListenerEndpoint, true);
        QTRY_COMPARE(statuses.size(), 1);
        QCOMPARE(statuses.first().first().toString(), status);
        LanSyncControllerTestAccess access{*lan};
        QCOMPARE(access.listeningPort(), quint16(0));
        QVERIFY(!lan->findChild<QTimer*>("negotiateTimer")->isActive());
        QTest::qWait(50);
        QCOMPARE(server->requestCount("POST", lanPath(QStringLiteral("endpoints/%1/lan/").arg(kListenerEndpoint))), 0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanSyncChannel)
#include "tst_lansyncchannel.moc"
