// The editor's hand-back of its latest state to the cloud relay when its LAN channel ends, with the
// channel's signals arriving while that hand-back is still on its way, as they do on a loaded machine.
#include "PublicationFixture.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"
#include "support/DocumentBuilders.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

class TestInterconnectLanRestore : public QObject, private PublicationFixture {
    Q_OBJECT

    QJsonObject stateReply(int revision) const
    {
        return {{"revision", revision}, {"epoch", 1}, {"editor_endpoint_id", self()}};
    }

    // This end edits a connection whose service offers the LAN transport; the cloud holds revision 0.
    bool prepare()
    {
        if (!signIn(*client, *server))
            return false;
        service->routeAll();
        QJsonObject caps = capabilities();
        caps.insert("transport", QJsonObject{{"protocol", "lan-sync1"}});
        server->route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, caps));
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({connectionEntry(kConnection, "active", self(), kPeer)})));
        server->route("GET", interop(QStringLiteral("connections/%1/transport/").arg(kConnection)),
                      LoopbackReply::json(200, {}));
        server->route("GET", statePath(), LoopbackReply::json(200, stateReply(0)));
        server->route("POST", statePath(), LoopbackReply::json(200, stateReply(1)));
        return true;
    }

    int fallbacks() const { return server->requestCount("POST", fallbackPath()); }
    int routeChecks() const
    {
        return server->requestCount("GET", interop(QStringLiteral("connections/%1/transport/").arg(kConnection)));
    }

    // Online on the test's clock with the first publication answered (revision 1); from then on the
    // cloud is at revision 5 and refuses every hand-back of the channel's transport with a conflict.
    bool editingWithRefusedHandBacks(InterconnectController& controller, const qint64& now)
    {
        if (!prepare())
            return false;
        controller.setClockForTest([&now] { return now; });
        controller.setDocumentSource([] { return documentWithLines({numberedLine(1, 4)}); });
        if (!service->bringOnlineAndSettle(controller, 1) || !QTest::qWaitFor([&] { return posts() == 1; }, kWait) ||
            !settle(controller))
            return false;
        server->route("POST", fallbackPath(),
                      LoopbackReply::json(409, {{"code", "stale_revision"}, {"detail", "revision conflict"}}));
        server->route("GET", statePath(), LoopbackReply::json(200, stateReply(5)));
        server->route("POST", statePath(), LoopbackReply::json(200, stateReply(6)));
        // The channel's own route polls are left out where they can be: the test counts those the
        // publication causes.
        if (QTimer* poll = controller.lanSyncForTest()->findChild<QTimer*>(QStringLiteral("negotiateTimer")))
            poll->stop();
        server->clearLog();
        return true;
    }

    // What the channel does when a channel ends or a route poll finds the transport without a peer,
    // with the publication steps it causes run at once.
    static void askForTheRestore(InterconnectController& controller)
    {
        controller.lanSyncForTest()->emitFallbackRequiredForTest();
        for (int step = 0; step < 4 && controllerTimer(controller, "publishTimer")->isActive(); ++step) {
            fireTimer(controller, "publishTimer");
            QTRY_VERIFY_WITH_TIMEOUT(!controller.publishInFlight(), kWait);
            QVERIFY(settle(controller));
        }
    }

    // What the transport does between the channel's two asks for the restore in a round.
    enum class Between { TransportKept, TransportEnds };

    // `rounds` rounds of the channel asking for the restore twice on a refused transport: first on a
    // channel offered and refused, then on the next route poll of the kept transport, or after the
    // transport ended and the channel acknowledged what it held. `afterRound` runs after each round.
    // False once a check failed: the test stops there instead of waiting out every later ask.
    static bool askTwiceEachRound(InterconnectController& controller, int rounds, Between between,
                                  const std::function<void()>& afterRound = {})
    {
        LanSyncController* lan = controller.lanSyncForTest();
        for (int round = 0; round < rounds; ++round) {
            lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
            askForTheRestore(controller);
            if (between == Between::TransportEnds) {
                lan->setNegotiatedTransportStatusForTest(QString());
                lan->emitPublicationAcknowledgedForTest();
            }
            askForTheRestore(controller);
            if (QTest::currentTestFailed())
                return false;
            if (afterRound)
                afterRound();
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    void aRestoreOnItsWayIsTheOnlyOne_data()
    {
        QTest::addColumn<bool>("posted");
        QTest::newRow("while its state is prepared") << false;
        QTest::newRow("while its fallback waits for the service") << true;
    }

    // The channel's lease ends and the editor starts handing its state back. Before that is done, the
    // route poll finds the transport over: the channel acknowledges whatever it held and asks for the
    // restore again. The restore on its way already carries the latest state, so it stays the only
    // publication. A second one would become a newer revision than the one the next channel is offered
    // from, and the listener would refuse that channel although the service confirmed its ticket.
    void aRestoreOnItsWayIsTheOnlyOne()
    {
        QFETCH(bool, posted);
        QVERIFY(prepare());
        InterconnectController controller(client, nullptr);
        int prepared = 0;
        controller.setDocumentSource([&prepared] {
            ++prepared;
            return documentWithLines({numberedLine(1, 4)});
        });
        QVERIFY(service->bringOnlineAndSettle(controller, 1));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        LoopbackReply fallbackReply = LoopbackReply::json(200, {{"mode", "cloud"}, {"state", stateReply(2)}});
        fallbackReply.stall = true;
        server->route("POST", fallbackPath(), fallbackReply);
        server->route("POST", statePath(), LoopbackReply::json(200, stateReply(2)));
        server->clearLog();
        prepared = 0;

        LanSyncController* lan = controller.lanSyncForTest();
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        lan->emitFallbackRequiredForTest();
        fireTimer(controller, "publishTimer");
        QCOMPARE(prepared, 1);
        if (posted)
            QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);

        // What the route poll that finds the transport over does, in its order.
        lan->setNegotiatedTransportStatusForTest(QString());
        lan->emitPublicationAcknowledgedForTest();
        lan->emitFallbackRequiredForTest();
        // A publication asked for now would start when the debounce ends.
        fireTimer(controller, "publishTimer");
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 2, kWait);
        QVERIFY(settle(controller));
        if (controllerTimer(controller, "publishTimer")->isActive()) {
            fireTimer(controller, "publishTimer");
            QVERIFY(settle(controller));
        }

        QCOMPARE(fallbacks(), posted ? 1 : 0);
        QCOMPARE(posts(), posted ? 0 : 1);
        QCOMPARE(prepared, 1);
        QCOMPARE(controller.revision(), 2);
        QVERIFY(!controller.publishDirty());
        QVERIFY(!controller.publishInFlight());
        QVERIFY(!controller.cloudRestorePending());
    }

    // The cloud moved past the base of the transport being handed back, so the service refuses the
    // hand-back with a conflict, and the channel keeps asking for the restore (each refused channel,
    // each end of a transport). The refused hand-back waits out the publication's back-off instead of
    // going round fetch, route check and hand-back at the speed of the replies; once the transport is
    // over, the latest state goes to the cloud once, on the cloud's revision.
    void aRefusedRestoreWaitsForItsBackOff()
    {
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        QVERIFY(editingWithRefusedHandBacks(controller, now));
        // A channel offered and refused, then the transport's end, again and again while no time passes.
        if (!askTwiceEachRound(controller, 6, Between::TransportEnds))
            return;
        QCOMPARE(fallbacks(), 1);
        QCOMPARE(posts(), 0);
        QCOMPARE(server->requestCount("GET", statePath()), 0);
        QVERIFY(controller.publishDirty());

        // The back-off over and the transport gone: the state is fetched and published on it.
        now += 60'000;
        askForTheRestore(controller);
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 6, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(fallbacks(), 1);
        QCOMPARE(posts(), 1);
        for (const LoopbackRequest& request : server->requests()) {
            if (request.method == "POST" && request.path == statePath())
                QCOMPARE(QJsonDocument::fromJson(request.body).object().value("base_revision").toInt(), 5);
        }
        QVERIFY(!controller.publishDirty());
        QVERIFY(!controller.cloudRestorePending());
    }

    // The service keeps the refused transport until its lease runs out, and the channel asks for the
    // restore on every route poll meanwhile. Hand-backs go out one per back-off step (1 s, 2 s, 4 s),
    // and no round of state fetches turned into route checks runs between them.
    void aRefusedRestoreOnAKeptTransportFollowsTheBackOff()
    {
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        QVERIFY(editingWithRefusedHandBacks(controller, now));
        QList<int> handBacks;
        QElapsedTimer elapsed;
        elapsed.start();
        // Steps of 250 ms from 0 s to 4 s.
        const bool asked = askTwiceEachRound(controller, 17, Between::TransportKept, [&] {
            handBacks.append(fallbacks());
            now += 250;
        });
        if (!asked)
            return;
        // At 0 s, at 1 s (after the first step) and at 3 s (after the second).
        QCOMPARE(handBacks.first(), 1);
        QCOMPARE(handBacks.at(4), 2);
        QCOMPARE(handBacks.at(12), 3);
        QCOMPARE(handBacks.last(), 3);
        // One route check per refused hand-back, beside the channel's own polls in the time that passed
        // (its listener may start after the poll timer was stopped, on a loaded machine).
        const qint64 polls = elapsed.elapsed() / LanSyncController::RoutePollMs + 1;
        QVERIFY2(routeChecks() <= fallbacks() + polls,
                 qPrintable(QStringLiteral("%1 route checks in %2 ms").arg(routeChecks()).arg(elapsed.elapsed())));
        QCOMPARE(posts(), 0);
        QCOMPARE(server->requestCount("GET", statePath()), 0);
        QVERIFY(controller.publishDirty());
        QVERIFY(controller.cloudRestorePending());
    }
};

ORVANE_TEST_MAIN(TestInterconnectLanRestore)
#include "tst_interconnectlanrestore.moc"
