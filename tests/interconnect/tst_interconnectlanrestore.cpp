// The editor's hand-back of its latest state to the cloud relay when its LAN channel ends, with the
// channel's signals arriving while that hand-back is still on its way, as they do on a loaded machine.
#include "InterconnectService.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"
#include "support/DocumentBuilders.h"

#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

class TestInterconnectLanRestore : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    static QString statePath() { return interop(QStringLiteral("connections/%1/state/").arg(kConnection)); }
    static QString fallbackPath()
    {
        return interop(QStringLiteral("connections/%1/transport/fallback/").arg(kConnection));
    }

    QString self() const { return service->endpointId; }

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

    int posts() const { return server->requestCount("POST", statePath()); }
    int fallbacks() const { return server->requestCount("POST", fallbackPath()); }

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
};

ORVANE_TEST_MAIN(TestInterconnectLanRestore)
#include "tst_interconnectlanrestore.moc"
